// What the sources of cjk_resources_build share: the builders that main
// runs (ko_build.cpp, th_build.cpp) and small helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mvltk/ty.h"
#include "mvmrph/mdic.h"
#include "mvuni/utf8_utf16.h"

namespace resource_build {

// The UTF-16 units of UTF-8 text, up to its first NUL.
inline std::u16string utf16_of(const std::string& s) {
  std::vector<uint16_t> buf(s.size() + 1);
  utf8_to_utf16_buffer(buf.data(), s.c_str());
  std::u16string out;
  for (uint16_t u : buf) {
    if (u == 0) break;
    out.push_back(static_cast<char16_t>(u));
  }
  return out;
}

// Says what failed on the standard error stream; the exit status 1.
inline int fail(const char* what, const std::string& arg) {
  std::fprintf(stderr, "cjk_resources_build: %s %s\n", what, arg.c_str());
  return 1;
}

// Saves a dictionary file (the header words 1 and its type, then the
// dictionary) through the engine's checked save; 1, or 0 after raising
// when a write, the close or the rename failed (no file is left).
inline int save_mdic_file(const std::string& path, mdic* m) {
  return save_object_ltk(
      path.c_str(), MDIC_TYPE,
      [](FILE* f, void* x) { return write_mdic(f, static_cast<const mdic*>(x)); }, m);
}

}  // namespace resource_build

int build_ko(const std::string& dump, const std::string& tkzo_path, const std::string& out);
int heldout_ko(const std::string& dump);
int build_ko_lang(const std::string& dump, const std::string& out);
int build_th(const std::string& dic, const std::string& out);

// One line of the Chinese word-frequency list: word, frequency, tag (an
// empty word for a line that is not of that form).
struct chinese_word {
  std::string word;
  double freq;
  std::string tag;
};
// Appends the lines of the list at path; false when it cannot be read.
bool read_chinese_word_list(const std::string& path, std::vector<chinese_word>* out);
// The unknown-word model's classes, key and class text (mvcjk/chinese_unknown.h).
using unknown_word_rows = std::vector<std::pair<std::string, std::string>>;
// Reads the model from the folder of prob_start.py, prob_trans.py and
// prob_emit.py; false when a file is missing or not of that form.
bool read_unknown_word_model(const std::string& dir, unknown_word_rows* rows);
// Writes OUT/PREFIX.best.seg (and OUT/PREFIX.seg with plain_too) from the
// words (the first line of a word holds), with the model (when not empty)
// as the lattice dictionary's third classifier; 0, or 1 after saying what
// failed.
int build_chinese_segmenters(const std::vector<chinese_word>& list, const std::string& tkzo_path,
                             const std::string& out, const std::string& prefix, bool plain_too,
                             const unknown_word_rows& model);
int build_zht(const std::string& dict, const std::string& dict_t, const std::string& dict_tw,
              const std::string& tkzo_path, const std::string& out, const char* model_dir);
