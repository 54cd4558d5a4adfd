// Files of the category term builds: the private work directory of one build
// and the line readers and writers shared by the builders.
//
// Every build writes its intermediate files (class files, normalized,
// sorted and action-set lists) into a directory of its own, created with
// mkdtemp semantics (mode 0700) in the temporary folder, under fixed short
// names inside it; the directory and everything in it are removed when the
// build ends, whether it succeeded or failed.
//
// Thread-safety: a work directory belongs to one build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace catmatch {

class work_dir {
 public:
  // Creates the directory; ok() is false (after raising code 0) when it
  // cannot be created.
  work_dir();
  ~work_dir();
  work_dir(const work_dir&) = delete;
  work_dir& operator=(const work_dir&) = delete;
  bool ok() const { return !path_.empty(); }
  // The path of a file named `name` inside the directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every line of path without its line end (CR before LF dropped); false,
// raising nothing, when the file cannot be opened or read.
bool read_lines_quiet(const char* path, std::vector<std::string>* lines);

// Every line of path without its line end (a last line without one is kept;
// CR before LF is dropped). False when the file cannot be opened or read;
// raises "%s: cannot open file\n" (code 0) under `function` first.
bool read_lines(const char* path, const char* function, std::vector<std::string>* lines);

// Writes the lines, each followed by "\n", to path through a checked save.
// False after raising "%s: cannot open file for writing\n" (code 0) under
// `function` when the file cannot be created or a write fails.
bool write_lines(const char* path, const char* function, const std::vector<std::string>& lines);

// Sorts the lines of in into out in byte order (runs of run_size bytes).
bool sort_lines(const char* in, const char* out, uint64_t run_size);

}  // namespace catmatch
