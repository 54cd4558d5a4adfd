// Test fixture: a tokenizer of lower-case words and digits, and the parts
// of a number normalizer (a matcher of "_YEAR" and "twenty five"; a
// transducer of "_YEAR" to "_YEAR", "twenty five" to "2" "5" and "none
// none" to the default output "_D").
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/tagdoc.h"
#include "mvtag/wtagger.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/mrph_dic_fixture.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace cpset_fixture {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

inline tokenizer_o* words_and_digits() {
  FILE* f = tmpfile();
  fputs("ALPHABETIC=[a-z]\nSEPERATOR=[.]\nDIGIT=[0-9]\n", f);
  rewind(f);
  gram_tokenizer* g = read_text_gram_tokenizer(f);
  fclose(f);
  return wrap_gram_tokenizer(g);
}

// Adds the path of words (band 0) and outputs (band 1) from state 0 to a
// shared final state 1.
inline void add_path(FSOBJECT* f, const std::vector<std::pair<std::string, std::string>>& steps) {
  alph_o* in = f->getAlph(f, 0);
  alph_o* out = f->spaceDim(f) > 1 ? f->getAlph(f, 1) : nullptr;
  uint32_t state = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    uint32_t next = 1;
    if (i + 1 < steps.size()) {
      next = f->nb_states;
      f->addState(f);
    }
    uint32_t labels[2] = {find_or_add_alph_o(in, steps[i].first.c_str()),
                          out != nullptr ? find_or_add_alph_o(out, steps[i].second.c_str()) : 0};
    f->addTrans(f, state, labels, next);
    state = next;
  }
}

// A matcher of "_YEAR" and "twenty five"; a transducer that also maps
// "none" to the default output "_D" and "ten" to "1" "0" via two steps.
struct fixture {
  fso_own matcher;
  fso_own transducer;
  tokenizer_o* tokenizer = nullptr;
  fixture() {
    alph_o* a = new_string_alph_o(16);
    matcher.reset(new_fso_of_alphabets(1, &a, 1));
    alph_o* ab[2] = {new_string_alph_o(16), new_string_alph_o(16)};
    transducer.reset(new_fso_of_alphabets(2, ab, 1));
    for (FSOBJECT* f : {matcher.get(), transducer.get()}) {
      f->addState(f);
      f->addState(f);
      f->setStateType(f, 1, 5);
    }
    add_path(matcher.get(), {{"_YEAR", ""}});
    add_path(matcher.get(), {{"twenty", ""}, {"five", ""}});
    add_path(transducer.get(), {{"_YEAR", "_YEAR"}});
    add_path(transducer.get(), {{"twenty", "2"}, {"five", "5"}});
    add_path(transducer.get(), {{"none", "_D"}, {"none", "_D"}});
    fso_props* p = transducer->props(transducer.get());
    p->defaults[1] = find_or_add_alph_o(transducer->getAlph(transducer.get(), 1), "_D");
    tokenizer = words_and_digits();
    // The fixture holds its own count on each part.
    ref_take(matcher->refcount);
    ref_take(transducer->refcount);
    ref_take(tokenizer->refcount);
  }
  ~fixture() { free_tokenizer_o(tokenizer, 0); }
};

// Files of one test in the temporary folder, removed at the end.
struct files {
  std::vector<std::string> made;
  std::string path(const std::string& name) { return vizev_testing::temp_path("cpset_" + name); }
  std::string put(const std::string& name, const std::string& text) {
    const std::string p = path(name);
    EXPECT_TRUE(stream_bytes::write_file(p, text));
    made.push_back(p);
    return p;
  }
  ~files() {
    for (const std::string& p : made) std::remove(p.c_str());
  }
};

// Files of a concept configuration with grammar patterns.

// A tagger file: a rule-based tagger of a few words over the words-and-
// digits tokenizer, written with its header words; with rules_only, the
// rule tagger alone (an hntagger file) instead of the htagger holding it.
inline std::string tagger_file(files* f, bool rules_only = false) {
  const std::string dic = f->put("tags.dic",
                                 "bob,0:NP\nvisited,0:VBD\nparis,0:NP\nrome,0:NP\nto,0:TO\n"
                                 "went,0:VBD\nwe,0:PRP\nin,0:IN\n");
  hntagger_build_config config;
  config.dic = dic.c_str();
  hntagger_dic* d = build_hntagger_build(config);
  EXPECT_NE(d, nullptr);
  hntagger* rules = new_hntagger();
  rules->dic = d;
  ++d->refcount;
  tokenizer_o* tokenizer = words_and_digits();
  set_tokenizer_hntagger(rules, tokenizer);
  const std::string path = f->path(rules_only ? "tagger.hntagger" : "tagger.htagger");
  f->made.push_back(path);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (rules_only) {
    write_u32(out, 1);
    write_u32(out, HNTAGGER_TYPE);
    EXPECT_EQ(write_hntagger(out, rules), 1);
    fclose_file(out);
    free_hntagger(rules, 0);
    return path;
  }
  htagger* tagger = new_htagger_of_hntagger(rules);
  write_u32(out, 1);
  write_u32(out, HTAGGER_TYPE);
  EXPECT_EQ(write_htagger(out, tagger), 1);
  fclose_file(out);
  free_htagger(tagger, 0);
  return path;
}

// A weighted tagger file of the same words and tags: one code per tag (code
// 0, "UNK", for unknown words), and a transducer of one final state that
// reads every tag with weight 1 and the word separator and every word with
// weight 0.
inline std::string wtagger_file(files* f) {
  const std::vector<std::string> tags = {"UNK", "NP", "VBD", "TO", "PRP", "IN"};
  const std::vector<std::pair<std::string, uint32_t>> words = {
      {"bob", 1}, {"visited", 2}, {"paris", 1}, {"rome", 1},
      {"to", 3},  {"went", 2},    {"we", 4},    {"in", 5}};
  std::vector<vizev_testing::code_desc> codes;
  for (const std::string& tag : tags) codes.push_back({{{{tag, 1}}, {{"@W", 2}}, {}}, {}});
  mrph_dic* m = vizev_testing::make_mrph_dic(codes);
  m->int_alphabet = init_alph_o_from_type(ALPH_TAG_INT);
  ++m->int_alphabet->refcount;
  wdic* dictionary = new_wdic(vizev_testing::code_words_fso(words), m, words_and_digits(), nullptr);
  alph_o* bands[2] = {m->alphabet, init_alph_o_from_type(ALPH_TAG_INT)};
  FSOBJECT* t = new_fso_of_alphabets(2, bands, 1);
  FSO_addState(t);
  auto loop = [&](uint32_t label, int32_t weight) {
    const uint32_t labels[2] = {label, static_cast<uint32_t>(weight)};
    FSO_addTrans(t, 0, labels, 0);
  };
  loop(m->word_separator, 0);
  for (const std::string& tag : tags) loop(find_or_add_alph_o(m->alphabet, tag.c_str()), 1);
  for (const auto& [word, code] : words) loop(find_or_add_alph_o(m->alphabet, word.c_str()), 0);
  FSO_setStateType(t, 0, 5);
  wtagger* tagger = new_wtagger(dictionary, t);
  const std::string path = f->path("tagger.wtagger");
  f->made.push_back(path);
  EXPECT_EQ(save_wtagger(path.c_str(), tagger), 1);
  free_wtagger(tagger, 0);
  return path;
}

// The words-and-digits tokenizer saved as a tokenizer file.
inline std::string tokenizer_file(files* f) {
  tokenizer_o* tokenizer = words_and_digits();
  const std::string path = f->path("words.tkzo");
  f->made.push_back(path);
  EXPECT_EQ(save_tokenizer_o(path.c_str(), tokenizer), 1);
  free_tokenizer_o(tokenizer, 0);
  return path;
}

// The lexical syntax of one token: its separator, then the word.
inline std::string lex_syntax_file(files* f) {
  alph_o* a = new_string_alph_o(16);
  fso_own lex(new_fso_of_alphabets(1, &a, 1));
  lex->addState(lex.get());
  lex->addState(lex.get());
  lex->setStateType(lex.get(), 1, 5);
  add_path(lex.get(), {{"##", ""}, {"?", ""}});
  const std::string path = f->path("lex.fso");
  f->made.push_back(path);
  EXPECT_EQ(save_fso(path.c_str(), lex.get()), 1);
  return path;
}

// A normalizer of "twenty five" (and "_YEAR") over the fixture's parts.
inline std::string normalizer_file(files* f) {
  fixture parts;
  normalizer* n = new_normalizer(parts.matcher.get(), parts.transducer.get(), parts.tokenizer, 1);
  const std::string path = f->path("numbers.nz");
  f->made.push_back(path);
  FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_EQ(write_normalizer_file(out, n), 1);
  fclose_file(out);
  free_normalizer(n, 0);
  return path;
}

}  // namespace cpset_fixture
