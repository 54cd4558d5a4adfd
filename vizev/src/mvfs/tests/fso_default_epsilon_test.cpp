/*
 * Runs remove_epsilon_default_fso on one four-state automaton, varying whether the epsilon symbol
 * and the default symbol are declared in its properties. The symbols have their special meaning
 * only through those properties, so the same transitions give a different expected result in each
 * test. Results are read straight from the state lists of the underlying object.
 */
#include "mvfs/fso_default_epsilon.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "testing/fso_owners.h"

namespace {

// Collects label and target pairs in a set, so order and repeated transitions do not affect the
// comparisons.
std::set<std::pair<char, uint32_t>> arcs(const AT_L13* a, uint32_t s) {
  std::set<std::pair<char, uint32_t>> out;
  for (const atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next)
    out.insert({static_cast<char>(label_atl13_trans(t)), arrival_atl13_trans(t)});
  return out;
}

// 0 -_-> 1 -y-> 2 and 0 -?(default)-> 3, '_' the epsilon symbol.
fso_own example(bool with_default, bool with_epsilon) {
  fso_own f(new_at_l13_fso_with_capacity(8));
  auto* a = static_cast<AT_L13*>(f->underlying);
  for (int i = 0; i < 4; ++i) FSO_addState(f.get());
  uint32_t l;
  l = '_', f->addTrans(f.get(), 0, &l, 1);
  l = 'y', f->addTrans(f.get(), 1, &l, 2);
  l = '?', f->addTrans(f.get(), 0, &l, 3);
  a->state[2]->type = 5;
  a->state[3]->type = 5;
  if (with_epsilon) a->props->epsilon[0] = '_';
  if (with_default) {
    a->props->default_band = 0;
    a->props->defaults[0] = '?';
  }
  return f;
}

TEST(RemoveEpsilonDefault, SymbolsMadeExplicitKeepTheDefaultTarget) {
  fso_own f = example(true, true);
  auto* a = static_cast<AT_L13*>(f->underlying);
  remove_epsilon_default_fso(f.get(), nullptr, nullptr);
  using arc = std::pair<char, uint32_t>;
  // State 0 gains y to 2 through the epsilon move. Once y is named there, '?' no longer covers it,
  // so y to 3 must be added to keep the default reading.
  EXPECT_EQ(arcs(a, 0), (std::set<arc>{{'?', 3}, {'y', 2}, {'y', 3}}));
  EXPECT_EQ(arcs(a, 1), (std::set<arc>{{'y', 2}}));
  EXPECT_EQ(a->props->has_epsilon, FSO_NO);
  EXPECT_EQ(a->props->deterministic, FSO_NO);
  EXPECT_EQ(a->state[0]->type, 0u);  // types are not changed
}

TEST(RemoveEpsilonDefault, WithoutEpsilonSymbolOnlyFlagsChange) {
  fso_own f = example(true, false);
  auto* a = static_cast<AT_L13*>(f->underlying);
  // Set to yes beforehand so that the change to no is visible.
  a->props->deterministic = FSO_YES;
  remove_epsilon_default_fso(f.get(), nullptr, nullptr);
  using arc = std::pair<char, uint32_t>;
  EXPECT_EQ(arcs(a, 0), (std::set<arc>{{'?', 3}, {'_', 1}}));
  EXPECT_EQ(a->props->deterministic, FSO_NO);
}

TEST(RemoveEpsilonDefault, WithoutDefaultBandItIsPlainRemoval) {
  fso_own f = example(false, true);
  auto* a = static_cast<AT_L13*>(f->underlying);
  remove_epsilon_default_fso(f.get(), nullptr, nullptr);
  using arc = std::pair<char, uint32_t>;
  // Here '?' is an ordinary label, so no y to 3 appears.
  EXPECT_EQ(arcs(a, 0), (std::set<arc>{{'?', 3}, {'y', 2}}));
}

TEST(RemoveEpsilonDefault, EpsilonCyclesEnd) {
  fso_own f = example(true, true);
  uint32_t l = '_';
  f->addTrans(f.get(), 1, &l, 0);  // 0 -_-> 1 -_-> 0
  auto* a = static_cast<AT_L13*>(f->underlying);
  remove_epsilon_default_fso(f.get(), nullptr, nullptr);
  for (uint32_t s = 0; s < 4; ++s)
    for (const auto& [label, target] : arcs(a, s)) EXPECT_NE(label, '_');
  // State 1 had no '?' of its own and can get it only through the move back to 0.
  EXPECT_EQ(arcs(a, 1).count({'?', 3}), 1u);
}

}  // namespace
