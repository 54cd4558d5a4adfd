// Language identifier models built from word lists in memory, for the
// language identification tests. Test code only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fsobject.h"
#include "mvltk/language_id.h"

namespace langid_test {

// The words lowered in ASCII.
inline std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A word automaton of the words (one per line, the whole line).
inline FSOBJECT* automaton_of(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + "\n";
  if (text.empty()) text = "\n";
  set_quiet_atl13_dic(1);
  FILE* f = fmemopen(text.data(), text.size(), "r");
  AT_L13* aut = build_at_l13_from_lines(f, ',', 65536, 2);
  std::fclose(f);
  return aut != nullptr ? at_l13_fso_wrap(aut) : nullptr;
}

// A model of one word list per language.
inline language_id* model_of(const int32_t* ids,
                             const std::vector<std::vector<std::string>>& lists) {
  std::vector<FSOBJECT*> automata;
  for (const auto& l : lists) automata.push_back(automaton_of(l));
  language_id* m = build_language_id(static_cast<uint32_t>(lists.size()), ids, automata.data());
  for (FSOBJECT* a : automata) free_fso(a);
  return m;
}

// The set of a word as a vector.
inline std::vector<int32_t> set_of(const language_id* m, const std::string& w) {
  const int32_t* set = nullptr;
  uint32_t n = language_set_of_word(m, w.c_str(), &set);
  return std::vector<int32_t>(set, set + n);
}

}  // namespace langid_test
