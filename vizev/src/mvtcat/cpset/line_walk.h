// Line walks over text files for the concept-set builds and their
// preparation tools.
//
// Thread safety: none needed (no shared state).
#ifndef MVTCAT_CPSET_LINE_WALK_H
#define MVTCAT_CPSET_LINE_WALK_H

#include <cstdio>
#include <memory>
#include <string>

#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"

namespace cpset_lines {

// Calls f(line) for every line of the open stream, its line end dropped;
// false when memory ran out, a read failed (the lines before it were
// walked) or f stops the walk (returns false).
template <class F>
bool each_line_of(FILE* stream, F f) {
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (line == nullptr) return false;
  while (fgets_d_string(line.get(), stream) != 0) {
    // The read after the last line end gives an empty line at the end.
    if (length_d_string(line.get()) == 0 && std::feof(stream) != 0) break;
    if (!f(std::string(get_d_string(line.get()), length_d_string(line.get())))) return false;
  }
  // The line reader stops at a read error as at the end.
  return std::ferror(stream) == 0;
}

// The same over the file at path; false also when it cannot be opened.
template <class F>
bool each_line(const char* path, F f) {
  FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) return false;
  file_own own(stream);
  return each_line_of(stream, f);
}

}  // namespace cpset_lines

#endif  // MVTCAT_CPSET_LINE_WALK_H
