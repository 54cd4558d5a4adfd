#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_det.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvtag/hntagger.h"
#include "mvtag/hntagger_lexical.h"
#include "mvtcat/cpset/tagger_concepts.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// "the big dog saw a cat": tags DT 1, JJ 2, NN 3, VB 4; word symbols 20 +
// the word's number in the symbol table.
constexpr uint32_t DT = 1, JJ = 2, NN = 3, VB = 4, SAW = 23, UNIT = 30;
const char* const kWords[] = {"the", "big", "dog", "saw", "a", "cat"};
const uint32_t kTags[] = {DT, JJ, NN, VB, DT, NN};

// A matcher of the symbol sequences (each a rule).
fpat* rules_of(const std::vector<std::vector<uint32_t>>& rules) {
  using namespace fso_testkit;
  spec sp;
  sp.states = 1;
  for (const auto& rule : rules) {
    uint32_t from = 0;
    for (size_t i = 0; i < rule.size(); ++i) {
      const uint32_t to = sp.states++;
      sp.arcs.push_back({from, {rule[i]}, to});
      from = to;
    }
    sp.finals[from] = 1;
  }
  fso_own f(build_at_l13(sp));
  fso_own d(det_fso(nullptr, f.get(), 0));
  return new_fpat_from_fso(d.get());
}

struct sentence_fixture {
  tagger_state state;
  tagging_chart chart;
  explicit sentence_fixture(uint32_t n) {
    state.count = n;
    chart.words = n;
    chart.framed = "/";
    uint32_t offset = 0;
    for (uint32_t w = 0; w < n; ++w) {
      const std::string word = kWords[w];
      state.tag_ids.push_back(kTags[w]);
      state.offsets.push_back(offset);
      state.offsets.push_back(offset + static_cast<uint32_t>(word.size()) - 1);
      chart.offsets.push_back(offset);
      chart.offsets.push_back(offset + static_cast<uint32_t>(word.size()) - 1);
      chart.word_symbol.push_back(20 + w);
      chart.word_of_pos.push_back(w);  // the "/" before the word
      for (size_t k = 0; k < word.size(); ++k) chart.word_of_pos.push_back(w);
      chart.framed += word + "/";
      offset += static_cast<uint32_t>(word.size()) + 1;
    }
    chart.word_of_pos.push_back(n == 0 ? 0 : n - 1);
    chart.concepts_starting.resize(n + 1);
    chart.concepts_ending.resize(n + 1);
  }
  void add_unit(uint32_t symbol, uint32_t first, uint32_t last) {
    const uint32_t u = chart.concept_count++;
    chart.concept_value.push_back(symbol);
    chart.concept_first.push_back(first);
    chart.concept_last.push_back(last);
    chart.concepts_starting[first].push_back(u);
    chart.concepts_ending[last].push_back(u);
  }
  std::vector<std::pair<uint32_t, uint32_t>> kept() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t s = 0; s < state.span_count; ++s)
      out.emplace_back(state.span_tokens[2 * s], state.span_tokens[2 * s + 1]);
    return out;
  }
};

TEST(CpsetTaggerConcepts, RuleSpansOnePerStartingWord) {
  using spans = std::vector<std::pair<uint32_t, uint32_t>>;
  struct row {
    const char* what;
    uint32_t words;
    std::vector<std::vector<uint32_t>> rules;
    bool unit;           // "big dog" as one unit symbol
    const char* second;  // second matcher over the joined words, or null
    spans expected;
  };
  const row rows[] = {
      {"no word", 0, {{DT, JJ, NN}}, false, nullptr, {}},
      // DT JJ NN from word 0 and JJ NN from word 1 end at word 2: one
      // result, from the earlier start.
      {"shared end", 6, {{DT, JJ, NN}, {JJ, NN}, {DT, NN}}, false, nullptr, {{0, 2}, {4, 5}}},
      // (3, 4) and (3, 5) start at word 3: the one added last is kept.
      {"same start", 6, {{DT, JJ, NN}, {SAW, DT}, {VB, DT, NN}}, false, nullptr, {{0, 2}, {3, 5}}},
      // A word symbol and a tag symbol mixed in one rule.
      {"word symbol", 6, {{SAW, DT, NN}}, false, nullptr, {{3, 5}}},
      // The unit steps over "big dog" forward and backward: (0, 3) is kept,
      // and (1, 2) and (2, 4), which start inside it, are not.
      {"unit", 6, {{DT, UNIT, VB}, {JJ, NN}, {NN, VB, DT}}, true, nullptr, {{0, 3}}},
      // The second matcher's span from word 0 is added later and wins; kept
      // spans keep their order of addition.
      {"second matcher", 6, {{DT, JJ, NN}, {DT, NN}}, false, "the/big", {{4, 5}, {0, 1}}},
      {"no rule matches", 6, {{VB, VB}}, false, nullptr, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    sentence_fixture fx(r.words);
    if (r.unit) fx.add_unit(UNIT, 1, 2);
    hntagger_concept rules;
    rules.main = rules_of(r.rules);
    ASSERT_NE(rules.main, nullptr);
    if (r.second != nullptr) rules.second = new_fpat_from_string(r.second);
    hntagger tagger;
    tagger.concepts = &rules;
    tagging_context* context = new_tagging_context();
    // A span left from an earlier text is forgotten.
    fx.state.span_count = 0;
    const uint32_t kept = match_concept_rules_htagger(&fx.state, &fx.chart, &tagger, context);
    EXPECT_EQ(kept, r.expected.size());
    EXPECT_EQ(fx.kept(), r.expected);
    free_tagging_context(context, 0);
    free_fpat(rules.main, 0);
    free_fpat(rules.second, 0);
  }
}

TEST(CpsetTaggerConcepts, WithoutRulesNothingIsAdded) {
  sentence_fixture fx(6);
  hntagger tagger;
  tagging_context* context = new_tagging_context();
  EXPECT_EQ(match_concept_rules_htagger(&fx.state, &fx.chart, &tagger, context), 0u);
  fx.add_unit(UNIT, 1, 2);
  EXPECT_EQ(clear_units_htagger(&fx.state, &fx.chart, &tagger, context), 0);
  EXPECT_EQ(fx.chart.concept_count, 0u);
  EXPECT_TRUE(fx.chart.concepts_starting[1].empty());
  EXPECT_TRUE(fx.chart.concepts_ending[2].empty());
  free_tagging_context(context, 0);
}

}  // namespace
