/*
 * Gives one build a private directory and reads, writes and sorts the line files kept in it. An
 * empty path_ marks a directory that could not be created, and both ok() and the destructor go by
 * that. The readers append to the caller's vector and do not clear it first, so one vector can
 * collect several files.
 */
#include "mvtcat/catmatch/catmatch_files.h"

#include "mvdt/tsort/tsort.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"

namespace catmatch {

work_dir::work_dir() {
  d_string* name = new_d_string(64);
  if (name != nullptr && temp_dir(name) != nullptr) path_ = get_d_string(name);
  free_d_string(name);
  if (path_.empty())
    P_THROWF(MV_ERROR, "Unable to create a private work directory in %s.\n", temp_base_dir());
}

work_dir::~work_dir() {
  if (!path_.empty()) remove_dir(path_.c_str(), 1);
}

bool read_lines_quiet(const char* path, std::vector<std::string>* lines) {
  file_own f(path != nullptr ? fopen(path, "rb") : nullptr);
  if (!f) return false;
  std::string line;
  while (read_text_line(f.get(), &line, true)) lines->push_back(line);
  // The loop ends the same way at the end of the data and on a read error, so ferror decides;
  // lines read before an error stay in the vector.
  return !ferror(f.get());
}

bool read_lines(const char* path, const char* function, std::vector<std::string>* lines) {
  if (read_lines_quiet(path, lines)) return true;
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, function, "%s: cannot open file\n",
              path != nullptr ? path : "(null)");
  return false;
}

bool write_lines(const char* path, const char* function, const std::vector<std::string>& lines) {
  checked_save save(path);
  bool ok = save.stream() != nullptr;
  for (size_t i = 0; ok && i < lines.size(); ++i)
    ok = fwrite(lines[i].data(), 1, lines[i].size(), save.stream()) == lines[i].size() &&
         fputc('\n', save.stream()) != EOF;
  // A failed write skips commit.
  if (!ok || !save.commit()) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, function, "%s: cannot open file for writing\n", path);
    return false;
  }
  return true;
}

bool sort_lines(const char* in, const char* out, uint64_t run_size) {
  return t_sort(in, out, TSORT_BYTES, 0, 0, run_size) == 1;
}

}  // namespace catmatch
