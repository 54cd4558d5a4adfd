#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"
#include "mvtcat/cpset/word_lattice_select.h"
#include "mvtcat/tx/tx_context.h"
#include "testing/recording_handler.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

struct spans_own {
  d_int* spans = new_d_int(8);
  d_int* priorities = new_d_int(8);
  uint32_t n = 0;
  // Spans as (first token, last token) inclusive, as the cases state them.
  spans_own(const std::vector<std::pair<int, int>>& tokens, const std::vector<int>& prio) {
    for (const auto& [first, last] : tokens) {
      set_d_int(spans, 2 * n, first);
      set_d_int(spans, 2 * n + 1, last + 1);
      if (n < prio.size()) set_d_int(priorities, n, prio[n]);
      ++n;
    }
  }
  ~spans_own() {
    free_d_int(spans);
    free_d_int(priorities);
  }
  std::vector<std::pair<int, int>> tokens() const {
    std::vector<std::pair<int, int>> out;
    for (uint32_t i = 0; i < n; ++i)
      out.emplace_back(get_d_int(spans, 2 * i), get_d_int(spans, 2 * i + 1) - 1);
    return out;
  }
};

using byte_vec = std::vector<uint8_t>;

TEST(CpsetWordLattice, LongestSpanSelection) {
  struct row {
    std::vector<std::pair<int, int>> spans;
    std::vector<int> priorities;  // empty: none
    byte_vec selected;
  };
  const row rows[] = {
      // The longest from its start and the earliest start for its end.
      {{{0, 3}, {1, 3}}, {}, {1, 0}},
      {{{1, 3}, {0, 3}}, {}, {0, 1}},
      // Disjoint spans are both kept; a shorter span from one start is not.
      {{{0, 1}, {2, 2}, {0, 0}}, {}, {1, 1, 0}},
      // Two equal spans: only the first.
      {{{0, 2}, {0, 2}}, {}, {1, 0}},
      // With priorities the longest spans of one start compete by priority.
      {{{0, 2}, {0, 2}}, {3, 8}, {0, 1}},
  };
  for (const row& r : rows) {
    spans_own s(r.spans, r.priorities);
    byte_vec got(s.n, 9);
    select_longest_spans_tx(got.data(), s.spans, r.priorities.empty() ? nullptr : s.priorities, s.n,
                            5);
    EXPECT_EQ(got, r.selected) << r.spans.size();
  }
}

TEST(CpsetWordLattice, ScoreSelection) {
  struct row {
    std::vector<std::pair<int, int>> spans;
    std::vector<int> priorities;
    byte_vec selected;
  };
  const row rows[] = {
      // A one-token classifier span (priority 10) scores 110, a two-token
      // grammar span with priority 5 scores 205: the grammar span wins.
      {{{0, 0}, {0, 1}}, {10, 5}, {0, 1}},
      // 205 against 205: the first of two equal spans from one token.
      {{{0, 1}, {0, 0}}, {5, 105}, {1, 0}},
      // 206 beats 205.
      {{{0, 1}, {0, 0}}, {5, 106}, {0, 1}},
      // Without priorities the longer span wins over both tokens.
      {{{0, 0}, {0, 1}, {1, 1}}, {}, {0, 1, 0}},
      // Disjoint spans are all kept.
      {{{0, 2}, {3, 3}, {4, 4}}, {}, {1, 1, 1}},
      // Equal spans from different tokens are both kept.
      {{{1, 2}, {2, 3}, {0, 0}}, {}, {1, 1, 1}},
      // (0, 2) = 300 loses token 1 to (1, 3) = 350, which loses token 3 to
      // (3, 3) = 600. (0, 2) touches no kept span at its ends, so it
      // competes again among such spans alone and is kept.
      {{{0, 2}, {1, 3}, {3, 3}}, {0, 50, 500}, {1, 0, 1}},
      // (0, 2) loses token 1 to the kept (1, 1) = 350: still lost.
      {{{0, 2}, {1, 1}}, {0, 250}, {0, 1}},
  };
  for (const row& r : rows) {
    spans_own s(r.spans, r.priorities);
    byte_vec got(s.n, 9);
    select_spans_by_score_tx(got.data(), s.spans, r.priorities.empty() ? nullptr : s.priorities,
                             s.n, 6, nullptr);
    EXPECT_EQ(got, r.selected) << r.spans.size() << " " << r.priorities.size();
  }
}

TEST(CpsetWordLattice, MergeByPattern) {
  tx_context ctx{};
  struct row {
    int merge_mode;
    std::vector<std::pair<int, int>> spans;  // two grammar spans, then one classifier span
    std::vector<int> patterns;
    byte_vec selected;
    std::vector<std::pair<int, int>> after;
  };
  const row rows[] = {
      // Overlapping spans of one pattern become one over tokens 0-4.
      {1, {{0, 2}, {1, 4}, {7, 7}}, {3, 3, 3}, {1, 0, 1}, {{0, 4}, {1, 4}, {7, 7}}},
      // Adjacent spans merge too: the first one's end token 3 is the
      // second one's first token.
      {1, {{0, 2}, {3, 4}, {6, 6}}, {3, 3, 4}, {1, 0, 1}, {{0, 4}, {3, 4}, {6, 6}}},
      // Another pattern does not merge.
      {1, {{0, 2}, {1, 4}, {2, 3}}, {3, 5, 3}, {1, 1, 0}, {{0, 3}, {1, 4}, {2, 3}}},
      // Without merge_mode every span is kept as it is.
      {0, {{0, 2}, {1, 4}, {2, 3}}, {3, 3, 3}, {1, 1, 1}, {{0, 2}, {1, 4}, {2, 3}}},
  };
  for (const row& r : rows) {
    ctx.merge_mode = r.merge_mode;
    spans_own s(r.spans, {});
    d_int* grammar = new_d_int(4);
    d_int* classifier = new_d_int(4);
    set_d_int(grammar, 0, r.patterns[0]);
    set_d_int(grammar, 1, r.patterns[1]);
    set_d_int(classifier, 0, r.patterns[2]);
    byte_vec got(3, 9);
    merge_spans_by_pattern_tx(got.data(), s.spans, 2, 1, grammar, classifier, &ctx, nullptr);
    EXPECT_EQ(got, r.selected);
    EXPECT_EQ(s.tokens(), r.after);
    free_d_int(grammar);
    free_d_int(classifier);
  }
}

TEST(CpsetWordLattice, SpanEntryOrder) {
  const uint32_t a[] = {1, 2, 5, 0}, b[] = {1, 2, 4, 1}, c[] = {1, 3, 9, 2}, d[] = {2, 0, 1, 3};
  EXPECT_LT(compare_spans_by_pattern(a, b), 0);  // longer first at one start
  EXPECT_LT(compare_spans_by_pattern(b, c), 0);
  EXPECT_LT(compare_spans_by_pattern(c, d), 0);
  EXPECT_EQ(compare_spans_by_pattern(a, a), 0);
}

TEST(CpsetWordLattice, ReduceMergesEquivalentStates) {
  using namespace fso_testkit;
  // 0 -a-> 1 -c-> 3, 0 -b-> 2 -c-> 3, 3 final; 4 -d-> 3 has another first
  // arc label and stays.
  spec sp;
  sp.states = 5;
  sp.arcs = {{0, {'a'}, 1}, {0, {'b'}, 2}, {1, {'c'}, 3},
             {2, {'c'}, 3}, {0, {'e'}, 4}, {4, {'d'}, 3}};
  sp.finals = {{3, 5}};
  fso_own in(build_at_l13(sp));
  fso_own out(new_at_l13_fso_with_capacity(8));
  reduce_lattice_tx(out.get(), in.get(), nullptr);
  ASSERT_EQ(out->nb_states, 5u);
  // The same words are accepted, and state 2 has no transitions left.
  for (const word& w : all_words({{'a'}, {'b'}, {'c'}, {'d'}, {'e'}}, 3))
    EXPECT_EQ(accepts(out.get(), w), accepts(in.get(), w)) << show(w);
  fso_trans_buf* buf = out->getTransX(out.get());
  EXPECT_EQ(out->firstTransX(out.get(), buf, 2), nullptr);
  EXPECT_NE(out->firstTransX(out.get(), buf, 4), nullptr);
  out->freeTransX(out.get(), buf);
  EXPECT_EQ(out->stateType(out.get(), 3), 5u);
}

TEST(CpsetWordLattice, PairArcsAreNotAvailable) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(add_pair_arcs_tx(), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  EXPECT_NE(rec.last().message.find("pos == 0\n"), std::string::npos);
}

}  // namespace
