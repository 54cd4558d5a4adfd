// The word splitter of the compiled language identifier and its loader.
#include "mvltk/language_id_words.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/language_id.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// The charset tokenizer's final type of a separating character.
constexpr uint32_t kLidSeparator = 1;

void append_utf8_lid(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_lid_word_ascii(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The separating characters, in code point ranges.
struct lid_range {
  uint32_t first, last;
};
constexpr lid_range kLidSeparators[] = {
    {0x01, 0x7F},      // ASCII but letters, digits, "-" and "_"
    {0x80, 0xBF},      // Latin-1 controls, spaces, punctuation and signs
    {0xD7, 0xD7},      // multiplication sign
    {0xF7, 0xF7},      // division sign
    {0x2000, 0x206F},  // General Punctuation (quotes, dashes, spaces)
    {0x20A0, 0x20CF},  // currency signs
    {0x2190, 0x21FF},  // arrows
    {0x2212, 0x2212},  // minus sign
    {0x3000, 0x3000},  // ideographic space
    {0xFEFF, 0xFEFF},  // byte order mark
};

}  // namespace

tokenizer_o* new_language_word_tokenizer() {
  charset_tkize* c = alloc_charset_tkize();
  if (c == nullptr) return nullptr;
  AT_L13* a = init_at_l13(512);
  if (a == nullptr) {
    free_charset_tkize(c, 0);
    return nullptr;
  }
  add_state_atl13(a);  // the initial state
  std::string bytes;
  for (const lid_range& r : kLidSeparators) {
    for (uint32_t ch = r.first; ch <= r.last; ++ch) {
      if (ch < 0x80 && is_lid_word_ascii(ch)) continue;
      bytes.clear();
      append_utf8_lid(&bytes, ch);
      add_path_tree_atl13(a, 0, bytes.c_str(), kLidSeparator);
    }
  }
  c->table_flag = 0;
  // The directly indexed form: a text's every byte is one step.
  AT_DIR_13* dir = at_l13_to_at_dir_13(a, nullptr, 0);
  free_at_l13(a, 0);
  c->automaton = dir != nullptr ? at_dir_13_fso_wrap(dir) : nullptr;
  if (c->automaton == nullptr) {
    if (dir != nullptr) free_at_dir_13(dir, 0);
    free_charset_tkize(c, 0);
    return nullptr;
  }
  if (c->automaton->owner == 0) ++c->automaton->refcount;
  tokenizer_o* t = wrap_charset_tkize(c);
  if (t == nullptr) free_charset_tkize(c, 0);
  return t;
}

language_id* load_language_identifier(const char* path) {
  {
    // A file that cannot be opened is reported by the loader.
    file_own probe(std::fopen(path, "rb"));
    if (probe == nullptr) return load_language_id(path);
  }
  language_id* m = load_language_id(path);
  if (m == nullptr) {
    P_THROWF(MV_ERROR, "The file %s holds no language identifier.", path);
    return nullptr;
  }
  m->tokenizer = new_language_word_tokenizer();
  if (m->tokenizer == nullptr) {
    free_language_id(m, 0);
    return nullptr;
  }
  return m;
}
