// A small word tagger for the lattice and term-extraction tests, made the
// way the word-tagger tests make theirs: a code dictionary with one code per
// tag (each code reads the tag, then the word), a word automaton giving
// each known word its code, a word tokenizer, and a transducer that is one
// final state with a loop per label (tags weighted, words and the word
// separator 0). Unknown words take the code "UNK". The tokenizer's words
// are runs of letters, commas, slashes and double quotes, or of digits.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/case.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/mrph_dic_fixture.h"

namespace cattool_test {

inline tokenizer_o* word_tokenizer() {
  const std::string config =
      "ALPHABETIC=[a-zA-Z,/\"]\nSEPERATOR=[.;:!?'()=]\nDIGIT=[0-9]\nLANGUAGE=ENGLISH\n";
  FILE* f = fmemopen(const_cast<char*>(config.data()), config.size(), "r");
  gram_tokenizer* g = read_text_gram_tokenizer(f);
  std::fclose(f);
  if (g == nullptr) return nullptr;
  // Case classes of the words (upper, first upper, lower) from A-Z; words
  // are looked up as written, then in lower case.
  std::string text = "CASE_STANDARD\n";
  for (char c = 'A'; c <= 'Z'; ++c) text += std::string{c, static_cast<char>(c + 32)} + "\n";
  text += "\n";
  for (const char* where : {"ANY_WORD", "FIRST_WORD"})
    for (const char* klass :
         {"LOWER [LOWER]", "START_UPPER [START_UPPER][LOWER]", "UPPER [UPPER][LOWER]"})
      text += std::string(where) + " " + klass + "\n";
  FILE* cf = fmemopen(text.data(), text.size(), "r");
  case_semantic* cs = read_text_case_semantic(cf);
  std::fclose(cf);
  if (cs == nullptr) return nullptr;
  ++cs->refcount;
  g->cases = cs;
  return wrap_gram_tokenizer(g);
}

struct tagger_free {
  void operator()(wtagger* t) const { free_wtagger(t, 0); }
};
using tagger_own = std::unique_ptr<wtagger, tagger_free>;

// Tags, in code order; code k reads tag k then the word.
inline const std::vector<std::string>& tag_names() {
  static const std::vector<std::string> tags = {"UNK", "A", "N", "Npl", "PN", "V", "Det", "Conj"};
  return tags;
}

// A tagger knowing `words` (word, tag); every word of `vocabulary` and of
// `words` gets a loop in the transducer, so texts made of them can be
// tagged. Tags weigh 1; the weights of `tag_weights` replace that. `tags`
// replaces the tag list.
inline tagger_own make_tagger(const std::vector<std::pair<std::string, std::string>>& words,
                              const std::vector<std::string>& vocabulary,
                              const std::map<std::string, int>& tag_weights = {},
                              const std::vector<std::string>& tags = tag_names()) {
  std::vector<vizev_testing::code_desc> codes;
  for (const std::string& tag : tags) codes.push_back({{{{tag, 1}}, {{"@W", 2}}, {}}, {}});
  mrph_dic* m = vizev_testing::make_mrph_dic(codes);
  m->int_alphabet = init_alph_o_from_type(ALPH_TAG_INT);
  ++m->int_alphabet->refcount;
  std::vector<std::pair<std::string, uint32_t>> coded;
  for (const auto& [w, tag] : words)
    for (uint32_t k = 0; k < tags.size(); k++)
      if (tags[k] == tag) coded.emplace_back(w, k);
  FSOBJECT* automaton = vizev_testing::code_words_fso(coded);
  wdic* d = new_wdic(automaton, m, word_tokenizer(), nullptr);
  alph_o* a = m->alphabet;
  alph_o* bands[2] = {a, init_alph_o_from_type(ALPH_TAG_INT)};
  FSOBJECT* t = new_fso_of_alphabets(2, bands, 1);
  FSO_addState(t);
  auto loop = [&](uint32_t label, int weight) {
    const uint32_t labels[2] = {label, static_cast<uint32_t>(weight)};
    FSO_addTrans(t, 0, labels, 0);
  };
  loop(m->word_separator, 0);
  for (const std::string& tag : tags) {
    auto w = tag_weights.find(tag);
    loop(find_or_add_alph_o(a, tag.c_str()), w == tag_weights.end() ? 1 : w->second);
  }
  std::map<std::string, int> seen;
  for (const auto& [w, tag] : words) seen[w] = 0;
  for (const std::string& w : vocabulary) seen[w] = 0;
  for (const auto& [w, unused] : seen) loop(find_or_add_alph_o(a, w.c_str()), 0);
  FSO_setStateType(t, 0, 5);
  wtagger* tagger = new_wtagger(d, t);
  ++tagger->refcount;
  return tagger_own(tagger);
}

}  // namespace cattool_test
