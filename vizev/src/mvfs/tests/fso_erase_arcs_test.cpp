// Erasing transitions: the languages of generated acyclic automata against
// their paths with the rejected labels left out, the epsilon symbol used,
// and the automata that are refused unchanged.
#include "mvfs/fso_erase_arcs.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "testing/fso_owners.h"
#include "testing/fso_paths.h"
#include "testing/mrph_dic_fixture.h"

namespace {

struct kept_set {
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> arcs;
};

bool in_kept_set(uint32_t from, const uint32_t* labels, uint32_t to, void* user) {
  return static_cast<kept_set*>(user)->arcs.count({from, labels[0], to}) != 0;
}

struct erase_fixture {
  alph_o* a = new_string_alph_o(100);
  erase_fixture() { ++a->refcount; }
  ~erase_fixture() { release_alph_o(a, 0); }
  uint32_t id(const char* text) { return find_or_add_alph_o(a, text); }
};

TEST(FsoEraseArcs, GeneratedAutomataKeepTheLabelsOfKeptTransitions) {
  erase_fixture fx;
  const uint32_t seed = 20261219;
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    fso_own f(vizev_testing::random_acyclic_fso(rng, fx.a, {"a", "b", "c"}));
    kept_set kept;
    for (const auto& x : vizev_testing::arcs_of_fso(f.get()))
      if (rng() % 2) kept.arcs.insert({x.from, x.label, x.to});
    const std::set<std::string> expected =
        vizev_testing::paths_of_fso(f.get(), UINT32_MAX, [&](const vizev_testing::fso_arc& x) {
          return kept.arcs.count({x.from, x.label, x.to}) != 0;
        });
    const uint32_t states = FSO_nb_states(f.get());
    ASSERT_EQ(erase_transitions_fso(f.get(), in_kept_set, &kept), 1);
    const uint32_t eps = epsilon_of_band_fso(f.get(), 0);
    EXPECT_EQ(eps, fx.id("<E>"));
    EXPECT_EQ(FSO_nb_states(f.get()), states);
    for (const auto& x : vizev_testing::arcs_of_fso(f.get())) EXPECT_NE(x.label, eps);
    EXPECT_EQ(vizev_testing::paths_of_fso(f.get(), eps), expected);
  }
}

TEST(FsoEraseArcs, EpsilonSymbolsAndRefusals) {
  erase_fixture fx;
  kept_set none;
  // A declared epsilon is used as it stands.
  fso_own f(new_fso_of_alphabets(1, &fx.a, 1));
  for (int q = 0; q < 3; ++q) FSO_addState(f.get());
  const uint32_t x = fx.id("x"), y = fx.id("y");
  FSO_addTrans(f.get(), 0, &x, 1);
  FSO_addTrans(f.get(), 1, &y, 2);
  FSO_setStateType(f.get(), 2, 5);
  set_epsilon_text_fso(f.get(), 0, "eps");
  kept_set kept;
  kept.arcs.insert({1, y, 2});
  ASSERT_EQ(erase_transitions_fso(f.get(), in_kept_set, &kept), 1);
  EXPECT_EQ(find_alph_o(fx.a, "<E>"), MV_NONE);
  EXPECT_EQ(vizev_testing::paths_of_fso(f.get(), fx.id("eps")), std::set<std::string>{"y "});
  // A second band without an epsilon symbol: refused, nothing changed.
  alph_o* bands[2] = {fx.a, fx.a};
  fso_own two(new_fso_of_alphabets(2, bands, 1));
  FSO_addState(two.get());
  FSO_addState(two.get());
  const uint32_t labels[2] = {x, y};
  FSO_addTrans(two.get(), 0, labels, 1);
  FSO_setStateType(two.get(), 1, 5);
  const std::string before = vizev_testing::dump_fso(two.get(), fx.a);
  EXPECT_EQ(erase_transitions_fso(two.get(), in_kept_set, &none), 0);
  EXPECT_EQ(vizev_testing::dump_fso(two.get(), fx.a), before);
}

}  // namespace
