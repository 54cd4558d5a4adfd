// Sequence filters and lattice matching, checked against brute force: every
// word up to a length for the filter, every pair of paths for the matcher.
#include "mvfs/fso_sequence_filter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using namespace fso_testkit;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// Number of accepting paths of f that spell w, per final type.
std::map<uint32_t, uint64_t> filter_paths(FSOBJECT* f, const word& w) {
  // Counts of paths per state, starting with the one empty path at state 0. Counting paths instead
  // of collecting states shows a path that the filter dropped or doubled.
  std::map<uint32_t, uint64_t> cur{{0, 1}};
  if (f->nb_states == 0) return {};
  fso_trans_buf* b = f->getTransX(f);
  uint32_t label = 0;
  for (const auto& step : w) {
    std::map<uint32_t, uint64_t> next;
    for (auto [s, n] : cur)
      for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
        // labelsX writes one value per band, so f must have a single band here.
        f->labelsX(f, &label, t);
        // Arcs that meet in one state add up: 2 paths into s and two arcs of the label from s to t
        // give t 4 paths.
        if (label == step[0]) next[f->arrStateX(f, t)] += n;
      }
    cur = next;
  }
  f->freeTransX(f, b);
  std::map<uint32_t, uint64_t> out;
  // Ends are summed by final type because the filtered object numbers its states differently from
  // its source.
  for (auto [s, n] : cur)
    if (f->stateType(f, s) != 0) out[f->stateType(f, s)] += n;
  return out;
}

// Taking the earliest match of each label is enough. For c b a and the sequence b a, k goes 0, 1,
// 2 and the word passes; a b stops at k = 1. An empty sequence passes with every word.
bool has_subsequence(const word& w, const std::vector<uint32_t>& seq) {
  size_t k = 0;
  for (const auto& step : w)
    if (k < seq.size() && step[0] == seq[k]) ++k;
  return k == seq.size();
}

// Scratch objects for the functions under test. The tests do not empty them between calls, so each
// call has to cope with what the previous one left in them.
struct work {
  pair_lset* pairs = new_pair_lset(16);
  d_int* a = new_d_int(4);
  d_int* b = new_d_int(4);
  d_int* c = new_d_int(4);
  ~work() {
    free_pair_lset(pairs);
    free_d_int(a);
    free_d_int(b);
    free_d_int(c);
  }
};

// Compares path counts for every short word, before and after filtering. Random automata may have
// cycles and several arcs of one label, so one word can have many paths.
TEST(FilterSequenceFso, KeepsExactlyThePathsCarryingTheLabelsInOrder) {
  const std::vector<uint32_t> letters = {'a', 'b', 'c'};
  std::vector<std::vector<uint32_t>> steps;
  for (uint32_t l : letters) steps.push_back({l});
  // 1 + 3 + 9 + 27 + 81 + 243 = 364 words, the empty one included.
  const std::vector<word> words = all_words(steps, 5);
  const std::vector<std::vector<uint32_t>> sequences = {
      {}, {'a'}, {'b', 'a'}, {'a', 'a'}, {'c', 'b', 'a'}};
  const uint32_t seed = base_seed();
  std::mt19937 rng(seed);
  work w;
  for (int round = 0; round < 60; ++round) {
    // One generator runs through all rounds, so repeating a failing round takes the same seed and
    // the rounds before it.
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    fso_own m(build_test_kind(random_spec(rng, letters, false, {5, 7})));
    for (const auto& seq : sequences) {
      fso_own out(new_test_kind(1));
      filter_sequence_fso(out.get(), m.get(), seq.data(), static_cast<uint32_t>(seq.size()),
                          FSO_FILTER_SUBSEQUENCE, w.pairs, nullptr, w.a, nullptr);
      for (const word& x : words) {
        // The word a a holds the sequence a at two places, yet each source path must come out
        // once; a filter that also waited for the second a would double the count.
        const auto expected =
            has_subsequence(x, seq) ? filter_paths(m.get(), x) : std::map<uint32_t, uint64_t>{};
        ASSERT_EQ(filter_paths(out.get(), x), expected) << show(x) << " seq length " << seq.size();
      }
    }
  }
}

// Pins the numbering by pairs of source state and labels matched so far. From (0,0), a gives (1,0)
// and b gives (1,1); both then reach (2,1), which gets one number.
TEST(FilterSequenceFso, NumbersStatesInOrderOfDiscoveryAndRefusesOtherModes) {
  // 0 -a-> 1 -b-> 2 (final), 0 -b-> 1: filter "b".
  spec sp;
  sp.states = 3;
  sp.arcs = {{0, {'a'}, 1}, {0, {'b'}, 1}, {1, {'b'}, 2}};
  sp.finals = {{2, 5}};
  fso_own m(build_test_kind(sp));
  fso_own out(new_test_kind(1));
  work w;
  const uint32_t b = 'b';
  // (0,0) (1,0) (1,1) (2,1) (2,1) ... : states (0,0)=0, (1,0)=1, (1,1)=2,
  // (2,1)=3.
  EXPECT_EQ(filter_sequence_fso(out.get(), m.get(), &b, 1, FSO_FILTER_SUBSEQUENCE, w.pairs, nullptr,
                                w.a, nullptr),
            4u);
  // State 3 is the pair (2,1): source state 2 is final with type 5 and the sequence is complete.
  EXPECT_EQ(out->stateType(out.get(), 3), 5u);
  EXPECT_EQ(out->stateType(out.get(), 1), 0u);
  vizev_testing::recording_handler h;
  EXPECT_EQ(filter_sequence_fso(out.get(), m.get(), &b, 1, 1, w.pairs, nullptr, w.a, nullptr), 0u);
  EXPECT_TRUE(h.saw(MV_ERROR, "filter_sequence_fso: unknown mode 1\n"));
  // The first call left four states here, so zero shows that a refusal also empties the result.
  EXPECT_EQ(out->nb_states, 0u);
}

// Reference matcher: every pair of a lattice path from s and a grammar path
// read along it (default arcs where the grammar state has no arc of the
// label), by depth-first search over the acyclic lattice.
struct ref_match {
  // A set, because several paths to the same pair of end states make one match.
  std::set<std::tuple<uint32_t, uint32_t>> ends;  // (lattice end, grammar state)
};
// Recursion ends because each lattice arc leads to a higher state, even when the grammar has
// cycles.
void walk(FSOBJECT* l, FSOBJECT* g, uint32_t x, uint32_t q, uint32_t any, int depth, ref_match* r) {
  // At depth 0 nothing has been read, so a final grammar start is not a match.
  if (depth > 0 && g->stateType(g, q) != 0) r->ends.insert({x, q});
  fso_trans_buf* lb = l->getTransX(l);
  fso_trans_buf* gb = g->getTransX(g);
  std::vector<std::pair<uint32_t, uint32_t>> larcs, garcs;
  uint32_t label = 0;
  for (fso_trans_buf* t = l->firstTransX(l, lb, x); t != nullptr; t = l->nextTransX(l, t)) {
    l->labelsX(l, &label, t);
    larcs.push_back({label, l->arrStateX(l, t)});
  }
  for (fso_trans_buf* t = g->firstTransX(g, gb, q); t != nullptr; t = g->nextTransX(g, t)) {
    g->labelsX(g, &label, t);
    garcs.push_back({label, g->arrStateX(g, t)});
  }
  l->freeTransX(l, lb);
  g->freeTransX(g, gb);
  for (auto [a, y] : larcs) {
    // The choice is made per lattice label. With grammar arcs b and z, where z is the default, a
    // lattice b follows b alone and a lattice d follows z. Passing MV_NONE as any turns defaults
    // off, since no arc carries it.
    bool exact = false;
    for (auto [c, z] : garcs) exact = exact || c == a;
    for (auto [c, z] : garcs)
      if (c == (exact ? a : any)) walk(l, g, y, z, any, depth + 1, r);
  }
}

TEST(MatchFromStateFso, FindsTheFirstStartWithMatchesAndEveryMatchEnd) {
  const uint32_t seed = base_seed();
  std::mt19937 rng(seed);
  const uint32_t kAny = 'z';
  work w;
  uint32_t with_matches = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    // A lattice: arcs from i to a later state over a, b, c, d.
    spec ls;
    ls.states = 2 + rng() % 5;
    for (uint32_t i = 0; i + 1 < ls.states; ++i) {
      ls.arcs.push_back({i, {static_cast<uint32_t>('a' + rng() % 4)}, i + 1});
      // The loop bound keeps the divisor at 1 or more, and the target stays below ls.states: with
      // 4 states and i = 1 it is 2 or 3.
      if (rng() % 2)
        ls.arcs.push_back({i,
                           {static_cast<uint32_t>('a' + rng() % 4)},
                           i + 1 + static_cast<uint32_t>(rng() % (ls.states - i - 1))});
    }
    ls.finals = {{ls.states - 1, 5}};
    fso_own lattice(build_test_kind(ls));
    const bool with_default = rng() % 2 == 0;
    // The default symbol is read from the lattice's props, not the grammar's. Without it, z arcs
    // of the grammar match nothing, as the lattice has labels a to d.
    if (with_default) lattice->props(lattice.get())->defaults[0] = kAny;
    // A grammar over a, b, c and the default symbol (d only by default).
    spec gs = random_spec(rng, {'a', 'b', 'c', kAny}, false, {3, 4});
    // One arc from the start to a final state, so that many cases match.
    const uint32_t to = static_cast<uint32_t>(rng() % gs.states);
    gs.arcs.push_back({0, {rng() % 2 ? kAny : static_cast<uint32_t>('a' + rng() % 3)}, to});
    // Replaces the type random_spec may have drawn for this state, which can also be the start
    // itself.
    gs.finals[to] = 4;
    fso_own grammar(build_test_kind(gs));
    const uint32_t first = rng() % ls.states;
    fso_own product(new_test_kind(1));
    const uint32_t n = match_from_state_fso(w.a, w.b, w.c, product.get(), lattice.get(), first,
                                            grammar.get(), w.pairs);
    uint32_t s = first;
    ref_match expected;
    // Moves the start up until one has a match; if none has, ends stays empty and n must be 0.
    for (; s < ls.states; ++s) {
      expected.ends.clear();
      walk(lattice.get(), grammar.get(), s, 0, with_default ? kAny : MV_NONE, 0, &expected);
      if (!expected.ends.empty()) break;
    }
    ASSERT_EQ(n, expected.ends.size());
    // Grammar states are not reported, so matches are compared by lattice end and type. Two
    // grammar states of one type give equal pairs, which a plain set would merge.
    std::multiset<std::pair<uint32_t, uint32_t>> got, want;
    for (auto [x, q] : expected.ends) want.insert({x, grammar->stateType(grammar.get(), q)});
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(static_cast<uint32_t>(get_d_int(w.a, 2 * i)), s);
      got.insert({static_cast<uint32_t>(get_d_int(w.a, 2 * i + 1)),
                  static_cast<uint32_t>(get_d_int(w.b, i))});
      // Match i has its start and end at 2i and 2i+1 of w.a, its grammar type in w.b and its
      // product state in w.c. That state has type 5 whichever grammar type, 3 or 4, was matched.
      EXPECT_EQ(product->stateType(product.get(), static_cast<uint32_t>(get_d_int(w.c, i))), 5u);
    }
    EXPECT_EQ(got, want);
    with_matches += n > 0 ? 1 : 0;
    if (n == 0) {
      EXPECT_EQ(product->nb_states, 0u);
    }
  }
  EXPECT_GT(with_matches, 40u) << "the generated cases exercise matches";
}

// The grammar start is final with type 9, but the single match expected is the one of type 7 that
// reads both lattice arcs.
TEST(MatchFromStateFso, ProductCarriesTheLatticeLabelsAndSkipsEmptyMatches) {
  // Lattice 0 -x-> 1 -b-> 2; grammar 0 (final) -?-> 1 -b-> 2 (final 7).
  spec ls, gs;
  ls.states = 3;
  ls.arcs = {{0, {'x'}, 1}, {1, {'b'}, 2}};
  gs.states = 3;
  gs.arcs = {{0, {'?'}, 1}, {1, {'b'}, 2}};
  gs.finals = {{0, 9}, {2, 7}};
  fso_own lattice(build_test_kind(ls)), grammar(build_test_kind(gs));
  lattice->props(lattice.get())->defaults[0] = '?';
  fso_own product(new_test_kind(1));
  work w;
  ASSERT_EQ(
      match_from_state_fso(w.a, w.b, w.c, product.get(), lattice.get(), 0, grammar.get(), w.pairs),
      1u);
  EXPECT_EQ(get_d_int(w.a, 0), 0);
  EXPECT_EQ(get_d_int(w.a, 1), 2);
  EXPECT_EQ(get_d_int(w.b, 0), 7);
  EXPECT_EQ(product->stateType(product.get(), 0), 0u) << "the start is no match";
  // The product must spell x, the label read in the lattice, and not the ? of the grammar arc that
  // let it through.
  EXPECT_TRUE(accepts(product.get(), {{'x'}, {'b'}}));
}

}  // namespace
