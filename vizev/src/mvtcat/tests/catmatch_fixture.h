// Shared pieces of the category term matching tests: a word tokenizer, a
// private folder for term files, action-set arrays and a runner that
// matches a text and lists the matches as text.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/stream_bytes.h"

namespace catmatch_test {

// Tokens are runs of ASCII letters and digits and of bytes from 128 up.
inline tokenizer_o* word_tokenizer() {
  tokenizer_o* t = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  incref_tokenizer_o(t);
  return t;
}

// Every byte of a stream from its start.
inline std::string stream_bytes_of(FILE* f) {
  std::string out;
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

// The names in a folder, sorted, one a line.
inline std::string listing(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

// A private TMPDIR for the time of a test, so that a test can see what the
// builds leave in the temporary folder.
struct private_tmpdir {
  std::string path;
  std::string old;
  bool had_old = false;
  private_tmpdir() {
    const char* t = getenv("TMPDIR");
    had_old = t != nullptr;
    if (had_old) old = t;
    path = std::string(t != nullptr && *t != 0 ? t : "/tmp") + "/catmatch_tmpXXXXXX";
    if (mkdtemp(path.data()) == nullptr) path.clear();
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~private_tmpdir() {
    if (had_old)
      setenv("TMPDIR", old.c_str(), 1);
    else
      unsetenv("TMPDIR");
    rmdir(path.c_str());
  }
  private_tmpdir(const private_tmpdir&) = delete;
  private_tmpdir& operator=(const private_tmpdir&) = delete;
};

struct folder {
  folder() {
    const char* t = getenv("TMPDIR");
    path = std::string(t != nullptr && *t != 0 ? t : "/tmp") + "/catmatch_testXXXXXX";
    if (mkdtemp(path.data()) == nullptr) path.clear();
  }
  ~folder() {
    for (const std::string& f : files) unlink(f.c_str());
    rmdir(path.c_str());
  }
  folder(const folder&) = delete;
  folder& operator=(const folder&) = delete;
  std::string write(const std::string& name, const std::string& text) {
    std::string p = path + "/" + name;
    stream_bytes::write_file(p, text);
    files.push_back(p);
    return p;
  }
  // A path in the folder that the caller creates.
  std::string name(const std::string& name) {
    files.push_back(path + "/" + name);
    return files.back();
  }
  // Number of entries in the folder (the builds leave nothing behind).
  std::string path;
  std::vector<std::string> files;
};

// The action-set arrays of one rule set and their counters.
struct action_sets {
  d_int* offsets = new_d_int(100);
  d_int* lists = new_d_int(100);
  int32_t next_id = 0;
  int32_t next_index = 0;
  ~action_sets() {
    free_d_int(offsets);
    free_d_int(lists);
  }
  action_sets() = default;
  action_sets(const action_sets&) = delete;
  action_sets& operator=(const action_sets&) = delete;
  // The rule-term ids of set `id`, in stored order.
  std::vector<int32_t> set(int32_t id) const {
    std::vector<int32_t> out;
    if (id < 0 || id >= next_id) return out;
    for (uint32_t i = static_cast<uint32_t>(get_d_int(offsets, static_cast<uint32_t>(id)));
         get_d_int(lists, i) != 100000001; ++i)
      out.push_back(get_d_int(lists, i));
    return out;
  }
};

struct match {
  int32_t t0, t1, c0, c1;
  std::string action;
  bool operator==(const match&) const = default;
  bool operator<(const match& o) const {
    return std::tie(c0, c1, t0, t1, action) < std::tie(o.c0, o.c1, o.t0, o.t1, o.action);
  }
};

inline void PrintTo(const match& m, std::ostream* os) {
  *os << "[" << m.t0 << "," << m.t1 << "] [" << m.c0 << "," << m.c1 << "] " << m.action;
}

// Runs match_mcat_matcher and returns its matches in result order.
inline std::vector<match> run(const mcat_matcher* m, const std::string& text,
                              int32_t* segments = nullptr, const case_mapping* cm = nullptr,
                              const uni_punc_mapping* pm = nullptr, int alt = 0) {
  d_int* ts = new_d_int(100);
  d_int* cs = new_d_int(100);
  d_string* as = new_d_string(100);
  mcat_matcher_work* w = new_mcat_matcher_work();
  int32_t seg = 0, words = 0;
  const int n = match_mcat_matcher(ts, cs, as, &seg, text.c_str(), nullptr, alt, alt, 1, m, w, cm,
                                   pm, &words);
  std::vector<match> out;
  const char* s = get_d_string(as);
  for (int j = 0; j < n; ++j) {
    const auto u = static_cast<uint32_t>(j);
    out.push_back({get_d_int(ts, 2 * u), get_d_int(ts, 2 * u + 1), get_d_int(cs, 2 * u),
                   get_d_int(cs, 2 * u + 1), s});
    s += out.back().action.size() + 1;
  }
  if (segments != nullptr) *segments = seg;
  free_mcat_matcher_work(w);
  free_d_string(as);
  free_d_int(cs);
  free_d_int(ts);
  return out;
}

}  // namespace catmatch_test
