/*
 * Reads the bytes in binary mode and cuts them at LF, so "a\n\nb" gives three lines, the middle
 * one empty, and "a\n" gives just one.
 */
#include "mvqa/qa_text_file.h"

#include <cstdio>

#include "mvstd/checked_file.h"

bool read_lines_qa(const std::string& path, std::vector<std::string>* lines) {
  file_own f(fopen(path.c_str(), "rb"));
  if (f == nullptr) return false;
  std::string line;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = fgetc(f.get())) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    more = c != EOF;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (more || !line.empty()) lines->push_back(line);
  }
  return true;
}
