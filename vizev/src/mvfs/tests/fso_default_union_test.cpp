#include "mvfs/fso_default_union.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "testing/fso_owners.h"

namespace {

struct union_arc {
  uint32_t from;
  char label;
  uint32_t to;
};

fso_own automaton(uint32_t n, const std::vector<union_arc>& arcs,
                  const std::map<uint32_t, uint32_t>& types, bool with_default) {
  fso_own f(new_at_l13_fso_with_capacity(n + 1));
  for (uint32_t i = 0; i < n; ++i) FSO_addState(f.get());
  for (const union_arc& x : arcs) {
    uint32_t l = static_cast<uint8_t>(x.label);
    f->addTrans(f.get(), x.from, &l, x.to);
  }
  auto* a = static_cast<AT_L13*>(f->underlying);
  for (const auto& [s, t] : types) a->state[s]->type = t;
  if (with_default) {
    a->props->default_band = 0;
    a->props->defaults[0] = '?';
  }
  return f;
}

// label -> types of the targets of state s.
std::multimap<char, uint32_t> arcs_of(FSOBJECT* f, uint32_t s) {
  auto* a = static_cast<AT_L13*>(f->underlying);
  std::multimap<char, uint32_t> out;
  for (const atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next)
    out.insert({static_cast<char>(label_atl13_trans(t)), a->state[arrival_atl13_trans(t)]->type});
  return out;
}

TEST(UnifyDefault, DefaultTransitionCoversTheOtherSidesSymbols) {
  fso_own a = automaton(3, {{0, 'a', 1}, {0, '?', 2}}, {{1, 4}, {2, 7}}, true);
  fso_own b = automaton(3, {{0, 'b', 1}, {0, 'c', 2}}, {{1, 5}, {2, 6}}, true);
  fso_own r(new_at_l13_fso_with_capacity(10));
  std::unique_ptr<pair_lset, void (*)(pair_lset*)> pairs(new_pair_lset(16), free_pair_lset);
  unify_default_fso(r.get(), a.get(), b.get(), pairs.get());
  std::multimap<char, uint32_t> got = arcs_of(r.get(), 0);
  std::multimap<char, uint32_t> want = {{'?', 7}, {'a', 4}, {'b', 5}, {'b', 5}, {'c', 6}, {'c', 6}};
  EXPECT_EQ(got, want);
  // (0,0) (1,-) (2,-) (-,1) (-,2), and (2,1) (2,2) from the completion.
  EXPECT_EQ(r->nb_states, 7u);
}

TEST(UnifyDefault, AnchorsAndProperties) {
  fso_own a = automaton(2, {{0, 'a', 1}}, {{1, 5}}, false);
  fso_own b = automaton(2, {{0, 'b', 1}}, {{1, 5}}, false);
  static_cast<AT_L13*>(a->underlying)->props->start_anchor = 1;
  fso_own r(new_at_l13_fso_with_capacity(10));
  std::unique_ptr<pair_lset, void (*)(pair_lset*)> pairs(new_pair_lset(16), free_pair_lset);
  unify_default_fso(r.get(), a.get(), b.get(), pairs.get());
  // b got a loop labelled 2 on its start state before the union.
  EXPECT_EQ(arcs_of(b.get(), 0).count(2), 1u);
  EXPECT_EQ(arcs_of(r.get(), 0).count(2), 1u);
  fso_props* p = r->props(r.get());
  EXPECT_EQ(p->start_anchor, 1u);
  EXPECT_EQ(p->extra_anchor, 1u);
  EXPECT_EQ(p->deterministic, FSO_UNKNOWN);
  EXPECT_EQ(pairs->count, 0u);
}

}  // namespace
