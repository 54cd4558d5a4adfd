// Fixtures of the query-spelling tests: a small word speller, saved string
// lists and a rule speller over them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvspell/query_spelling.h"
#include "mvspell/rule_speller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_phase.h"
#include "mvspell/thread_speller.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace query_speller_fixture {

using vizev_testing::temp_path;

inline const std::vector<std::string> kWords = {"the",  "quick", "brown", "fox",   "jumps", "over",
                                                "lazy", "dog",   "query", "spell", "new",   "york",
                                                "brow", "crown", "then",  "they",  "them"};

// A speller over the words with one edit phase; letters sound as
// themselves.
inline speller* words_speller(const std::vector<std::string>& words) {
  const std::string pairs = "abcdefghijklm abcdefghijklm\nnopqrstuvwxyz nopqrstuvwxyz\n";
  FILE* f = stream_bytes::stream_of(pairs);
  gene_map* m = generalize_map_file(f, '-');
  std::fclose(f);
  gene_map_fso* g = gene_map_fso_of_gene_map(m);
  release_gene_map(m, 0);
  FSOBJECT* d = new_speller_dictionary(g);
  for (const std::string& w : words) add_word_speller_dictionary(d, w.c_str(), g, 1);
  speller_core* core = new_speller_core_from_parts(d, g, nullptr, build_fcheck_speller(words));
  free_fso(d);
  core->checking_complete = 1;
  speller* sp = new_speller();
  set_core_speller(sp, core);
  speller_phase* p = new_speller_phase();
  p->do_identity = p->do_insertion = p->do_deletion = p->do_replacement = p->do_transposition = 1;
  p->insert_cost = p->delete_cost = p->replace_cost = 0.6f;
  p->transpose_cost = 0.4f;
  p->threshold = 1.5f;
  set_phase_speller(sp, p, 0);
  sp->context->max_suggestions = 5;
  sp->context->global_threshold = 1.0f;
  return sp;
}

inline std::string write_text(const std::string& name, const std::string& text) {
  const std::string p = temp_path(name);
  EXPECT_TRUE(stream_bytes::write_file(p, text));
  return p;
}

// A phrase matcher over the lines ("word/word,info"), splitting texts into
// runs of the letters of `charset`, folding them through the case semantic
// when one is given (a new one: the matcher holds and releases it). Count 0: a
// speller that holds it takes its own count.
inline clmatcher* phrase_matcher(const std::string& lines, const char* charset = "[a-z]",
                                 case_semantic* semantic = nullptr) {
  const std::string path = write_text("phrases.txt", lines);
  set_verbose_build(0);
  classifier* c = new_string_classifier(path.c_str(), ',', 1);
  set_verbose_build(1);
  tokenizer_o* t = new_from_charset_tokenizer_o(charset);
  clmatcher* m = c != nullptr && t != nullptr ? new_clmatcher(t, c, semantic) : nullptr;
  EXPECT_NE(m, nullptr);
  return m;
}

// Gives the speller the phrase matcher (or none) and the phrase_check.
inline void attach_phrases(speller* sp, clmatcher* m, uint32_t phrase_check) {
  free_clmatcher(sp->phrases, 0);
  sp->phrases = m;
  if (m != nullptr) ++m->refcount;
  sp->phrase_check = phrase_check;
}

// A saved string classifier over the lines; its path.
inline std::string saved_list(const std::string& name, const std::string& lines) {
  const std::string text = write_text(name + ".txt", lines);
  classifier* c = new_string_classifier(text.c_str(), ',', 0);
  const std::string path = temp_path(name + ".cl");
  EXPECT_EQ(save_classifier(path.c_str(), c), 1);
  free_classifier(c, 0);
  return path;
}

inline rspeller* small_rspeller() {
  rspeller* rs = new_rspeller();
  rs->thread = new_thread_speller(words_speller(kWords), nullptr);
  ref_take(rs->thread->refcount);
  rs->variations = load_classifier(saved_list("rv", "fox,foxes\n").c_str());
  rs->simple_freq = load_classifier(saved_list("rsf", "the,900\nthen,20\n").c_str());
  rs->compound_freq = load_classifier(saved_list("rcf", "york,new/_x;50\n").c_str());
  for (classifier* c : {rs->variations, rs->simple_freq, rs->compound_freq}) ref_take(c->refcount);
  return rs;
}

// "first token:start-end:first suggestion" per correction.
inline std::vector<std::string> first_suggestions(query_spelling* sp) {
  std::vector<std::string> v;
  std::string t;
  for (uint32_t i = 0; i < nb_corrections_query_spelling(sp); ++i) {
    suggestion_query_spelling(&t, i, 0, sp);
    v.push_back(std::to_string(first_token_query_spelling(i, sp)) + ":" +
                std::to_string(start_query_spelling(i, sp)) + "-" +
                std::to_string(end_query_spelling(i, sp)) + ":" + t);
  }
  return v;
}

}  // namespace query_speller_fixture
