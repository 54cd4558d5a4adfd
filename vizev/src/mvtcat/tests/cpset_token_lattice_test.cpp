/*
 * Turns short texts into token lattices and checks the arcs and match records that result.
 * Building the lattice comes first, because the token tables are computed from its states and the
 * later steps read those tables. Pattern levels then match over the lattice, with level-0 matches
 * going back in as arcs that level 1 can cross. Classifier labels are added as arcs in the same
 * way, once from a hand-written span list and once from a dictionary run. A shared fixture holds
 * the alphabet, lattice, match list and contexts, and each test makes its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtcat/cpset/level_automaton.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_match.h"
#include "mvtkzo/sentence.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using cpset_fixture::fso_own;

// Arcs of a state as "label->target", sorted.
std::vector<std::string> arcs_of(FSOBJECT* f, uint32_t state) {
  // Decodes each label through the automaton's own alphabet and sorts the texts, so an expectation
  // does not depend on the order in which transitions are stored. State 0 of the lattice for
  // "paris" gives the single entry "##->1".
  std::vector<std::string> out;
  alph_o* a = f->getAlph(f, 0);
  d_string* name = new_d_string(8);
  fso_trans_buf* buf = f->getTransX(f);
  for (fso_trans_buf* t = f->firstTransX(f, buf, state); t != nullptr; t = f->nextTransX(f, t)) {
    clear_d_string(name);
    string_of_id_alph_o(a, name, f->labelX(f, t, 0));
    out.push_back(std::string(get_d_string(name)) + "->" + std::to_string(f->arrStateX(f, t)));
  }
  // The transition buffer is released after the walk because every t in the loop comes from it.
  f->freeTransX(f, buf);
  free_d_string(name);
  std::sort(out.begin(), out.end());
  return out;
}

// A run's objects: a lattice over its own string alphabet, a match list
// with the words-and-digits tokenizer, options and a work context.
struct run_fixture {
  alph_o* alphabet = new_string_alph_o(32);
  // Members are initialized in declaration order, so alphabet has to stay above this line, which
  // passes its address on.
  fso_own lattice{new_fso_of_alphabets(1, &alphabet, 1)};
  mcat_work* list = new_mcat_work();
  tokenizer_o* tokenizer = cpset_fixture::words_and_digits();
  tx_context* ctx = new_tx_context();
  ling_work_context* work = new_ling_work_context();
  tx_data* data = new_tx_data();
  run_fixture() {
    // The count is raised before the list gets the pointer, as the fixture keeps using the
    // tokenizer too. The destructor frees the list first and the tokenizer last, so the list does
    // not outlive it.
    ref_take(tokenizer->refcount);
    list->tokenizer = tokenizer;
  }
  ~run_fixture() {
    free_tx_data(data, 0);
    free_ling_work_context(work, 0);
    free_tx_context(ctx, ctx->owner);
    free_mcat_work(list, 0);
    free_tokenizer_o(tokenizer, 0);
  }
  // A label not yet in the alphabet is added. Patterns and lattice share this alphabet, so equal
  // texts get equal numbers and can match.
  uint32_t id(const char* label) { return find_or_add_alph_o(alphabet, label); }
};

// Each token takes two arcs, the separator "##" and then its text, so n tokens need 2n + 1 states:
// 3 here, and 7 for three tokens.
TEST(CpsetTokenLattice, OneTokenLattice) {
  run_fixture fx;
  ASSERT_EQ(
      build_token_lattice_tx(fx.lattice.get(), fx.list, "paris", fx.data, fx.ctx, fx.work, nullptr),
      1u);
  FSOBJECT* l = fx.lattice.get();
  ASSERT_EQ(l->nb_states, 3u);
  EXPECT_EQ(arcs_of(l, 0), std::vector<std::string>{"##->1"});
  EXPECT_EQ(arcs_of(l, 1), std::vector<std::string>{"paris->2"});
  // The end state carries type 5, while the state between separator and word stays at 0.
  EXPECT_EQ(l->stateType(l, 2), 5u);
  EXPECT_EQ(l->stateType(l, 1), 0u);
  ASSERT_EQ(token_count_sentence(fx.list->sentence_), 1u);
  EXPECT_STREQ(token_text_sentence(fx.list->sentence_, 0), "paris");
  // The end character is inclusive: "paris" covers characters 0 to 4.
  EXPECT_EQ(token_char_end_sentence(fx.list->sentence_, 0), 4u);
}

// Patterns: 0 City (level 0), 1 Trip (level 1, over "!City"), 2 Year
// (NORMALIZER, level 0), 3 Word (level 0, a lone word after its separator).
struct levels_fixture : run_fixture {
  cpset_fixture::fixture numbers;
  // Appends a chain of new states from state 0, one per label, and gives the last one the type.
  // State 0 must already exist.
  void add_word_path(FSOBJECT* f, const std::vector<const char*>& labels, uint32_t type) {
    uint32_t state = 0;
    for (const char* label : labels) {
      // The count before addState is the number the new state will get.
      const uint32_t next = f->nb_states;
      f->addState(f);
      uint32_t ids[2] = {id(label), 0};
      f->addTrans(f, state, ids, next);
      state = next;
    }
    f->setStateType(f, state, type);
  }
  levels_fixture() {
    tx_data* d = data;
    d->nb_patterns = 4;
    d->nb_levels = 2;
    // Four entries of 4 bytes, one per pattern; pattern_symbols below has the same size.
    d->pattern_types = static_cast<int32_t*>(mem_calloc(16));
    d->pattern_types[0] = d->pattern_types[1] = TX_PATTERN_GRAMMAR;
    d->pattern_types[2] = TX_PATTERN_NORMALIZER;
    d->pattern_types[3] = TX_PATTERN_GRAMMAR;
    d->pattern_symbols = static_cast<uint32_t*>(mem_calloc(16));
    d->pattern_symbols[0] = id("!City");
    d->pattern_symbols[1] = id("!Trip");
    d->pattern_symbols[2] = id("!Year");
    d->pattern_symbols[3] = id("!Word");
    // The array is zeroed, so patterns other than 2 have a null normalizer.
    d->normalizers = static_cast<normalizer**>(mem_calloc(4 * sizeof(normalizer*)));
    d->normalizers[2] =
        new_normalizer(numbers.matcher.get(), numbers.transducer.get(), numbers.tokenizer, 1);
    ref_take(d->normalizers[2]->refcount);
    d->level_fsos = static_cast<FSOBJECT**>(mem_calloc(2 * sizeof(FSOBJECT*)));
    d->level_set_offset_counts = static_cast<uint32_t*>(mem_calloc(8));
    d->level_set_pattern_counts = static_cast<uint32_t*>(mem_calloc(8));
    d->level_set_offsets = static_cast<uint32_t**>(mem_calloc(2 * sizeof(uint32_t*)));
    d->level_set_patterns = static_cast<uint32_t**>(mem_calloc(2 * sizeof(uint32_t*)));
    // Level 0: City, Year, Word (local numbers 0, 1, 2); level 1: Trip.
    fso_own city(pattern({"##", "paris"})), year(pattern({"##", "twenty", "##", "five"}));
    // Word has no leading "##", so it can start only at a state after a separator. Trip uses
    // "!City" as a label, so it can match only once level 0 has put that arc on the lattice.
    fso_own word(pattern({"in"})), trip(pattern({"##", "to", "!City"}));
    // The second list maps an automaton's place in its level to its pattern number: Year is
    // automaton 1 of this level but pattern 2.
    add_level(0, {city.get(), year.get(), word.get()}, {0, 2, 3});
    add_level(1, {trip.get()}, {1});
  }
  FSOBJECT* pattern(const std::vector<const char*>& labels) {
    FSOBJECT* f = new_fso_of_alphabets(1, &alphabet, 1);
    // Creates the start state 0 from which add_word_path begins.
    f->addState(f);
    add_word_path(f, labels, 5);
    return f;
  }
  // The level automaton of the automata, its sets in pattern numbers.
  void add_level(uint32_t l, std::vector<FSOBJECT*> automata,
                 const std::vector<uint32_t>& pattern_of) {
    tx_data* d = data;
    d->level_fsos[l] = build_level_fso_tx_data(
        &d->level_set_patterns[l], &d->level_set_pattern_counts[l], &d->level_set_offsets[l],
        &d->level_set_offset_counts[l], automata.data(), static_cast<uint32_t>(automata.size()));
    ASSERT_NE(d->level_fsos[l], nullptr);
    ref_take(d->level_fsos[l]->refcount);
    // The builder numbers patterns by their place in automata, while the fixture's per-pattern
    // arrays are indexed by pattern number, so the sets are rewritten. MV_END entries are
    // terminators and must stay as they are, since they are no index into pattern_of.
    for (uint32_t k = 0; k < d->level_set_pattern_counts[l]; ++k)
      if (d->level_set_patterns[l][k] != MV_END)
        d->level_set_patterns[l][k] = pattern_of[d->level_set_patterns[l][k]];
  }
  using record = std::tuple<uint32_t, uint32_t, uint32_t, std::string>;
  // (first, last, pattern, analysis) of each record, sorted.
  std::vector<record> run(const char* text) {
    build_token_lattice_tx(lattice.get(), list, text, data, ctx, work, nullptr);
    d_int* state_token = new_d_int(16);
    d_int* token_states = new_d_int(16);
    // Has to follow the build and precede the matching, which uses state_token to turn lattice
    // states into token numbers.
    compute_state_tokens(state_token, token_states, lattice.get(), id("##"));
    d_int* matches = new_d_int(16);
    d_int* offsets = new_d_int(8);
    d_string* pool = new_d_string(16);
    uint32_t count = 0;
    match_grammar_levels_tx(matches, &count, pool, offsets, lattice.get(), list->sentence_,
                            state_token, data, ctx, work);
    std::vector<record> out;
    for (uint32_t i = 0; i < count; ++i) {
      // A record is five integers: first token, last token, pattern, 1, and the record's own
      // index. The analysis text is found separately, at offsets[i] in the pool.
      EXPECT_EQ(get_d_int(matches, 5 * i + 3), 1);
      EXPECT_EQ(get_d_int(matches, 5 * i + 4), static_cast<int32_t>(i));
      out.emplace_back(get_d_int(matches, 5 * i), get_d_int(matches, 5 * i + 1),
                       get_d_int(matches, 5 * i + 2), get_d_string(pool) + get_d_int(offsets, i));
    }
    std::sort(out.begin(), out.end());
    free_d_int(state_token);
    free_d_int(token_states);
    free_d_int(matches);
    free_d_int(offsets);
    free_d_string(pool);
    return out;
  }
};

TEST(CpsetTokenLattice, LevelsUseLowerMatchesAndNormalize) {
  levels_fixture fx;
  using v = std::vector<levels_fixture::record>;
  // State s has token number (s + 1) / 2, rounded down. City runs from state 2 to 4, numbers 1 and
  // 2, and its last token is 2 - 1 = 1. Year runs from 6 to 10, numbers 3 and 5, giving tokens 3
  // to 4. Word runs from 5 to 6, both numbered 3, so it is reported as 3 to 3.
  struct row {
    int analysis;
    v expected;
  };
  // "to paris in twenty five": City over "paris"; Trip over "to" and the
  // City arc; Year over "twenty five" normalized from "twenty five";
  // Word over "in" alone (its end state is inside its token: both tokens
  // are the start state's token number).
  const row rows[] = {
      {1, v{{0, 1, 1, ""}, {1, 1, 0, ""}, {3, 3, 3, ""}, {3, 4, 2, "25"}}},
      {0, v{{0, 1, 1, ""}, {1, 1, 0, ""}, {3, 3, 3, ""}, {3, 4, 2, ""}}},
  };
  for (const row& r : rows) {
    // The flag changes the analysis text alone: the spans and patterns are the same in both rows.
    fx.ctx->analysis = r.analysis;
    EXPECT_EQ(fx.run("to paris in twenty five"), r.expected) << r.analysis;
  }
  // Arcs for the level-0 matches, none for the last level's.
  FSOBJECT* l = fx.lattice.get();
  // The City arc leaves before the separator of "paris" and skips to state 4, so Trip's path "##",
  // "to", "!City" goes through states 0, 1, 2 and 4.
  EXPECT_EQ(arcs_of(l, 2), (std::vector<std::string>{"!City->4", "##->3"}));
  EXPECT_EQ(arcs_of(l, 0), (std::vector<std::string>{"##->1"}));
}

TEST(CpsetTokenLattice, StateTokensAndClassifierArcs) {
  run_fixture fx;
  build_token_lattice_tx(fx.lattice.get(), fx.list, "new york now", fx.data, fx.ctx, fx.work,
                         nullptr);
  d_int* state_token = new_d_int(16);
  d_int* token_states = new_d_int(16);
  // Three tokens give four token numbers, the last one standing for the end of the text.
  ASSERT_EQ(compute_state_tokens(state_token, token_states, fx.lattice.get(), fx.id("##")), 4u);
  const int32_t tokens[] = {0, 1, 1, 2, 2, 3, 3};
  for (uint32_t s = 0; s < 7; ++s) EXPECT_EQ(get_d_int(state_token, s), tokens[s]) << s;
  // Token k starts at state 2k, where its separator arc leaves. Entry 3 is the end state 6, and
  // MV_NONE closes the table.
  const int32_t starts[] = {0, 2, 4, 6, static_cast<int32_t>(MV_NONE)};
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(get_d_int(token_states, k), starts[k]) << k;
  // "new york" (tokens 0-1) is a City and a Place; "now" (2) a Time.
  d_int* spans = new_d_int(4);
  // Pairs of first and last token, both inclusive. An arc goes from the start of the first token
  // to the start of the token after the last: tokens 0-1 give states 0 to 4, and tokens 2-2 give 4
  // to 6.
  const int32_t raw[] = {0, 1, 2, 2};
  for (uint32_t i = 0; i < 4; ++i) set_d_int(spans, i, raw[i]);
  // One NUL-terminated list per span, with commas between the labels of a span.
  const char labels[] = "!City,!Place\0!Time";
  add_classifier_arcs(fx.lattice.get(), 2, spans, labels, token_states);
  EXPECT_EQ(arcs_of(fx.lattice.get(), 0),
            (std::vector<std::string>{"!City->4", "!Place->4", "##->1"}));
  EXPECT_EQ(arcs_of(fx.lattice.get(), 4), (std::vector<std::string>{"!Time->6", "##->5"}));
  free_d_int(spans);
  free_d_int(state_token);
  free_d_int(token_states);
}

// A semantic dictionary run over the joined tokens puts each label of each
// match on the lattice as add_classifier_arcs does.
TEST(CpsetTokenLattice, ClassifierRunIntoTheLattice) {
  run_fixture fx;
  build_token_lattice_tx(fx.lattice.get(), fx.list, "new york now", fx.data, fx.ctx, fx.work,
                         nullptr);
  d_int* state_token = new_d_int(16);
  d_int* token_states = new_d_int(16);
  ASSERT_EQ(compute_state_tokens(state_token, token_states, fx.lattice.get(), fx.id("##")), 4u);
  const std::string path = vizev_testing::temp_path("lattice_dictionary.txt");
  // A key joins its tokens with "/", the same separator that is passed to classify_into_lattice
  // below.
  ASSERT_TRUE(stream_bytes::write_file(path, "new/york,!City,!Place\nnow,!Time\n"));
  classifier* c = new_string_classifier(path.c_str(), ',', 1);
  // Removed before the check, so that a failed load leaves no file behind.
  std::remove(path.c_str());
  ASSERT_NE(c, nullptr);
  classify_into_lattice(fx.lattice.get(), "new/york/now", '/', c, 0, token_states, fx.work);
  EXPECT_EQ(arcs_of(fx.lattice.get(), 0),
            (std::vector<std::string>{"!City->4", "!Place->4", "##->1"}));
  EXPECT_EQ(arcs_of(fx.lattice.get(), 4), (std::vector<std::string>{"!Time->6", "##->5"}));
  // State 2 lies inside "new york", where no key starts, so it keeps its separator arc alone.
  EXPECT_EQ(arcs_of(fx.lattice.get(), 2), (std::vector<std::string>{"##->3"}));
  free_classifier(c, 0);
  free_d_int(state_token);
  free_d_int(token_states);
}

}  // namespace
