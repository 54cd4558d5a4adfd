// Failure links and best-cost paths.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvdt/hash_lset.h"
#include "mvdt/int_fifo.h"
#include "mvdt/pair_lset.h"
#include "mvfs/fso_cost_path.h"
#include "mvfs/fso_fail_links.h"
#include "mvfs/fso_match.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

uint32_t L(char c) { return static_cast<uint8_t>(c); }

std::vector<uint32_t> failures(FSOBJECT* src, FSOBJECT* dest) {
  d_int_own table(new_d_int(4));
  const uint32_t n = fail_links_fso_buff(dest, table.get(), src, 0);
  std::vector<uint32_t> out;
  for (uint32_t s = 0; s < n; ++s) out.push_back(static_cast<uint32_t>(get_d_int(table.get(), s)));
  return out;
}

// A trie of the given words, each end final with its type.
spec trie(const std::vector<std::pair<std::string, uint32_t>>& words) {
  spec sp;
  std::map<std::pair<uint32_t, char>, uint32_t> next;
  for (const auto& [w, type] : words) {
    uint32_t s = 0;
    for (char c : w) {
      auto [it, fresh] = next.emplace(std::make_pair(s, c), sp.states);
      if (fresh) {
        sp.arcs.push_back({s, {L(c)}, sp.states});
        ++sp.states;
      }
      s = it->second;
    }
    if (type != 0) sp.finals[s] = type;
  }
  return sp;
}

TEST(FailLinks, SingleStringAbab) {
  fso_own src(build_at_l13(trie({{"abab", 5}}))), dest(new_at_l13_fso_with_capacity(8));
  EXPECT_EQ(failures(src.get(), dest.get()), (std::vector<uint32_t>{0, 0, 0, 1, 2}));
}

TEST(FailLinks, SheFallsBackToHeAndBecomesFinal) {
  // "she" ends in a state that is not final itself.
  fso_own src(build_at_l13(trie({{"he", 7}, {"she", 0}}))), dest(new_at_l13_fso_with_capacity(8));
  // States: 0, h=1, he=2, s=3, sh=4, she=5.
  EXPECT_EQ(failures(src.get(), dest.get()), (std::vector<uint32_t>{0, 0, 0, 0, 1, 2}));
  EXPECT_EQ(dest->stateType(dest.get(), 5), 7u);
  EXPECT_EQ(dest->stateType(dest.get(), 4), 0u);
}

TEST(FailLinks, StateWithTwoFailureTargetsIsSplit) {
  // 0 -a-> 1 -b-> 3, 0 -b-> 2, 0 -c-> 4 -d-> 3: state 3 falls back to 2 on
  // the first path and to 0 on the second.
  spec sp;
  sp.states = 5;
  sp.arcs = {
      {0, {L('a')}, 1}, {0, {L('b')}, 2}, {0, {L('c')}, 4}, {1, {L('b')}, 3}, {4, {L('d')}, 3}};
  sp.finals = {{2, 6}};
  fso_own src(build_at_l13(sp)), dest(new_at_l13_fso_with_capacity(8));
  EXPECT_EQ(failures(src.get(), dest.get()), (std::vector<uint32_t>{0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(dest->stateType(dest.get(), 3), 6u) << "its failure target 2 is final";
  EXPECT_EQ(dest->stateType(dest.get(), 5), 0u) << "the copy falls back to 0";
  fso_trans_buf* b = dest->getTransX(dest.get());
  EXPECT_EQ(dest->arrStateX(dest.get(), dest->firstTransX(dest.get(), b, 4)), 5u);
  dest->freeTransX(dest.get(), b);
}

TEST(FailLinks, DefaultTransitionsWalkTheFailureChain) {
  // The pattern "a" then any letter ('?' is the default symbol): 0 -a-> 1
  // -?-> 2 (final 5), and 0 -b-> 3. State 1 gains a and b transitions to
  // 2, whose failure targets (1 and 3) differ, and its ? transition falls
  // back to the start: state 2 is split twice.
  spec sp;
  sp.states = 4;
  sp.arcs = {{0, {L('a')}, 1}, {1, {L('?')}, 2}, {0, {L('b')}, 3}};
  sp.finals = {{2, 5}};
  fso_own src(build_at_l13(sp)), dest(new_at_l13_fso_with_capacity(8));
  fso_props* p = src->props(src.get());
  p->default_band = 0;
  p->defaults[0] = L('?');
  EXPECT_EQ(failures(src.get(), dest.get()), (std::vector<uint32_t>{0, 0, 1, 0, 3, 0}));
  std::map<uint32_t, uint32_t> from1;
  fso_trans_buf* b = dest->getTransX(dest.get());
  for (fso_trans_buf* t = dest->firstTransX(dest.get(), b, 1); t != nullptr;
       t = dest->nextTransX(dest.get(), t))
    from1[dest->labelX(dest.get(), t, 0)] = dest->arrStateX(dest.get(), t);
  dest->freeTransX(dest.get(), b);
  EXPECT_EQ(from1, (std::map<uint32_t, uint32_t>{{L('?'), 5}, {L('a'), 2}, {L('b'), 4}}));
  for (uint32_t s : {2u, 4u, 5u}) EXPECT_EQ(dest->stateType(dest.get(), s), 5u) << s;
}

// A random deterministic acyclic automaton over a, b, c: transitions go
// from a state to a later one, so many states are reached by several paths.
spec random_dag(std::mt19937& rng, uint32_t states) {
  spec sp;
  sp.states = states;
  for (uint32_t s = 0; s + 1 < states; ++s)
    for (char c : {'a', 'b', 'c'})
      if (rng() % 3 != 0)
        sp.arcs.push_back({s, {L(c)}, s + 1 + static_cast<uint32_t>(rng() % (states - 1 - s))});
  for (uint32_t s = 1; s < states; ++s)
    if (rng() % 3 == 0) sp.finals[s] = 5;
  return sp;
}

// The arrival of s on label a, or FSO_NONE.
uint32_t step(FSOBJECT* g, uint32_t s, uint32_t a) {
  fso_trans_buf* b = g->getTransX(g);
  uint32_t to = FSO_NONE;
  for (fso_trans_buf* t = g->firstTransX(g, b, s); t != nullptr; t = g->nextTransX(g, t))
    if (g->labelX(g, t, 0) == a) to = g->arrStateX(g, t);
  g->freeTransX(g, b);
  return to;
}

bool source_accepts(FSOBJECT* g, const std::string& w) {
  uint32_t s = 0;
  for (char c : w)
    if ((s = step(g, s, L(c))) == FSO_NONE) return false;
  return g->stateType(g, s) != 0;
}

TEST(FailLinks, SearchAutomatonFindsEverySuffixTheSourceAccepts) {
  // Reference: after each prefix of a text, the search automaton (walked
  // with its failure links) is in a final state exactly when some suffix of
  // that prefix is a word of the source.
  std::mt19937 rng(17);
  for (int round = 0; round < 40; ++round) {
    fso_own src(build_at_l13(random_dag(rng, 3 + static_cast<uint32_t>(rng() % 6)))),
        dest(new_at_l13_fso_with_capacity(8));
    const std::vector<uint32_t> fail = failures(src.get(), dest.get());
    for (int k = 0; k < 20; ++k) {
      std::string text;
      uint32_t s = 0;
      for (int i = 0; i < 12; ++i) {
        const char c = static_cast<char>('a' + rng() % 3);
        text += c;
        while (s != 0 && step(dest.get(), s, L(c)) == FSO_NONE) s = fail[s];
        const uint32_t to = step(dest.get(), s, L(c));
        s = to == FSO_NONE ? 0 : to;
        bool expect = false;
        for (size_t from = 0; from < text.size() && !expect; ++from)
          expect = source_accepts(src.get(), text.substr(from));
        ASSERT_EQ(dest->stateType(dest.get(), s) != 0, expect) << "round " << round << " " << text;
      }
    }
  }
}

TEST(FailLinks, SplitConstructionsWithReusedWorkDataMatchTheWholeOne) {
  // The plain and default constructions, called with work data the caller
  // keeps across calls, give the same automaton and table as
  // fail_links_fso_buff.
  std::mt19937 rng(5);
  d_int_own origin(new_d_int(1));
  d_ptr_own clones(new_d_ptr(1));
  plmr_own pool(new_plmr(64));
  int_fifo_own queue(new_int_fifo(nullptr));
  uint32_t labels[1], labels2[1];
  for (int round = 0; round < 60; ++round) {
    spec sp = random_dag(rng, 3 + static_cast<uint32_t>(rng() % 6));
    const bool with_default = round % 2 == 1;
    if (with_default)
      for (auto& a : sp.arcs)
        if (a.labels[0] == L('c')) a.labels[0] = L('?');
    fso_own src(build_at_l13(sp));
    if (with_default) {
      fso_props* p = src->props(src.get());
      p->default_band = 0;
      p->defaults[0] = L('?');
    }
    fso_own whole(new_at_l13_fso_with_capacity(8)), split(new_at_l13_fso_with_capacity(8));
    const std::vector<uint32_t> expect = failures(src.get(), whole.get());
    zero_d_ptr(clones.get());
    reset_plmr(pool.get());
    d_int_own table(new_d_int(4));
    auto* run = with_default ? fail_links_default_fso_buff : fail_links_plain_fso_buff;
    const uint32_t n = run(split.get(), table.get(), src.get(), 0, origin.get(), labels, labels2,
                           queue.get(), clones.get(), pool.get());
    ASSERT_EQ(n, expect.size());
    for (uint32_t s = 0; s < n; ++s) {
      EXPECT_EQ(static_cast<uint32_t>(get_d_int(table.get(), s)), expect[s]);
      EXPECT_EQ(split->stateType(split.get(), s), whole->stateType(whole.get(), s));
      for (char c : {'a', 'b', '?'})
        EXPECT_EQ(step(split.get(), s, L(c)), step(whole.get(), s, L(c))) << round << " " << s;
    }
  }
}

// ---- best paths ----

spec two_paths() {
  // 0 -x-> 1 -a-> 3 (final), 0 -x-> 2 -x-> 4 -a-> 3: counting x, the first
  // path costs 1 and the second 2.
  spec sp;
  sp.states = 5;
  sp.arcs = {
      {0, {L('x')}, 1}, {1, {L('a')}, 3}, {0, {L('x')}, 2}, {2, {L('x')}, 4}, {4, {L('a')}, 3}};
  sp.finals = {{3, 5}};
  return sp;
}

TEST(BestPath, CheapestPathsAreKept) {
  fso_own src(build_at_l13(two_paths()));
  EXPECT_EQ(best_path_cost_fso(src.get(), L('x'), 0), 1u);
  EXPECT_EQ(max_path_cost_fso(src.get(), L('x'), 0), 2u);
  fso_own best(best_paths_fso(src.get(), L('x'), 0));
  ASSERT_NE(best, nullptr);
  EXPECT_TRUE(accepts(best.get(), {{L('x')}, {L('a')}}));
  EXPECT_FALSE(accepts(best.get(), {{L('x')}, {L('x')}, {L('a')}}));
}

TEST(BestPath, WithoutTheCountedLabelEveryStateCostsZero) {
  fso_own src(build_at_l13(two_paths()));
  fso_own dest(new_at_l13_fso_with_capacity(8));
  d_int_own costs(new_d_int(8));
  hash_lset* pairs = new_hash_lset(8, 32);
  EXPECT_EQ(best_paths_fso_buff(dest.get(), src.get(), L('z'), 0, costs.get(), pairs), 0u);
  EXPECT_EQ(dest->nb_states, 5u) << "one result state per reachable source state";
  for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(get_d_int(costs.get(), s), 0);
  free_hash_lset(pairs);
}

TEST(BestPath, OneStateReachedAtTwoCostsBecomesTwoStates) {
  fso_own src(build_at_l13(two_paths()));
  fso_own dest(new_at_l13_fso_with_capacity(8));
  d_int_own costs(new_d_int(8));
  hash_lset* pairs = new_hash_lset(8, 32);
  uint32_t best = 0, largest = 0;
  // No pruning: state 3 is reached at costs 1 and 2.
  EXPECT_EQ(unfold_cost_fso_buff(dest.get(), costs.get(), src.get(), L('x'), 0, 0, pairs, FSO_NONE,
                                 &best, &largest),
            1u);
  EXPECT_EQ(largest, 2u);
  EXPECT_EQ(dest->nb_states, 6u);
  // Cost limit 0: no transition carrying x is followed.
  EXPECT_EQ(unfold_cost_fso_buff(dest.get(), costs.get(), src.get(), L('x'), 0, 0, pairs, 0, &best,
                                 &largest),
            FSO_NONE);
  EXPECT_EQ(dest->nb_states, 1u);
  free_hash_lset(pairs);
}

TEST(BestPath, CyclesWithoutAReachableFinalStateTerminate) {
  // 0 -x-> 1 -x-> 0 and a final state 2 that is never reached.
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {L('x')}, 1}, {1, {L('x')}, 0}};
  sp.finals = {{2, 5}};
  fso_own src(build_at_l13(sp));
  EXPECT_EQ(best_path_cost_fso(src.get(), L('x'), 0), FSO_NONE);
  EXPECT_EQ(max_path_cost_fso(src.get(), L('x'), 0), FSO_NONE) << "unbounded";
  fso_own best(best_paths_fso(src.get(), L('x'), 0));
  ASSERT_NE(best, nullptr);
  EXPECT_FALSE(accepts(best.get(), {{L('x')}, {L('x')}}));
}

// ---- matching from successive starts, restriction to items ----

TEST(MatchFromStates, FirstStartWithAFinalPair) {
  spec text;
  text.states = 5;
  text.arcs = {{0, {L('x')}, 1}, {1, {L('a')}, 2}, {2, {L('b')}, 3}, {3, {L('y')}, 4}};
  spec pat;
  pat.states = 3;
  pat.arcs = {{0, {L('a')}, 1}, {1, {L('b')}, 2}};
  pat.finals = {{2, 7}};
  fso_own src(build_at_l13(text)), pattern(build_at_l13(pat)),
      dest(new_at_l13_fso_with_capacity(8));
  d_int_own starts(new_d_int(4)), types(new_d_int(4)), states(new_d_int(4));
  pair_lset* pairs = new_pair_lset(8);
  EXPECT_EQ(match_fso_from_states(starts.get(), types.get(), states.get(), dest.get(), src.get(), 0,
                                  pattern.get(), pairs),
            1u);
  EXPECT_EQ(get_d_int(starts.get(), 0), 1) << "start state 1";
  EXPECT_EQ(get_d_int(starts.get(), 1), 3) << "ends in text state 3";
  EXPECT_EQ(get_d_int(types.get(), 0), 7);
  EXPECT_EQ(dest->stateType(dest.get(), static_cast<uint32_t>(get_d_int(states.get(), 0))), 5u);
  EXPECT_EQ(match_fso_from_states(starts.get(), types.get(), states.get(), dest.get(), src.get(), 2,
                                  pattern.get(), pairs),
            0u);
  free_pair_lset(pairs);
}

TEST(RestrictToItems, PathsUsingEveryItemOnce) {
  // 0 -a-> 1 -b-> 2 -c-> 3 (final 5), 0 -c-> 4 -a-> 3, 0 -a-> 5 -a-> 3.
  spec sp;
  sp.states = 6;
  sp.arcs = {{0, {L('a')}, 1}, {1, {L('b')}, 2}, {2, {L('c')}, 3}, {0, {L('c')}, 4},
             {4, {L('a')}, 3}, {0, {L('a')}, 5}, {5, {L('a')}, 3}};
  sp.finals = {{3, 5}};
  fso_own src(build_at_l13(sp));
  const uint32_t items[] = {L('a'), L('c')};
  const auto words = [] {
    std::vector<std::vector<uint32_t>> steps{{L('a')}, {L('b')}, {L('c')}};
    return all_words(steps, 3);
  }();
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    fso_own r(restrict_to_items_fso(src.get(), items, mode, 2));
    ASSERT_NE(r, nullptr);
    for (const word& w : words) {
      // Reference: accepted by the source, a and c once each, other labels
      // only in mode 2.
      uint32_t na = 0, nc = 0, other = 0;
      for (const auto& step : w) {
        na += step[0] == L('a');
        nc += step[0] == L('c');
        other += step[0] != L('a') && step[0] != L('c');
      }
      const bool want = accepts(src.get(), w) && na == 1 && nc == 1 && (mode == 2 || other == 0);
      EXPECT_EQ(accepts(r.get(), w), want) << show(w);
    }
  }
}

}  // namespace
