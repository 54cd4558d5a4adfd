#include "mvfs/fso_default_union.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_default_epsilon.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/base.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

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
  unify_into_default_fso(r.get(), a.get(), b.get(), pairs.get());
  std::multimap<char, uint32_t> got = arcs_of(r.get(), 0);
  // b and c pair a's default arrival 2 with b's arrivals; a's type wins.
  std::multimap<char, uint32_t> want = {{'?', 7}, {'a', 4}, {'b', 7}, {'c', 7}};
  EXPECT_EQ(got, want);
  // (0,0) (2,-) (1,-) (2,1) (2,2): one transition per symbol.
  EXPECT_EQ(r->nb_states, 5u);
}

TEST(UnifyDefault, AnchorsAndProperties) {
  fso_own a = automaton(2, {{0, 'a', 1}}, {{1, 5}}, false);
  fso_own b = automaton(2, {{0, 'b', 1}}, {{1, 5}}, false);
  static_cast<AT_L13*>(a->underlying)->props->start_anchor = 1;
  fso_own r(new_at_l13_fso_with_capacity(10));
  std::unique_ptr<pair_lset, void (*)(pair_lset*)> pairs(new_pair_lset(16), free_pair_lset);
  unify_into_default_fso(r.get(), a.get(), b.get(), pairs.get());
  // b got a loop labelled 2 on its start state before the union.
  EXPECT_EQ(arcs_of(b.get(), 0).count(2), 1u);
  EXPECT_EQ(arcs_of(r.get(), 0).count(2), 1u);
  fso_props* p = r->props(r.get());
  EXPECT_EQ(p->start_anchor, 1u);
  EXPECT_EQ(p->extra_anchor, 1u);
  EXPECT_EQ(p->deterministic, FSO_YES);  // both operands are
  EXPECT_EQ(pairs->count, 0u);
}

}  // namespace

// Union, epsilon removal and determinization of objects with default
// transitions, checked against a brute-force reading of the default
// semantics on every word up to a small length: acceptance for automata,
// the set of outputs for two-band transducers.

namespace {

using namespace fso_testkit;

constexpr uint32_t kDfltSym = '*';  // every band's default symbol
constexpr uint32_t kDfltEps = '~';  // every band's epsilon symbol

// An object read back through its slots, with the symbols that give its
// transitions their meaning.
struct dflt_model {
  uint32_t bands = 1;
  std::vector<std::vector<arc>> out;  // per state
  std::vector<uint32_t> types;
  uint32_t eps = MV_NONE;
  uint32_t zband = MV_NONE;  // default band, MV_NONE = none
  std::vector<uint32_t> dsym;
};

dflt_model dflt_model_of(FSOBJECT* f) {
  dflt_model m;
  m.bands = f->spaceDim(f);
  const fso_props* p = f->props(f);
  m.eps = p->epsilon[0];
  m.zband = p->default_band;
  m.dsym.assign(p->defaults, p->defaults + p->nb_bands);
  m.out.resize(f->nb_states);
  m.types.resize(f->nb_states);
  std::vector<uint32_t> lab(m.bands);
  fso_trans_buf* b = f->getTransX(f);
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    m.types[s] = f->stateType(f, s);
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      f->labelsX(f, lab.data(), t);
      m.out[s].push_back({s, lab, f->arrStateX(f, t)});
    }
  }
  f->freeTransX(f, b);
  return m;
}

using dflt_config = std::pair<uint32_t, std::vector<uint32_t>>;  // state, output so far

bool dflt_is_eps(const dflt_model& m, const arc& a) {
  if (m.eps == MV_NONE) return false;
  for (uint32_t l : a.labels)
    if (l != m.eps) return false;
  return true;
}

void dflt_close(const dflt_model& m, std::set<dflt_config>& cs) {
  std::vector<dflt_config> todo(cs.begin(), cs.end());
  while (!todo.empty()) {
    dflt_config c = todo.back();
    todo.pop_back();
    for (const arc& a : m.out[c.first])
      if (dflt_is_eps(m, a) && cs.insert({a.to, c.second}).second) todo.push_back({a.to, c.second});
  }
}

// The outputs (band 1; empty for one band) of the accepted readings of w.
std::set<std::vector<uint32_t>> dflt_outputs(const dflt_model& m, const std::vector<uint32_t>& w) {
  std::set<dflt_config> cur{{0, {}}};
  if (m.out.empty()) return {};
  dflt_close(m, cur);
  const uint32_t z = m.zband;
  for (uint32_t x : w) {
    std::set<dflt_config> next;
    for (const dflt_config& c : cur) {
      bool named = false;
      for (const arc& a : m.out[c.first])
        if (!dflt_is_eps(m, a) && a.labels[0] == x && (z == MV_NONE || x != m.dsym[z]))
          named = true;
      for (const arc& a : m.out[c.first]) {
        if (dflt_is_eps(m, a)) continue;
        const bool dflt = z != MV_NONE && a.labels[z] == m.dsym[z];
        if (dflt ? named : a.labels[0] != x) continue;
        std::vector<uint32_t> o = c.second;
        if (m.bands > 1) {
          uint32_t y = a.labels[1];
          if (dflt && y == m.dsym[1]) y = x;
          if (y != m.eps) o.push_back(y);
        }
        next.insert({a.to, o});
      }
    }
    cur = std::move(next);
    dflt_close(m, cur);
  }
  std::set<std::vector<uint32_t>> got;
  for (const dflt_config& c : cur)
    if (m.types[c.first] != 0) got.insert(c.second);
  return got;
}

std::vector<std::vector<uint32_t>> dflt_words(const std::vector<uint32_t>& letters, size_t max) {
  std::vector<std::vector<uint32_t>> all{{}};
  for (size_t begin = 0, len = 0; len < max; ++len) {
    size_t end = all.size();
    for (size_t i = begin; i < end; ++i)
      for (uint32_t l : letters) {
        std::vector<uint32_t> w = all[i];
        w.push_back(l);
        all.push_back(w);
      }
    begin = end;
  }
  return all;
}

std::string dflt_text(const std::vector<uint32_t>& w) {
  std::string s;
  for (uint32_t l : w) s += static_cast<char>(l);
  return s.empty() ? "<empty>" : s;
}

// A random object over a, b, c with default transitions ('*', also '*' on
// band 1 for a copy) when with_default and epsilon moves when with_eps.
// Final states all have type 5 so that results compare by outputs alone.
spec dflt_random_spec(std::mt19937& rng, uint32_t bands, bool with_default, bool with_eps) {
  spec sp;
  sp.bands = bands;
  sp.states = 1 + rng() % 5;
  sp.epsilon = kDfltEps;
  const uint32_t letters[] = {'a', 'b', 'c'};
  const uint32_t nb = 1 + rng() % (2 * sp.states + 2);
  for (uint32_t k = 0; k < nb; ++k) {
    arc a{static_cast<uint32_t>(rng() % sp.states), {}, static_cast<uint32_t>(rng() % sp.states)};
    const uint32_t kind = rng() % 6;
    if (with_eps && kind == 0) {
      a.labels.assign(bands, kDfltEps);
    } else {
      const bool dflt = with_default && kind == 1;
      a.labels.push_back(dflt ? kDfltSym : letters[rng() % 3]);
      if (bands > 1) {
        uint32_t r = rng() % 4;
        a.labels.push_back(r == 0 ? kDfltEps : dflt && r == 1 ? kDfltSym : letters[rng() % 3]);
      }
    }
    sp.arcs.push_back(a);
  }
  for (uint32_t s = 0; s < sp.states; ++s)
    if (rng() % 3 == 0) sp.finals[s] = 5;
  return sp;
}

FSOBJECT* dflt_build(const spec& sp, bool with_default) {
  FSOBJECT* f = sp.bands == 1 ? build_at_l13(sp) : build_test_kind(sp);
  if (with_default) {
    fso_props* p = f->props(f);
    p->default_band = 0;
    for (uint32_t b = 0; b < p->nb_bands; ++b) p->defaults[b] = kDfltSym;
  }
  return f;
}

// Symbols of the enumeration: d is named by no operand, so only defaults
// read it.
const std::vector<uint32_t> kDfltLetters{'a', 'b', 'c', 'd'};

struct dflt_case {
  const char* name;
  uint32_t bands;
  int rounds;
};

class DefaultOps : public ::testing::TestWithParam<dflt_case> {};

TEST_P(DefaultOps, UnionReadsWhatEitherOperandReads) {
  const dflt_case& c = GetParam();
  const uint32_t seed = base_seed() + 31 + c.bands;
  std::mt19937 rng(seed);
  const auto words = dflt_words(kDfltLetters, 3);
  for (int round = 0; round < c.rounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    // Rounds cycle through: both with defaults, only a, only b.
    const bool da = round % 3 != 2, db = round % 3 != 1, eps = round % 2 == 0;
    spec x = dflt_random_spec(rng, c.bands, da, eps);
    spec y = dflt_random_spec(rng, c.bands, db, eps);
    fso_own a(dflt_build(x, da)), b(dflt_build(y, db));
    const dflt_model ma = dflt_model_of(a.get()), mb = dflt_model_of(b.get());
    fso_own u(c.bands == 1 ? nullptr : new_test_kind(c.bands));
    if (c.bands == 1) {
      u.reset(unify_fso(a.get(), b.get()));
    } else {
      std::unique_ptr<pair_lset, void (*)(pair_lset*)> pairs(new_pair_lset(64), free_pair_lset);
      unify_into_fso(u.get(), a.get(), b.get(), pairs.get());
      EXPECT_EQ(pairs->count, 0u);
    }
    ASSERT_NE(u, nullptr);
    const fso_props* pu = u->props(u.get());
    EXPECT_EQ(pu->default_band, 0u);
    const dflt_model mu = dflt_model_of(u.get());
    for (const auto& w : words) {
      std::set<std::vector<uint32_t>> want = dflt_outputs(ma, w);
      for (const auto& o : dflt_outputs(mb, w)) want.insert(o);
      ASSERT_EQ(dflt_outputs(mu, w), want) << dflt_text(w);
    }
  }
}

TEST_P(DefaultOps, EpsilonRemovalKeepsWhatIsRead) {
  const dflt_case& c = GetParam();
  const uint32_t seed = base_seed() + 41 + c.bands;
  std::mt19937 rng(seed);
  const auto words = dflt_words(kDfltLetters, 3);
  for (int round = 0; round < c.rounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    spec x = dflt_random_spec(rng, c.bands, true, true);
    fso_own f(dflt_build(x, true));
    const dflt_model before = dflt_model_of(f.get());
    remove_epsilon_auto_fso(f.get(), nullptr);
    EXPECT_EQ(count_epsilon(f.get()), 0u);
    EXPECT_EQ(f->props(f.get())->has_epsilon, FSO_NO);
    const dflt_model after = dflt_model_of(f.get());
    for (const auto& w : words)
      ASSERT_EQ(dflt_outputs(after, w), dflt_outputs(before, w)) << dflt_text(w);
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, DefaultOps,
                         ::testing::Values(dflt_case{"automata", 1, 200},
                                           dflt_case{"transducers", 2, 200}),
                         [](const ::testing::TestParamInfo<dflt_case>& p) {
                           return std::string(p.param.name);
                         });

// Determinization of an automaton with epsilon moves and defaults first
// removes the epsilon moves in a way that keeps the defaults' meaning.
TEST(DefaultOpsDet, EpsilonAndDefaultsDeterminizeToTheSameLanguage) {
  const uint32_t seed = base_seed() + 51;
  std::mt19937 rng(seed);
  const auto words = dflt_words(kDfltLetters, 3);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    spec x = dflt_random_spec(rng, 1, true, true);
    fso_own f(dflt_build(x, true));
    const dflt_model before = dflt_model_of(f.get());
    vizev_testing::recording_handler rec;
    fso_own d(det_fso(nullptr, f.get(), 1));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(rec.saw(MV_ERROR));
    const dflt_model after = dflt_model_of(d.get());
    for (const auto& w : words)
      ASSERT_EQ(dflt_outputs(after, w).empty(), dflt_outputs(before, w).empty()) << dflt_text(w);
  }
}

// A default transition of a state reached by epsilon still reads the
// symbols that the state before the epsilon move names: 0 -a-> 1 and
// 0 -~-> 2 -*-> 3; "a" reaches 1 and 3.
TEST(DefaultOpsDet, DefaultBehindEpsilonStillReadsNamedSymbols) {
  spec sp;
  sp.states = 4;
  sp.epsilon = kDfltEps;
  sp.arcs = {{0, {'a'}, 1}, {0, {kDfltEps}, 2}, {2, {kDfltSym}, 3}};
  sp.finals = {{3, 5}};
  fso_own f(dflt_build(sp, true));
  remove_epsilon_default_fso(f.get(), nullptr, nullptr);
  const dflt_model m = dflt_model_of(f.get());
  std::set<std::pair<uint32_t, uint32_t>> arcs0;
  for (const arc& a : m.out[0]) arcs0.insert({a.labels[0], a.to});
  EXPECT_EQ(arcs0, (std::set<std::pair<uint32_t, uint32_t>>{{'a', 1}, {'a', 3}, {kDfltSym, 3}}));
  EXPECT_FALSE(dflt_outputs(m, {'a'}).empty());
}

// Two deterministic automata with defaults give a deterministic union: a
// symbol one side names and the other reads by default is one transition.
TEST(DefaultOpsDet, DeterministicOperandsGiveOneTransitionPerSymbol) {
  spec x, y;
  x.states = y.states = 3;
  x.arcs = {{0, {'a'}, 1}, {0, {kDfltSym}, 2}};
  y.arcs = {{0, {'b'}, 1}, {0, {kDfltSym}, 2}};
  x.finals = {{1, 5}};
  y.finals = {{2, 5}};
  fso_own a(dflt_build(x, true)), b(dflt_build(y, true));
  a->props(a.get())->deterministic = FSO_YES;
  b->props(b.get())->deterministic = FSO_YES;
  fso_own u(unify_fso(a.get(), b.get()));
  ASSERT_NE(u, nullptr);
  const dflt_model m = dflt_model_of(u.get());
  std::multiset<uint32_t> labels;
  for (const arc& t : m.out[0]) labels.insert(t.labels[0]);
  EXPECT_EQ(labels, (std::multiset<uint32_t>{'*', 'a', 'b'}));
  EXPECT_EQ(u->props(u.get())->deterministic, FSO_YES);
  // "a": a's 1 (final); "b": a's default 2 with b's 1; "c": both defaults.
  EXPECT_FALSE(dflt_outputs(m, {'a'}).empty());
  EXPECT_TRUE(dflt_outputs(m, {'b'}).empty());
  EXPECT_FALSE(dflt_outputs(m, {'c'}).empty());
}

// Default bands that differ cannot be united.
TEST(DefaultOpsDet, DifferentDefaultBandsAreRefused) {
  spec x;
  x.bands = 2;
  x.states = 1;
  fso_own a(dflt_build(x, true)), b(dflt_build(x, true));
  b->props(b.get())->default_band = 1;
  fso_own u(new_test_kind(2));
  std::unique_ptr<pair_lset, void (*)(pair_lset*)> pairs(new_pair_lset(8), free_pair_lset);
  vizev_testing::recording_handler rec;
  unify_into_fso(u.get(), a.get(), b.get(), pairs.get());
  EXPECT_TRUE(rec.saw(MV_ERROR, "The objects to be unified have different default bands"));
  EXPECT_EQ(u->nb_states, 0u);
}

}  // namespace
