// Helpers of the tokenizer tests: owning handles, a canonical one-line dump
// of a walk, and builders of small fixtures from text.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvtkzo/tokenizer_o.h"

namespace tkzo_test {

struct tokenizer_free {
  void operator()(tokenizer_o* t) const { free_tokenizer_o(t, 0); }
};
using tokenizer_own = std::unique_ptr<tokenizer_o, tokenizer_free>;

// A token record of the tokenizer, released through its slot.
class walk_token {
 public:
  explicit walk_token(tokenizer_o* t) : t_(t), k_(t->new_token(t)) {}
  ~walk_token() { t_->free_token(t_, k_, 0); }
  walk_token(const walk_token&) = delete;
  walk_token& operator=(const walk_token&) = delete;
  token* get() const { return k_; }

 private:
  tokenizer_o* t_;
  token* k_;
};

// One line per token: "text start-end wN tT cC" plus " se" for a sentence end
// and " h" for a hyphenated word.
inline std::string dump(tokenizer_o* t, const std::string& text) {
  walk_token k(t);
  std::string out;
  for (int found = t->first_token(t, k.get(), text.c_str()); found;
       found = t->next_token(t, k.get(), text.c_str())) {
    const token* x = k.get();
    out += std::string(get_d_string(x->text)) + " " + std::to_string(x->char_start) + "-" +
           std::to_string(x->char_end) + " w" + std::to_string(x->word_start) + " t" +
           std::to_string(x->type_id) + " c" + std::to_string(x->case_class);
    if (x->sentence_end) out += " se";
    if (x->kind_state) out += " h";
    out += "\n";
  }
  return out;
}

// Only the token texts, separated by "|".
inline std::string texts(tokenizer_o* t, const std::string& text) {
  walk_token k(t);
  std::string out;
  for (int found = t->first_token(t, k.get(), text.c_str()); found;
       found = t->next_token(t, k.get(), text.c_str())) {
    if (!out.empty()) out += "|";
    out += get_d_string(k.get()->text);
  }
  return out;
}

// Saves an abbreviation list as a finite-state object file at path.
inline bool save_word_list(const std::string& path, const std::vector<std::string>& words) {
  AT_L13* a = init_at_l13(16);
  add_state_atl13(a);
  for (const std::string& w : words) add_path_tree_atl13(a, 0, w.c_str(), 1);
  FSOBJECT* f = at_l13_fso_wrap(a);
  int ok = save_fso(path.c_str(), f);
  free_fso(f);
  return ok != 0;
}

}  // namespace tkzo_test
