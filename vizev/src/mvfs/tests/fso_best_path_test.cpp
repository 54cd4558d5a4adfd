/*
 * Checks two operations on weighted automata whose weights are stored as raw 32-bit labels. The
 * best-path tests build small lattices by hand, run best_paths_fso and compare the returned sum
 * and the surviving label sequences with values worked out in advance. The composition test draws
 * random operands, runs compose_weights_fso and compares every accepted path and its total weight
 * with a direct search over the two specs. Both walkers that read results back are depth-first
 * searches from state 0 with no visited set, so they finish only on acyclic objects.
 */
#include "mvfs/fso_best_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvfs/at_l44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_compose_weights.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using lang = std::map<std::vector<uint32_t>, uint32_t>;

// A lattice over bare integer labels (the weights), one-band AT_L44.
FSOBJECT* lattice(uint32_t states,
                  std::initializer_list<std::tuple<uint32_t, uint32_t, uint32_t>> arcs,
                  std::initializer_list<uint32_t> finals) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(states + 1, nullptr);
  for (uint32_t i = 0; i < states; ++i) f->addState(f);
  for (auto [from, label, to] : arcs) f->addTrans(f, from, &label, to);
  for (uint32_t s : finals) f->setStateType(f, s, 5);
  return f;
}

// Maps the label sequence of each accepted path to the type of the state it ends in. Two paths
// with equal labels share one entry, so this view cannot show multiplicity.
lang language(FSOBJECT* f) {
  lang out;
  fso_trans_buf* buf = f->getTransX(f);
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> stack{{0, {}}};
  // An object without states has no state 0 to visit, so the count is tested before the first pop
  // does any work.
  while (f->nb_states > 0 && !stack.empty()) {
    auto [s, labels] = stack.back();
    stack.pop_back();
    if (f->stateType(f, s) != 0) out[labels] = f->stateType(f, s);
    // One buffer serves the whole walk because the transitions of a state are read to the end
    // before the next state is popped.
    for (fso_trans_buf* x = f->firstTransX(f, buf, s); x; x = f->nextTransX(f, x)) {
      auto next = labels;
      next.push_back(f->labelX(f, x, 0));
      stack.push_back({f->arrStateX(f, x), next});
    }
  }
  f->freeTransX(f, buf);
  return out;
}

TEST(BestPaths, KeepsTheBestSumsWithTies) {
  struct row {
    int maximize;
    uint32_t best;
    lang kept;
  } rows[] = {
      {1, 5, {{{2, 3}, 5}, {{1, 4}, 5}}},  // ties are all kept
      {0, 3, {{{3}, 5}}},
  };
  for (const row& r : rows) {
    // The three paths to state 3 sum to 3, 2+3=5 and 1+4=5, so maximizing keeps two paths and
    // minimizing keeps one.
    FSOBJECT* l = lattice(4, {{0, 3, 3}, {0, 2, 1}, {1, 3, 3}, {0, 1, 2}, {2, 4, 3}}, {3});
    FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
    EXPECT_EQ(best_paths_fso(res, l, 0, r.maximize), r.best);
    EXPECT_EQ(language(res), r.kept);
    free_fso(res);
    free_fso(l);
  }
}

TEST(BestPaths, NegativeWeightsAndFinalStatesOnTheWay) {
  // 0 -(-2)-> 1 (final) -(1)-> 2 (final): sums -2 and -1.
  FSOBJECT* l = lattice(3, {{0, static_cast<uint32_t>(-2), 1}, {1, 1, 2}}, {1, 2});
  FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
  EXPECT_EQ(best_paths_fso(res, l, 0, 0), static_cast<uint32_t>(-2));
  EXPECT_EQ(language(res), (lang{{{static_cast<uint32_t>(-2)}, 5}}));
  // The same res is filled again without being emptied here, so the next expectation also requires
  // that nothing of the minimizing run remains in it.
  EXPECT_EQ(best_paths_fso(res, l, 0, 1), static_cast<uint32_t>(-1));
  EXPECT_EQ(language(res), (lang{{{static_cast<uint32_t>(-2), 1}, 5}}));
  free_fso(res);
  free_fso(l);
}

TEST(BestPaths, NoReachableFinalState) {
  // State 2 is final but the only transition goes from 0 to 1, so no path is accepted.
  FSOBJECT* l = lattice(3, {{0, 1, 1}}, {2});
  FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
  EXPECT_EQ(best_paths_fso(res, l, 0, 1), MV_NONE);
  EXPECT_TRUE(language(res).empty());
  free_fso(res);
  free_fso(l);
}

TEST(BestPaths, RefusesACycle) {
  // The handler has to exist before the call so that it can record the error message.
  vizev_testing::recording_handler rec;
  // The transition from 1 back to 0 closes the cycle, although final state 1 is reachable.
  FSOBJECT* l = lattice(2, {{0, 1, 1}, {1, 1, 0}}, {1});
  FSOBJECT* res = new_at_l44_fso_with_capacity(4, nullptr);
  EXPECT_EQ(best_paths_fso(res, l, 0, 1), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "best_paths_fso needs an acyclic lattice\n"));
  free_fso(res);
  free_fso(l);
}

// ---- weighted composition ----

// (label path, total weight) of every accepted path, with multiplicity.
using cw_paths = std::multiset<std::pair<std::string, double>>;

// Reads a label's 32 bits as a signed integer or as a float, without converting between the two:
// 0xFFFFFFFE counts as -2 in the integer case.
double cw_value(uint32_t label, bool is_float) {
  if (!is_float) return static_cast<int32_t>(label);
  float f;
  std::memcpy(&f, &label, 4);
  return f;
}

// The inverse of the float branch of cw_value.
uint32_t cw_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Every path of an acyclic two-band object: band-0 bytes, sum of band 1.
cw_paths cw_paths_of(FSOBJECT* f, bool is_float) {
  cw_paths out;
  if (f->nb_states == 0) return out;
  fso_trans_buf* buf = f->getTransX(f);
  std::vector<std::tuple<uint32_t, std::string, double>> stack{{0, "", 0.0}};
  uint32_t labels[2];
  while (!stack.empty()) {
    auto [s, text, w] = stack.back();
    stack.pop_back();
    if (f->stateType(f, s) != 0) out.insert({text, w});
    for (fso_trans_buf* x = f->firstTransX(f, buf, s); x; x = f->nextTransX(f, x)) {
      f->labelsX(f, labels, x);
      stack.push_back({f->arrStateX(f, x), text + static_cast<char>(labels[0]),
                       w + cw_value(labels[1], is_float)});
    }
  }
  f->freeTransX(f, buf);
  return out;
}

// The reference: every path of a, read by t with the default meaning of
// '*' (taken only where t's state names no transition for the label).
cw_paths cw_reference(const fso_testkit::spec& a, const fso_testkit::spec& t, bool is_float) {
  // A run pairs a state of a with a state of t. Each step consumes one transition of a, so an
  // acyclic a bounds the search even when t has cycles.
  struct run {
    uint32_t sa, st;
    std::string text;
    double w;
  };
  cw_paths out;
  std::vector<run> stack{{0, 0, "", 0.0}};
  auto is_final = [](const fso_testkit::spec& sp, uint32_t s) { return sp.finals.count(s) != 0; };
  while (!stack.empty()) {
    run r = stack.back();
    stack.pop_back();
    if (is_final(a, r.sa) && is_final(t, r.st)) out.insert({r.text, r.w});
    for (const fso_testkit::arc& x : a.arcs) {
      if (x.from != r.sa) continue;
      // The choice is made per state and label, before any transition is followed. If t's state
      // has both 'a' and '*', reading 'a' follows only the 'a' transitions, while 'd' follows '*'.
      bool named = false;
      for (const fso_testkit::arc& y : t.arcs)
        named = named || (y.from == r.st && y.labels[0] == x.labels[0]);
      for (const fso_testkit::arc& y : t.arcs) {
        if (y.from != r.st || y.labels[0] != (named ? x.labels[0] : uint32_t{'*'})) continue;
        // The text takes a's label, so a step through '*' still records the symbol that was read.
        stack.push_back({x.to, y.to, r.text + static_cast<char>(x.labels[0]),
                         r.w + cw_value(x.labels[1], is_float) + cw_value(y.labels[1], is_float)});
      }
    }
  }
  return out;
}

// Random acyclic automata composed with random (cyclic) transducers, with
// and without a default symbol, integer and float weights.
TEST(ComposeWeights, AgreesWithPathEnumeration) {
  using namespace fso_testkit;
  const uint32_t seed = base_seed() + 61;
  std::mt19937 rng(seed);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    // Any six consecutive rounds cover all four combinations of weight type and default symbol.
    const bool is_float = round % 2 == 1, with_default = round % 3 != 0;
    auto weight = [&] {
      // Integers run from -2 to 4 and floats from -1.0 to 2.0 in steps of 0.5. Sums of such floats
      // are exact, so the paths can be compared with plain equality.
      const int32_t w = static_cast<int32_t>(rng() % 7) - 2;
      return is_float ? cw_bits(static_cast<float>(w) * 0.5f) : static_cast<uint32_t>(w);
    };
    spec a, t;
    a.bands = t.bands = 2;
    a.states = 1 + rng() % 5;
    t.states = 1 + rng() % 3;
    for (uint32_t k = 0, n = rng() % 8; k < n && a.states > 1; ++k) {
      uint32_t from = rng() % (a.states - 1);
      // Transitions lead only to higher states, which keeps a acyclic. With 4 states and from 1,
      // the target is 2 or 3; from stops short of the last state, so the modulus is never zero.
      uint32_t to = from + 1 + rng() % (a.states - 1 - from);
      a.arcs.push_back({from, {static_cast<uint32_t>("abcd"[rng() % 4]), weight()}, to});
    }
    for (uint32_t k = 0, n = rng() % 7; k < n; ++k) {
      // t never names 'd', which a can contain, so 'd' is read only through '*' and otherwise ends
      // the path.
      uint32_t l = with_default && rng() % 4 == 0 ? uint32_t{'*'} : uint32_t("abc"[rng() % 3]);
      t.arcs.push_back({static_cast<uint32_t>(rng() % t.states),
                        {l, weight()},
                        static_cast<uint32_t>(rng() % t.states)});
    }
    for (uint32_t s = 0; s < a.states; ++s)
      if (rng() % 2 == 0) a.finals[s] = 5;
    for (uint32_t s = 0; s < t.states; ++s)
      if (rng() % 2 == 0) t.finals[s] = 5;
    std::unique_ptr<FSOBJECT, free_fn<free_fso>> fa(build_test_kind(a)), ft(build_test_kind(t)),
        out(new_test_kind(2));
    if (is_float) {
      tk_object* o = tk(ft.get());
      // The old band-1 alphabet is released before its pointer is overwritten, and the reference
      // now held by the object is counted by hand.
      release_alph_o(o->alphs[1], 0);
      o->alphs[1] = alp_float_as_alph_o(new_alp_float(0));
      ++o->alphs[1]->refcount;
    }
    if (with_default) {
      fso_props* p = ft->props(ft.get());
      p->default_band = 0;
      p->defaults[0] = '*';
    }
    // The result must be 1 even in rounds where no final state was drawn; the 0 expected in the
    // next test goes with an operand that has no states.
    ASSERT_EQ(compose_weights_fso(out.get(), fa.get(), ft.get()), 1);
    // Without a default band '*' never occurs in t, so one reference serves.
    EXPECT_EQ(cw_paths_of(out.get(), is_float), cw_reference(a, t, is_float));
  }
}

TEST(ComposeWeights, EmptyOperandGivesNothing) {
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> a(fso_testkit::new_test_kind(2)),
      t(fso_testkit::new_test_kind(2)), out(fso_testkit::new_test_kind(2));
  // Only t gets a state, so a is the empty operand.
  t->addState(t.get());
  EXPECT_EQ(compose_weights_fso(out.get(), a.get(), t.get()), 0);
  EXPECT_EQ(out->nb_states, 0u);
}

}  // namespace
