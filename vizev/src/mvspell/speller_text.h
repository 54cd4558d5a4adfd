// Reading the line-based texts of the spellers (phases, initialisation
// files, word lists).
#pragma once

#include <cstdio>
#include <string>

// Reads one line into `line` without its line end (LF, or CR LF). Returns
// false at the end of the stream when nothing was read.
inline bool read_text_line_speller(FILE* f, std::string& line) {
  line.clear();
  int ch = 0;
  bool any = false;
  while ((ch = std::fgetc(f)) != EOF) {
    any = true;
    if (ch == '\n') break;
    line.push_back(static_cast<char>(ch));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}
