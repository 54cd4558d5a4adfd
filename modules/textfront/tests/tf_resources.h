// Small English resources built with the engine's own builders, for the
// text front's tests and benchmark: a sentence tokenizer over a grammar word
// tokenizer, a rule-based tagger from "word,analyses" lines, a morphological
// dictionary from (form, lemma:tag) pairs and an empty case mapping, written
// as files the front's loaders read. Header-only; test and benchmark code.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mvltk/sentence_token.h"
#include "mvmrph/mdic.h"
#include "mvstd/bin_io.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"
#include "testing/mdic_pairs.h"

namespace tf_resources {

inline constexpr const char* kWordTokenizerConfig =
    "ALPHABETIC=[a-zA-Z]\nSEPERATOR=[.,;:!?'()=]\nDIGIT=[0-9]\nLANGUAGE=ENGLISH\n";

// A grammar word tokenizer of the configuration text (lines as the
// tokenizer's text configuration reads them).
inline tokenizer_o* make_word_tokenizer(const std::string& config = kWordTokenizerConfig) {
  FILE* f = fmemopen(const_cast<char*>(config.data()), config.size(), "r");
  gram_tokenizer* g = read_text_gram_tokenizer(f);
  std::fclose(f);
  return g ? wrap_gram_tokenizer(g) : nullptr;
}

// Writes the loader's header (a word, the type) and the object.
template <typename W>
bool save_with_header(const std::string& path, uint32_t type, W write) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  write_u32(f, 1);
  write_u32(f, type);
  const bool ok = write(f);
  return std::fclose(f) == 0 && ok;
}

struct english_resources {
  std::string stkzo, tagger, dic, casemap;
  bool ok = false;
  english_resources(const std::string& dir, const char* tagger_dic,
                    const mdic_pairs::pair_list& pairs = {{"dogs", "dog:N"}, {"cats", "cat:N"}},
                    const std::string& word_config = kWordTokenizerConfig,
                    const std::string& sentence_config = kWordTokenizerConfig) {
    stkzo = dir + "/en.utf8.stkzo";
    tagger = dir + "/en.utf8.std.htagger";
    dic = dir + "/en.utf8.AnaInfTagFas.mdic";
    casemap = dir + "/case_mapping.bin";
    tokenizer* st = new_tokenizer_from_tokenizer_o(make_word_tokenizer(sentence_config));
    ok = save_tokenizer(stkzo.c_str(), st) == 1;
    free_tokenizer(st, 0);
    const std::string src = dir + "/tagger.dic";
    FILE* f = std::fopen(src.c_str(), "w");
    if (!f) return;
    std::fputs(tagger_dic, f);
    std::fclose(f);
    hntagger_build_config config;
    config.dic = src.c_str();
    hntagger_dic* d = build_hntagger_build(config);
    std::remove(src.c_str());
    if (!d) {
      ok = false;
      return;
    }
    hntagger* rules = new_hntagger();
    rules->dic = d;
    ++d->refcount;
    set_tokenizer_hntagger(rules, make_word_tokenizer(word_config));
    htagger* t = new_htagger_of_hntagger(rules);
    ok = ok && save_with_header(tagger, HTAGGER_TYPE,
                                [&](FILE* out) { return write_htagger(out, t) != 0; });
    free_htagger(t, 0);
    mdic* m = mdic_pairs::build(pairs);
    ok =
        ok && m && save_with_header(dic, 90532, [&](FILE* out) { return write_mdic(out, m) != 0; });
    free_mdic(m, 0);
    case_mapping* cm = new_case_mapping();
    ok = ok && save_case_mapping(casemap.c_str(), cm) == 1;
    free_case_mapping(cm, 0);
  }
};

}  // namespace tf_resources
