// Matching over a text automaton: one path behaves like the string matcher;
// random lattices agree with a brute-force enumeration of their paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/tests/fpat_test_util.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"

namespace {

using span = std::pair<int, int>;

using fpat_testing::from_list;
using fpat_testing::random_patterns;
uint32_t test_seed() { return fpat_testing::test_seed_or(1618); }

// States are numbered from 0 in the order they are added; label is one byte value.
struct edge {
  uint32_t from, label, to;
};

// Builds an automaton with the states 0 to states - 1 and the given edges. The states are added
// first because the edges name them by number. The caller frees the result with free_fso.
FSOBJECT* lattice(uint32_t states, const std::vector<edge>& edges) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(states + 2);
  auto* a = static_cast<AT_L13*>(f->underlying);
  for (uint32_t i = 0; i < states; ++i) add_state_atl13(a);
  for (const edge& e : edges) add_trans_atl13(a, e.from, e.label, e.to);
  // States and edges went straight into the underlying automaton, so the counts of the wrapper are
  // set by hand.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

// Gives the matches as (start state, end state) pairs in the order the matcher reports them; pos
// holds them flat, start at 2 * i and end at 2 * i + 1.
std::vector<span> run(const fpat* p, FSOBJECT* text, bool folded = false) {
  d_int* pos = new_d_int(4);
  int n = folded ? match_alternatives_folded_fpat(pos, nullptr, text, p, nullptr)
                 : match_alternatives_fpat(pos, nullptr, text, p, nullptr);
  std::vector<span> out;
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
    out.emplace_back(get_d_int(pos, 2 * i), get_d_int(pos, 2 * i + 1));
  free_d_int(pos);
  return out;
}

TEST(FpatAlternatives, OnePathIsTheStringMatcherOverStates) {
  std::mt19937 rng(test_seed());
  for (int round = 0; round < 100; ++round) {
    const std::vector<std::string> pats = random_patterns(&rng, 4, 3, "ab");
    fpat* p = from_list(pats);
    std::string text;
    // The length is drawn once, 0 to 14. An empty text becomes one state without edges.
    for (size_t i = 0, n = rng() % 15; i < n; ++i) text.push_back("ab"[rng() % 2]);
    std::vector<edge> edges;
    for (uint32_t i = 0; i < text.size(); ++i)
      edges.push_back({i, static_cast<unsigned char>(text[i]), i + 1});
    FSOBJECT* f = lattice(static_cast<uint32_t>(text.size()) + 1, edges);
    d_int* pos = new_d_int(4);
    d_int* ty = new_d_int(4);
    const int n = match_fpat(pos, nullptr, ty, text.c_str(), p, 0);
    std::vector<span> want;
    // The string matcher gives the index of the last matched byte, the lattice the state after it,
    // hence the + 1: "ab" found at the start of a text is (0, 1) there and (0, 2) here.
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
      want.emplace_back(get_d_int(pos, 2 * i), get_d_int(pos, 2 * i + 1) + 1);
    EXPECT_EQ(run(p, f), want) << "round " << round << " text " << text;
    free_d_int(pos);
    free_d_int(ty);
    free_fso(f);
    free_fpat(p, 0);
  }
}

TEST(FpatAlternatives, RandomLatticesAgreeWithEveryPath) {
  // Kept in a variable so that a failure can print it and the run can be repeated.
  const uint32_t seed = test_seed();
  std::mt19937 rng(seed);
  for (int round = 0; round < 150; ++round) {
    const std::vector<std::string> pats = random_patterns(&rng, 3, 3, "abc");
    // A lattice: every state reached from a lower one, edges go forwards.
    const uint32_t states = 2 + rng() % 7;
    std::vector<edge> edges;
    // Each state but 0 gets one or two incoming edges from lower states, so there is no cycle and
    // the walk below ends. The second edge may repeat the first.
    for (uint32_t s = 1; s < states; ++s) {
      edges.push_back(
          {static_cast<uint32_t>(rng() % s), static_cast<uint32_t>("abc"[rng() % 3]), s});
      if (rng() % 2)
        edges.push_back(
            {static_cast<uint32_t>(rng() % s), static_cast<uint32_t>("abc"[rng() % 3]), s});
    }
    FSOBJECT* f = lattice(states, edges);
    fpat* p = from_list(pats);
    // Every labelled path x0 -> x spelling a pattern.
    std::set<span> want;
    std::function<void(uint32_t, uint32_t, std::string)> walk = [&](uint32_t x0, uint32_t x,
                                                                    std::string spelled) {
      // The spelling is looked up before the length is tested, so strings of three labels still
      // count. The depth of three has to cover the longest pattern.
      if (std::find(pats.begin(), pats.end(), spelled) != pats.end())
        want.emplace(static_cast<int>(x0), static_cast<int>(x));
      if (spelled.size() >= 3) return;
      for (const edge& e : edges)
        if (e.from == x) walk(x0, e.to, spelled + static_cast<char>(e.label));
    };
    for (uint32_t x0 = 0; x0 < states; ++x0) walk(x0, x0, "");
    const std::vector<span> got = run(p, f);
    std::string desc;
    for (const auto& pp : pats) desc += pp + " ";
    // An edge prints as "0a1": from state 0 by 'a' to state 1.
    for (const edge& e : edges)
      desc += std::to_string(e.from) + static_cast<char>(e.label) + std::to_string(e.to) + " ";
    // Compared as sets, because several paths may join the same two states, and the order is not
    // checked here.
    EXPECT_EQ(std::set<span>(got.begin(), got.end()), want)
        << "seed " << seed << " round " << round << ": " << desc;
    free_fso(f);
    free_fpat(p, 0);
  }
}

TEST(FpatAlternatives, TwoReadingsAndEdgeCases) {
  // 0 -a-> 1 -b-> 3 and 0 -a-> 2 -c-> 3, then 3 -d-> 4.
  FSOBJECT* f = lattice(5, {{0, 'a', 1}, {0, 'a', 2}, {1, 'b', 3}, {2, 'c', 3}, {3, 'd', 4}});
  fpat* p = from_list({"ab", "acd", "d"});
  // "ab" runs 0-1-3 and "acd" runs 0-2-3-4, so both edges for 'a' out of state 0 must be followed.
  // Matches come by end state, and for one end the shorter first: "d" before "acd".
  EXPECT_EQ(run(p, f), (std::vector<span>{{0, 3}, {3, 4}, {0, 4}}));
  // The folded form lowers the lattice.
  FSOBJECT* upper = lattice(3, {{0, 'A', 1}, {1, 'B', 2}});
  EXPECT_EQ(run(p, upper, true), (std::vector<span>{{0, 2}}));
  // The plain form compares labels as they are, so 'A' does not match 'a'.
  EXPECT_TRUE(run(p, upper).empty());
  // No states: the starting count.
  FSOBJECT* empty = lattice(0, {});
  d_int* pos = new_d_int(2);
  // The last argument is the number of matches already held, and the result is the total: 4 in,
  // none added, 4 out.
  EXPECT_EQ(match_alternatives_one_fpat(pos, nullptr, empty, p, nullptr, 4), 4);
  free_d_int(pos);
  free_fso(empty);
  free_fso(upper);
  free_fso(f);
  free_fpat(p, 0);
}

}  // namespace
