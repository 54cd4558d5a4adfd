// Word dictionaries: the built-in number, slash and separator analyses, the
// capital-initial retry, the case-class walk over a tokenizer's case
// semantic, sentence analyses, and the stream form of every version read.
#include "mvmrph/wdic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_lt44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mrph_dic.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/fso_owners.h"
#include "testing/fso_paths.h"
#include "testing/mrph_dic_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using vizev_testing::code_desc;
using vizev_testing::dump_builder;

struct wdic_free {
  void operator()(wdic* d) const { free_wdic(d, 0); }
};
using wdic_own = std::unique_ptr<wdic, wdic_free>;

std::vector<code_desc> wdic_codes() {
  return {
      {{{{"UNK", 1}}, {{"@W", 2}}, {}}, {}},                  // 0: default
      {{{{"N", 1}}, {{"@C0", 2}}, {}}, {"0"}},                // 1: noun, lemma = word
      {{{{"N", 1}}, {{"@C0", 2}}, {}}, {"1"}},                // 2: plural noun
      {{{{"PN", 1}}, {{"@W", 2}}, {}}, {}},                   // 3: proper noun
      {{{{"V#3", 1}, {"N#1", 1}}, {{"@C0", 2}}, {}}, {"0"}},  // 4: weighted
  };
}

// A tokenizer whose only use is its case semantic.
tokenizer_o* semantic_tokenizer(case_semantic* cs) {
  tokenizer_slots slots;
  slots.get_case_semantic = [](tokenizer_o* t) { return static_cast<case_semantic*>(t->impl); };
  slots.free = [](tokenizer_o* t, int32_t owner) {
    release_tokenizer_o_default(t, owner, [](void* impl, int32_t o) {
      free_case_semantic(static_cast<case_semantic*>(impl), o);
    });
  };
  tokenizer_o* t = new_tokenizer_o_with_slots(nullptr, 999, cs, slots);
  ++cs->refcount;
  return t;
}

case_semantic* semantic(const std::string& rules) {
  std::string text = "CASE_STANDARD\n";
  for (char c = 'A'; c <= 'Z'; ++c) text += std::string{c, static_cast<char>(c + 32)} + "\n";
  text += "\n" + rules;
  FILE* f = fmemopen(text.data(), text.size(), "r");
  case_semantic* cs = read_text_case_semantic(f);
  std::fclose(f);
  return cs;
}

wdic_own make_wdic(const std::string& rules = "", bool weights = true) {
  std::vector<code_desc> c = wdic_codes();
  if (!weights) c.pop_back();
  mrph_dic* m = vizev_testing::make_mrph_dic(c, 0, 3);
  FSOBJECT* words = vizev_testing::code_words_fso(
      {{"dog", 1}, {"dogs", 2}, {"paris", 1}, {"Paris", 3}, {"run", 4}, {"a/b", 1}});
  tokenizer_o* t = rules.empty() ? nullptr : semantic_tokenizer(semantic(rules));
  wdic* d = new_wdic(words, m, t, nullptr);
  ++d->refcount;  // the parts' only holder is the dictionary
  return wdic_own(d);
}

std::string word(wdic* d, const char* w) {
  AT_LT44* b = analyse_word_wdic(nullptr, w, d, nullptr);
  if (b == nullptr) return "null";
  std::string out = dump_builder(b);
  free_at_lt44_builder(b, 0);
  return out;
}

TEST(Wdic, NumberSlashAndUnknownWords) {
  wdic_own d = make_wdic();
  struct row {
    const char* word;
    const char* expect;
  } rows[] = {
      {"1999", "0: digit->1 | 1: num->2 year->2 | 2: 1999->3 | 3*:"},
      {"3001", "0: digit->1 | 1: num->2 | 2: 3001->3 | 3*:"},
      {"1,000", "0: digit->1 | 1: num->2 | 2: 1,000->3 | 3*:"},
      {"12a", "0: digit->1 | 1: inc->2 | 2: 12a->3 | 3*:"},
      {"21st", "0: digit->1 | 1: ord->2 | 2: 21st->3 | 3*:"},
      {"60s", "0: digit->1 | 1: decade->2 | 2: 60s->3 | 3*:"},
      {"60's", "0: digit->1 | 1: decade->2 | 2: 60's->3 | 3*:"},
      {"'60s", "0: digit->1 | 1: decade->2 | 2: '60s->3 | 3*:"},
      {"12", "0: digit->1 | 1: num->2 year->2 | 2: 12->3 | 3*:"},  // no "ord" test below 3 bytes
      {"/", "0: slash->1 | 1: /->2 | 2*:"},
      {"x/y", "0: UNK->1 | 1: x/y->2 | 2*:"},  // a longer unknown word with a slash
      {"a/b", "0: N->1 | 1: a/b->2 | 2*:"},
      {"dogs", "0: N->1 | 1: dog->2 | 2*:"},
      {"cat", "0: UNK->1 | 1: cat->2 | 2*:"},
      {"Cat", "0: UNK->1 | 1: Cat->2 | 2*:"},
      {"Paris", "0: PN->1 | 1: Paris->2 | 2*:"},
  };
  for (const row& r : rows) EXPECT_EQ(word(d.get(), r.word), r.expect) << r.word;
  // Capital initial found only in lower case: analysed in lower case, the
  // caller's text unchanged.
  char text[] = "Dogs";
  EXPECT_EQ(word(d.get(), text), "0: N->1 | 1: dog->2 | 2*:");
  EXPECT_STREQ(text, "Dogs");
  // Weights: 0 on built-in analyses.
  d_int* w = new_d_int(4);
  AT_LT44* b = analyse_word_weights_wdic(nullptr, w, "run", d.get(), nullptr);
  EXPECT_EQ(dump_builder(b, w), "0: V/3->1 N/1->1 | 1: run/0->2 | 2*:");
  EXPECT_TRUE(analyse_word_weights_wdic(b, w, "42", d.get(), nullptr));
  EXPECT_EQ(dump_builder(b, w), "0: digit/0->1 | 1: num/0->2 year/0->2 | 2: 42/0->3 | 3*:");
  free_at_lt44_builder(b, 0);
  free_d_int(w);
}

// A sentence of (text, case class) tokens.
sentence* sentence_of(tokenizer_o* t, const std::vector<std::pair<const char*, uint32_t>>& words) {
  sentence* s = new_sentence();
  uint32_t at = 0;
  for (const auto& [text, klass] : words) {
    const auto n = static_cast<uint32_t>(std::strlen(text));
    add_token_with_offsets_sentence(s, t, text, at, at + n - 1, 0, 0);
    static_cast<token*>(get_d_ptr(s->tokens, s->count - 1))->case_class = klass;
    at += n + 1;
  }
  return s;
}

std::string tokens(wdic* d, const std::vector<std::pair<const char*, uint32_t>>& words) {
  sentence* s = sentence_of(d->tokenizer, words);
  std::string out;
  for (uint32_t i = 0; i < s->count; ++i) {
    AT_LT44* b = analyse_token_wdic(nullptr, s, i, d, nullptr);
    out += (i ? " ; " : "") + (b ? dump_builder(b) : std::string("null"));
    free_at_lt44_builder(b, 0);
  }
  free_sentence(s, d->tokenizer, 0);
  return out;
}

// Pooled analysis contexts: lent one at a time per dictionary, reused once
// given back, their builder and work string serving the word analysis.
TEST(Wdic, AnalysisContextsAreLentFromThePool) {
  wdic_own d = make_wdic();
  wdic_own other = make_wdic();
  const int32_t count = d->refcount;
  wdic_analysis_pool* pool = new_wdic_analysis_pool();
  ASSERT_NE(pool, nullptr);
  wdic_analysis* a = get_wdic_analysis_pool(pool, d.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(d->refcount, count + 1);
  EXPECT_EQ(a->builder->alph, d->mrph_dic->alphabet);
  wdic_analysis* b = get_wdic_analysis_pool(pool, d.get());
  EXPECT_NE(b, a);  // a is in use
  wdic_analysis* c = get_wdic_analysis_pool(pool, other.get());
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  release_wdic_analysis_pool(pool, a);
  EXPECT_EQ(get_wdic_analysis_pool(pool, d.get()), a);
  EXPECT_EQ(pool->contexts.size(), 3u);
  AT_LT44* built = analyse_word_wdic(a->builder, "dogs", d.get(), a->work);
  ASSERT_EQ(built, a->builder);
  EXPECT_EQ(dump_builder(built), "0: N->1 | 1: dog->2 | 2*:");
  // A second holder keeps the pool; the last release frees every context
  // and gives the dictionaries' counts back.
  pool->refcount = 2;
  free_wdic_analysis_pool(pool, 0);
  EXPECT_EQ(pool->refcount, 1);
  free_wdic_analysis_pool(pool, 0);
  EXPECT_EQ(d->refcount, count);
  EXPECT_EQ(new_wdic_analysis(nullptr), nullptr);
}

// A dictionary over an AT_L13 word automaton analyses like one over its
// finite-state wrapper.
TEST(Wdic, OverAnAtL13WordAutomaton) {
  wdic_own wrapped = make_wdic();
  mrph_dic* m = vizev_testing::make_mrph_dic(wdic_codes(), 0, 3);
  AT_L13* aut = init_at_l13(100);
  add_state_atl13(aut);
  for (const auto& [w, code] :
       std::vector<std::pair<std::string, uint32_t>>{{"dog", 1}, {"dogs", 2}, {"Paris", 3}})
    add_path_tree_atl13(aut, 0, w.c_str(), code + 1);
  wdic* d = new_wdic_from_at_l13(aut, m);
  ASSERT_NE(d, nullptr);
  ++d->refcount;  // the parts' only holder is the dictionary
  EXPECT_EQ(d->tokenizer, nullptr);
  for (const char* w : {"dogs", "dog", "Paris", "cat", "1999"})
    EXPECT_EQ(word(d, w), word(wrapped.get(), w)) << w;
  free_wdic(d, 0);
}

TEST(Wdic, TokensFollowTheCaseSemantic) {
  // Start-upper words: as they are, then lower-cased; then the proper noun.
  // Anywhere, upper-case words: proper noun first (at the head of the list).
  std::string rules;
  for (const char* where : {"FIRST_WORD", "ANY_WORD"})
    rules += std::string(where) + " START_UPPER:[START_UPPER,LOWER][PN];inc\n" + where +
             " UPPER:[PN,LOWER];inc\n" + where + " LOWER:[LOWER];inc\n";
  wdic_own d = make_wdic(rules);
  ASSERT_TRUE(d->tokenizer);
  struct row {
    const char* text;
    uint32_t klass;
    const char* expect;
  } rows[] = {
      // Classes 3, 4 and 5 give the built-in analyses whatever their text.
      {"x", CASE_STR_DIGIT, "0: digit->1 | 1: inc->2 | 2: x->3 | 3*:"},
      {"x", CASE_STR_SLASH, "0: slash->1 | 1: x->2 | 2*:"},
      {"--", 5, "0: sep->1 | 1: --->2 | 2*:"},
      // Both forms found: the analyses merged.
      {"Paris", CASE_STR_FIRST_UPPER, "0: PN->1 N->2 | 1: Paris->3 | 2: paris->3 | 3*:"},
      // Lower-cased form only.
      {"Dogs", CASE_STR_FIRST_UPPER, "0: N->1 | 1: dog->2 | 2*:"},
      // Nothing found in the first group: the proper-noun code.
      {"Zorg", CASE_STR_FIRST_UPPER, "0: PN->1 | 1: Zorg->2 | 2*:"},
      // Proper noun at the head: applied to the token's own text, then the
      // lower-cased form merged.
      {"DOG", CASE_STR_UPPER, "0: PN->1 N->2 | 1: DOG->3 | 2: dog->3 | 3*:"},
      {"cat", CASE_STR_LOWER, "0: UNK->1 | 1: cat->2 | 2*:"},
  };
  for (const row& r : rows)
    EXPECT_EQ(tokens(d.get(), {{r.text, r.klass}}), r.expect) << r.text << " " << r.klass;
  // A stale variant never leaks into the next token's proper-noun step.
  EXPECT_EQ(tokens(d.get(), {{"Dogs", 1}, {"ZED", 0}}),
            "0: N->1 | 1: dog->2 | 2*: ; 0: PN->1 | 1: ZED->2 | 2*:");
}

TEST(Wdic, SentenceAnalyses) {
  wdic_own plain = make_wdic("FIRST_WORD LOWER:[LOWER];inc\nANY_WORD LOWER:[LOWER];inc\n", false);
  wdic_own weighted = make_wdic("FIRST_WORD LOWER:[LOWER];inc\nANY_WORD LOWER:[LOWER];inc\n", true);
  for (wdic* d : {plain.get(), weighted.get()}) {
    FSOBJECT* out = new_fso_wdic(d, nullptr, nullptr);
    ASSERT_TRUE(out);
    EXPECT_EQ(FSO_spaceDim(out), d == plain.get() ? 1u : 2u);
    sentence* s = sentence_of(d->tokenizer, {{"dogs", 2}, {"12", 3}});
    EXPECT_EQ(lookup_fso_wdic(out, s, d, nullptr), 2u);
    const std::string w = d == plain.get() ? "" : "/0";
    EXPECT_EQ(vizev_testing::dump_fso(out, d->mrph_dic->alphabet),
              "0: <W>" + w + "->1 | 1: N" + w + "->2 | 2: dog" + w + "->3 | 3: <W>" + w +
                  "->4 | 4: digit" + w + "->5 | 5: num" + w + "->6 year" + w + "->6 | 6: 12" + w +
                  "->7 | 7*:");
    free_fso(out);
    // An empty sentence: one final state.
    out = new_fso_wdic(d, nullptr, nullptr);
    sentence* empty = sentence_of(d->tokenizer, {});
    EXPECT_EQ(lookup_fso_wdic(out, empty, d, nullptr), 0u);
    EXPECT_EQ(vizev_testing::dump_fso(out, d->mrph_dic->alphabet), "0*:");
    free_fso(out);
    free_sentence(empty, d->tokenizer, 0);
    free_sentence(s, d->tokenizer, 0);
  }
}

wdic_own wdic_read_back(const std::string& bytes) {
  FILE* in = stream_bytes::stream_of(bytes);
  wdic* d = read_wdic(in);
  fclose_file(in);
  return wdic_own(d);
}

std::string answers(wdic* d) {
  std::string out;
  for (const char* w : {"dogs", "Dogs", "run", "1999", "/", "zz"}) out += word(d, w) + "\n";
  return out;
}

TEST(Wdic, ReadsEveryVersionAndRefusesDamage) {
  wdic_own d = make_wdic("FIRST_WORD LOWER:[LOWER];inc\nANY_WORD LOWER:[LOWER];inc\n");
  const std::string expect = answers(d.get());
  // Version 3 without the tokenizer (its kind has no stream form here).
  tokenizer_o* t = d->tokenizer;
  d->tokenizer = nullptr;
  const std::string v3 =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_wdic(f, d.get()), 1); });
  d->tokenizer = t;
  wdic_own back = wdic_read_back(v3);
  ASSERT_TRUE(back);
  EXPECT_EQ(answers(back.get()), expect);
  // Version 2: code dictionary and word automaton only (with a warning).
  // Older: the word automaton behind the word 24.
  const std::string mrph = stream_bytes::written([&](FILE* f) { write_mrph_dic(f, d->mrph_dic); });
  const std::string words = stream_bytes::written([&](FILE* f) { FSO_write(d->word_fso, f); });
  vizev_testing::recording_handler rec;
  auto header = [](uint32_t version) {
    uint32_t h[2] = {WDIC_TYPE, version};
    return std::string(reinterpret_cast<const char*>(h), 8);
  };
  wdic_own v2 = wdic_read_back(header(2) + mrph + words);
  ASSERT_TRUE(v2);
  EXPECT_EQ(answers(v2.get()), expect);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Old version (predates 1998-2-20)\n"));
  wdic_own v1 = wdic_read_back(header(1) + mrph + words);
  ASSERT_TRUE(v1);
  EXPECT_EQ(answers(v1.get()), expect);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Old/unknown version\n"));
  // A wrong type word is refused, not read on.
  rec.clear();
  std::string bad = v3;
  bad[0] = 1;
  EXPECT_FALSE(wdic_read_back(bad));
  EXPECT_TRUE(rec.saw(MV_ERROR));
  for (size_t n = 0; n < v3.size(); n += 1 + n / 32)
    EXPECT_FALSE(wdic_read_back(v3.substr(0, n))) << n;
  for (size_t i = 0; i < v3.size(); i += 7) {
    std::string x = v3;
    x[i] = static_cast<char>(x[i] ^ 0x42);
    if (wdic_own y = wdic_read_back(x)) answers(y.get());
  }
}

}  // namespace

namespace {

TEST(Wdic, ExpandsAWordAutomatonKeepingItsStates) {
  wdic_own d = make_wdic("", false);
  alph_o* a = d->mrph_dic->alphabet;
  alph_o* bands[2] = {a, init_alph_o_from_type(ALPH_TAG_INT)};
  fso_own in(new_fso_of_alphabets(2, bands, 1));
  fso_own out(new_fso_like(in.get(), 1));
  fso_own work(new_fso_like(in.get(), 1));
  // 0 -dogs-> 1 -run-> 2 (final), 0 -Paris-> 2.
  for (int i = 0; i < 3; ++i) FSO_addState(in.get());
  const uint32_t arcs[][3] = {{0, find_or_add_alph_o(a, "dogs"), 1},
                              {1, find_or_add_alph_o(a, "run"), 2},
                              {0, find_or_add_alph_o(a, "Paris"), 2}};
  for (const auto& x : arcs) {
    const uint32_t labels[2] = {x[1], 7};
    FSO_addTrans(in.get(), x[0], labels, x[2]);
  }
  FSO_setStateType(in.get(), 2, 5);
  mdic_context* c = new_mdic_context();
  ASSERT_EQ(expand_fso_buff_wdic(out.get(), in.get(), d.get(), c, work.get()), 1);
  // The input's states keep their numbers; each arc becomes a separator arc
  // (with the arc's band-1 label) and the word's analysis (word() below);
  // new states follow in the order the arcs are met.
  EXPECT_EQ(vizev_testing::dump_fso(out.get(), a),
            "0: <W>/7->3 <W>/7->5 | 1: <W>/7->7 | 2*: | 3: N/0->4 | 4: dog/0->1 | "
            "5: PN/0->6 | 6: Paris/0->2 | 7: UNK/0->8 | 8: run/0->2");
  EXPECT_EQ(word(d.get(), "dogs"), "0: N->1 | 1: dog->2 | 2*:");
  EXPECT_EQ(word(d.get(), "Paris"), "0: PN->1 | 1: Paris->2 | 2*:");
  free_mdic_context(c, 0);
}

// "from label to" arcs over a new string alphabet, the given states final.
FSOBJECT* analysis_fso(alph_o* a,
                       const std::vector<std::tuple<uint32_t, const char*, uint32_t>>& arcs,
                       const std::vector<uint32_t>& finals) {
  FSOBJECT* f = new_fso_of_alphabets(1, &a, 1);
  for (const auto& [from, label, to] : arcs) {
    while (FSO_nb_states(f) <= std::max(from, to)) FSO_addState(f);
    const uint32_t l = find_or_add_alph_o(a, label);
    FSO_addTrans(f, from, &l, to);
  }
  for (uint32_t q : finals) FSO_setStateType(f, q, 5);
  return f;
}

TEST(Wdic, PreparationKeepsTheLabelsThatEndWords) {
  alph_o* a = init_alph_o_from_type(ALPH_TAG_STRING_DIC);
  ++a->refcount;
  struct row {
    std::vector<std::tuple<uint32_t, const char*, uint32_t>> arcs;
    std::vector<uint32_t> finals;
    std::set<std::string> expect;
  } rows[] = {
      // Two words, each opened by "##": their last labels.
      {{{0, "##", 1}, {1, "Det", 2}, {2, "the", 3}, {3, "##", 4}, {4, "N", 5}, {5, "dog", 6}},
       {6},
       {"the dog "}},
      // Two analyses of the second word end alike.
      {{{0, "##", 1},
        {1, "run", 2},
        {2, "##", 3},
        {3, "N", 4},
        {3, "V", 5},
        {4, "x", 6},
        {5, "y", 6}},
       {6},
       {"run x ", "run y "}},
      // No "##": only the transitions into final states.
      {{{0, "a", 1}, {1, "b", 2}}, {2}, {"b "}},
  };
  for (const row& r : rows) {
    fso_own f(analysis_fso(a, r.arcs, r.finals));
    ASSERT_EQ(prepare_fso_wdic(f.get()), 1);
    EXPECT_EQ(vizev_testing::paths_of_fso(f.get(), epsilon_of_band_fso(f.get(), 0)), r.expect);
  }
  // Generated automata against their paths with the other labels left out.
  const uint32_t seed = 20261219;
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    fso_own f(vizev_testing::random_acyclic_fso(rng, a, {"##", "a", "b"}));
    const auto arcs = vizev_testing::arcs_of_fso(f.get());
    const uint32_t separator = find_alph_o(a, "##");
    auto ends_word = [&](const vizev_testing::fso_arc& x) {
      if (FSO_stateType(f.get(), x.to) != 0) return true;
      for (const auto& y : arcs)
        if (y.from == x.to && y.label == separator) return true;
      return false;
    };
    const std::set<std::string> expected =
        vizev_testing::paths_of_fso(f.get(), UINT32_MAX, ends_word);
    ASSERT_EQ(prepare_fso_wdic(f.get()), 1);
    EXPECT_EQ(vizev_testing::paths_of_fso(f.get(), epsilon_of_band_fso(f.get(), 0)), expected);
  }
  release_alph_o(a, 0);
}

}  // namespace
