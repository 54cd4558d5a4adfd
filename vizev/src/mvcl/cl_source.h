// Line sources of the classifier and dictionary builders (internal to the
// engine).
//
// Every classifier source is a text file of lines "key<sep>information";
// the builders read it in one or more passes with read_text_line
// (mvstd/line_file.h). A line is the text up to a line feed (the line feed
// removed); empty lines are skipped by callers.
#pragma once

#include <cstdio>
#include <string>

namespace mvcl_source {

// Rewrites a key in place: a backslash followed by "c" becomes a comma, and
// the key ends at the first separator. Returns the offset of that separator
// in the original line, or npos when the line has none.
inline size_t cut_key(std::string& line, char separator, std::string& key) {
  key.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == separator) return i;
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == 'c') {
      key.push_back(',');
      ++i;
      continue;
    }
    key.push_back(c);
  }
  return std::string::npos;
}

}  // namespace mvcl_source
