#include "mvfs/fso_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

struct pattern_arc {
  uint32_t from, label, weight, to;
};

// A two-band MUL_L4: band 0 labels, band 1 weights.
FSOBJECT* build(uint32_t states, const std::vector<pattern_arc>& arcs,
                const std::vector<uint32_t>& finals) {
  FSOBJECT* f = new_mul_l4_fso_with_capacity(states + 1, 2);
  for (uint32_t s = 0; s < states; ++s) f->addState(f);
  for (const pattern_arc& a : arcs) {
    uint32_t l[2] = {a.label, a.weight};
    f->addTrans(f, a.from, l, a.to);
  }
  for (uint32_t s : finals) f->setStateType(f, s, 5);
  return f;
}

struct fso_del {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_del>;
using table_own = std::unique_ptr<hash_lset, void (*)(hash_lset*)>;
table_own new_table() { return table_own(new_hash_lset(100, 100), free_hash_lset); }

// (labels, per-step weights) of an accepted path.
using path = std::pair<std::vector<uint32_t>, std::vector<uint32_t>>;

// Every path from state 0 to a final state of an acyclic two-band object.
std::multiset<path> pattern_paths(FSOBJECT* f) {
  std::multiset<path> out;
  if (f->nb_states == 0) return out;
  fso_trans_buf* buf = f->getTransX(f);
  std::vector<std::pair<uint32_t, path>> stack{{0, {}}};
  while (!stack.empty()) {
    auto [s, p] = stack.back();
    stack.pop_back();
    if (f->stateType(f, s) != 0) out.insert(p);
    for (fso_trans_buf* x = f->firstTransX(f, buf, s); x; x = f->nextTransX(f, x)) {
      path q = p;
      q.first.push_back(f->labelX(f, x, 0));
      q.second.push_back(f->labelX(f, x, 1));
      stack.push_back({f->arrStateX(f, x), q});
    }
  }
  f->freeTransX(f, buf);
  return out;
}

std::multiset<path> apply(FSOBJECT* input, FSOBJECT* model) {
  fso_own res(new_mul_l4_fso_with_capacity(10, 2));
  apply_patterns_fso(res.get(), input, model);
  return pattern_paths(res.get());
}

// The transitions (weight, running, pending) leaving the result state of
// configuration (t, running, pending).
using move = std::tuple<uint32_t, std::vector<uint32_t>, std::vector<uint32_t>>;
std::multiset<move> moves_from(FSOBJECT* res, hash_lset* table, std::vector<uint32_t> config) {
  std::multiset<move> out;
  const uint32_t id = lookup_hash_lset(table, config.data());
  EXPECT_NE(id, MV_NONE) << "configuration not reached";
  if (id == MV_NONE) return out;
  fso_trans_buf* buf = res->getTransX(res);
  for (fso_trans_buf* x = res->firstTransX(res, buf, id); x; x = res->nextTransX(res, x)) {
    const uint32_t* seq = sequence_of_id_hash_lset(table, res->arrStateX(res, x));
    std::vector<uint32_t> run, pend;
    const uint32_t* p = seq + 1;
    for (; *p != MV_NONE; ++p) run.push_back(*p);
    for (++p; *p != MV_END; ++p) pend.push_back(*p);
    out.insert({res->labelX(res, x, 1), run, pend});
  }
  res->freeTransX(res, buf);
  return out;
}

uint32_t fbits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(ApplyPatterns, ModelThatMatchesNothingKeepsTheInputWeights) {
  fso_own in(build(4, {{0, 1, 3, 1}, {1, 2, 4, 2}, {0, 2, 5, 2}, {3, 1, 1, 2}}, {2}));
  fso_own model(build(2, {{0, 9, 7, 1}}, {1}));
  fso_own res(new_mul_l4_fso_with_capacity(4, 2));
  table_own table = new_table();
  apply_patterns_fso_buff(res.get(), in.get(), model.get(), table.get());
  // One state per reached input state (3 is not reached), weights unchanged.
  EXPECT_EQ(res->nb_states, 3u);
  EXPECT_EQ(res->nb_transitions, 3u);
  EXPECT_EQ(pattern_paths(res.get()), (std::multiset<path>{{{1, 2}, {3, 4}}, {{2}, {5}}}));
}

TEST(ApplyPatterns, UntakenMatchThatWouldCompleteRemovesThePath) {
  // Pattern 1 2 weighs 10 + 20; the input reads 1 2 with weights 1, 2.
  fso_own in(build(3, {{0, 1, 1, 1}, {1, 2, 2, 2}}, {2}));
  fso_own model(build(3, {{0, 1, 10, 1}, {1, 2, 20, 2}}, {2}));
  // Skipping the match (pending 1 reaching final 2) gives no path.
  EXPECT_EQ(apply(in.get(), model.get()), (std::multiset<path>{{{1, 2}, {11, 22}}}));
}

TEST(ApplyPatterns, FinalInputStateWithARunningMatchIsNotFinal) {
  // Input 1 (final) then 2 (final); pattern 1 2.
  fso_own in(build(3, {{0, 1, 0, 1}, {1, 2, 0, 2}}, {1, 2}));
  fso_own model(build(3, {{0, 1, 10, 1}, {1, 2, 20, 2}}, {2}));
  fso_own res(new_mul_l4_fso_with_capacity(4, 2));
  table_own table = new_table();
  apply_patterns_fso_buff(res.get(), in.get(), model.get(), table.get());
  // (1, [1], []) runs a match: not final; (1, [], [1]) skipped it: final.
  std::vector<uint32_t> running{1, 1, MV_NONE, MV_END}, skipped{1, MV_NONE, 1, MV_END};
  const uint32_t run_state = lookup_hash_lset(table.get(), running.data());
  const uint32_t skip_state = lookup_hash_lset(table.get(), skipped.data());
  ASSERT_LT(run_state, res->nb_states);
  ASSERT_LT(skip_state, res->nb_states);
  EXPECT_EQ(res->stateType(res.get(), run_state), 0u);
  EXPECT_EQ(res->stateType(res.get(), skip_state), 5u);
  EXPECT_EQ(pattern_paths(res.get()), (std::multiset<path>{{{1}, {0}}, {{1, 2}, {10, 20}}}));
}

// Model: 0 -1/1-> A -2/2-> B (final) -1/4-> C -1/8-> E (final); C is final
// in the second row. Input: labels 1, 2, 1. The step examined leaves
// configuration (2, [B], []), where the candidates are the start (target A)
// and B going on (target C).
TEST(ApplyPatterns, TwoCandidatesGiveTheSubsetsAndTheEmptyChoice) {
  enum : uint32_t { A = 1, B = 2, C = 3, E = 4 };
  struct row {
    const char* what;
    std::vector<uint32_t> finals;
    std::vector<uint32_t> from;
    std::multiset<move> expected;
  } rows[] = {
      {"targets not final: three subsets and the empty choice",
       {B, E},
       {2, B, MV_NONE, MV_END},
       {{1, {A}, {C}}, {4, {C}, {A}}, {5, {A, C}, {}}, {0, {}, {C}}}},
      {"C final: B must go on, and the empty choice is refused",
       {B, C, E},
       {2, B, MV_NONE, MV_END},
       {{4, {C}, {A}}, {5, {A, C}, {}}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fso_own in(build(4, {{0, 1, 0, 1}, {1, 2, 0, 2}, {2, 1, 0, 3}}, {3}));
    fso_own model(build(5, {{0, 1, 1, A}, {A, 2, 2, B}, {B, 1, 4, C}, {C, 1, 8, E}}, r.finals));
    fso_own res(new_mul_l4_fso_with_capacity(4, 2));
    table_own table = new_table();
    apply_patterns_fso_buff(res.get(), in.get(), model.get(), table.get());
    EXPECT_EQ(moves_from(res.get(), table.get(), r.from), r.expected);
  }
}

TEST(ApplyPatterns, EmptyChoiceChecksOnlyContinuationsOfFinishedMatches) {
  // One-symbol pattern: the start candidate's target is final, yet the step
  // that takes no candidate stands (only continuations of final running
  // states are checked), with that target pending.
  fso_own in(build(2, {{0, 1, 0, 1}}, {1}));
  fso_own model(build(2, {{0, 1, 7, 1}}, {1}));
  EXPECT_EQ(apply(in.get(), model.get()), (std::multiset<path>{{{1}, {7}}, {{1}, {0}}}));
}

TEST(ApplyPatterns, DefaultSymbolIsFollowedWhereTheLabelHasNoTransition) {
  const uint32_t D = 99;
  struct row {
    const char* what;
    std::vector<pattern_arc> model_arcs;
    std::multiset<path> expected;
  } rows[] = {
      {"default inside a match", {{0, 1, 5, 1}, {1, D, 3, 2}}, {{{1, 7}, {5, 3}}}},
      {"start default", {{0, D, 2, 1}, {1, 7, 3, 2}}, {{{1, 7}, {2, 3}}}},
      // An actual transition wins over the default.
      {"label before default", {{0, 1, 5, 1}, {1, D, 3, 2}, {1, 7, 4, 2}}, {{{1, 7}, {5, 4}}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fso_own in(build(3, {{0, 1, 0, 1}, {1, 7, 0, 2}}, {2}));
    fso_own model(build(3, r.model_arcs, {r.model_arcs.back().to}));
    model->props(model.get())->defaults[0] = D;
    EXPECT_EQ(apply(in.get(), model.get()), r.expected);
  }
}

TEST(ApplyPatterns, ModelIsRelabelledOntoTheInputsAlphabet) {
  alph_o* in_alph = new_string_alph_o(10);
  alph_o* model_alph = new_string_alph_o(10);
  model_alph->find_or_add(model_alph, "pad");  // shifts the model's ids
  const uint32_t ix = in_alph->find_or_add(in_alph, "x"), iy = in_alph->find_or_add(in_alph, "y");
  const uint32_t mx = model_alph->find_or_add(model_alph, "x"),
                 my = model_alph->find_or_add(model_alph, "y");
  ASSERT_NE(ix, mx);
  fso_own in(build(3, {{0, ix, 1, 1}, {1, iy, 2, 2}}, {2}));
  in->setAlph(in.get(), 0, in_alph);
  fso_own model(build(3, {{0, mx, 10, 1}, {1, my, 20, 2}}, {2}));
  model->setAlph(model.get(), 0, model_alph);
  fso_own res(new_mul_l4_fso_with_capacity(4, 2));
  apply_patterns_fso(res.get(), in.get(), model.get());
  EXPECT_EQ(model->getAlph(model.get(), 0), in_alph);
  EXPECT_EQ(res->getAlph(res.get(), 0), in_alph);
  EXPECT_EQ(pattern_paths(res.get()), (std::multiset<path>{{{ix, iy}, {11, 22}}}));
}

TEST(ApplyPatterns, FloatWeights) {
  fso_own in(build(2, {{0, 1, fbits(0.25f), 1}}, {1}));
  fso_own model(build(2, {{0, 1, fbits(1.5f), 1}}, {1}));
  in->setAlph(in.get(), 1, alp_float_as_alph_o(new_alp_float(0)));
  fso_own res(new_mul_l4_fso_with_capacity(4, 2));
  apply_patterns_fso(res.get(), in.get(), model.get());
  EXPECT_EQ(pattern_paths(res.get()),
            (std::multiset<path>{{{1}, {fbits(1.75f)}}, {{1}, {fbits(0.25f)}}}));
}

TEST(ApplyPatterns, LabelsVariantIgnoresInputWeightsAndTakesTheModelsWeightAlphabet) {
  fso_own in(build(2, {{0, 1, 100, 1}}, {1}));
  fso_own model(build(2, {{0, 1, 7, 1}}, {1}));
  alph_o* ints = alp_int_as_alph_o(new_alp_int(1));
  model->setAlph(model.get(), 1, ints);
  fso_own res(new_mul_l4_fso_with_capacity(4, 2));
  table_own table = new_table();
  apply_patterns_labels_fso_buff(res.get(), in.get(), model.get(), table.get());
  EXPECT_EQ(pattern_paths(res.get()), (std::multiset<path>{{{1}, {7}}, {{1}, {0}}}));
  EXPECT_EQ(res->getAlph(res.get(), 1), ints);
}

TEST(ApplyPatterns, ResultProperties) {
  // The model claims to be deterministic and minimal with a default symbol;
  // an acyclic input gives an acyclic result, and without trash states the
  // result has no default symbol.
  fso_own in(build(2, {{0, 1, 0, 1}}, {1}));
  fso_own model(build(2, {{0, 1, 7, 1}}, {1}));
  in->props(in.get())->acyclic = FSO_YES;
  fso_props* mp = model->props(model.get());
  mp->deterministic = FSO_YES;
  mp->minimal = FSO_YES;
  mp->defaults[0] = 42;
  mp->epsilon[1] = 0;
  fso_own res(new_mul_l4_fso_with_capacity(4, 2));
  apply_patterns_fso(res.get(), in.get(), model.get());
  const fso_props* rp = res->props(res.get());
  EXPECT_EQ(rp->acyclic, FSO_YES);
  EXPECT_EQ(rp->deterministic, FSO_UNKNOWN);
  EXPECT_EQ(rp->minimal, FSO_UNKNOWN);
  EXPECT_EQ(rp->defaults[0], MV_NONE);
  EXPECT_EQ(rp->epsilon[1], 0u);

  // A cyclic input gives a cyclic result even over an acyclic model.
  fso_own loop(build(1, {{0, 1, 0, 0}}, {0}));
  mp->acyclic = FSO_YES;
  apply_patterns_fso(res.get(), loop.get(), model.get());
  EXPECT_NE(res->props(res.get())->acyclic, FSO_YES);
}

TEST(ApplyPatterns, RefusesMoreThanThirtyCandidates) {
  // Model 0 -1-> 1 -1-> 2 ... -1-> 31, states 1..31 final, weight 1: after k
  // steps on label 1 the only surviving configuration runs 1..k, and step k
  // has k candidates, all forced.
  std::vector<pattern_arc> chain;
  std::vector<uint32_t> finals;
  for (uint32_t s = 0; s < 31; ++s) {
    chain.push_back({s, 1, 1, s + 1});
    finals.push_back(s + 1);
  }
  fso_own model(build(32, chain, finals));
  for (uint32_t steps : {30u, 31u}) {
    SCOPED_TRACE(steps);
    std::vector<pattern_arc> line;
    for (uint32_t s = 0; s < steps; ++s) line.push_back({s, 1, 0, s + 1});
    fso_own in(build(steps + 1, line, {steps}));
    fso_own res(new_mul_l4_fso_with_capacity(4, 2));
    vizev_testing::recording_handler rec;
    apply_patterns_fso(res.get(), in.get(), model.get());
    if (steps == 30) {
      EXPECT_EQ(rec.count(), 0u);
      std::vector<uint32_t> w(30);
      for (uint32_t k = 0; k < 30; ++k) w[k] = k + 1;
      std::multiset<path> got = pattern_paths(res.get());
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got.begin()->second, w);
    } else {
      EXPECT_TRUE(rec.saw(
          MV_ERROR, "apply_patterns_fso: 31 candidates at one step, at most 30 can be combined\n"));
      EXPECT_EQ(res->nb_states, 0u);
    }
  }
}

TEST(ApplyPatterns, EmptyInputGivesEmptyResult) {
  fso_own in(new_mul_l4_fso_with_capacity(1, 2));
  fso_own model(build(2, {{0, 1, 7, 1}}, {1}));
  fso_own res(build(2, {{0, 1, 7, 1}}, {1}));
  apply_patterns_fso(res.get(), in.get(), model.get());
  EXPECT_EQ(res->nb_states, 0u);
}

// ---- against a brute-force reference ----
//
// For a deterministic trie model whose patterns are prefix-free and at least
// two symbols long, every start is the only candidate of its step and can
// never complete at once, so the construction has one plain meaning: along
// an input path, a match is started exactly where a pattern occurs, and each
// step weighs its input weight plus the model weights of the occurrences
// covering it. Every accepted input path gives exactly one result path.

struct trie_model {
  std::set<std::vector<uint32_t>> patterns;
  std::map<std::vector<uint32_t>, uint32_t> edge_weight;  // prefix -> weight of its last edge
};

trie_model random_model(std::mt19937& rng) {
  trie_model m;
  std::set<std::vector<uint32_t>> raw;
  for (uint32_t k = 0, n = 1 + rng() % 4; k < n; ++k) {
    std::vector<uint32_t> p(2 + rng() % 2);
    for (uint32_t& x : p) x = 1 + rng() % 3;
    raw.insert(p);
  }
  for (const auto& p : raw) {
    bool has_prefix = false;
    for (const auto& q : raw)
      if (q.size() < p.size() && std::equal(q.begin(), q.end(), p.begin())) has_prefix = true;
    if (!has_prefix) m.patterns.insert(p);
  }
  for (const auto& p : m.patterns)
    for (size_t i = 1; i <= p.size(); ++i) {
      std::vector<uint32_t> pre(p.begin(), p.begin() + i);
      if (!m.edge_weight.count(pre)) m.edge_weight[pre] = 1 + rng() % 50;
    }
  return m;
}

FSOBJECT* build_model(const trie_model& m) {
  std::map<std::vector<uint32_t>, uint32_t> ids{{{}, 0}};
  for (const auto& [pre, w] : m.edge_weight) ids.emplace(pre, static_cast<uint32_t>(ids.size()));
  std::vector<pattern_arc> arcs;
  std::vector<uint32_t> finals;
  for (const auto& [pre, w] : m.edge_weight) {
    std::vector<uint32_t> parent(pre.begin(), pre.end() - 1);
    arcs.push_back({ids.at(parent), pre.back(), w, ids.at(pre)});
    if (m.patterns.count(pre)) finals.push_back(ids.at(pre));
  }
  return build(static_cast<uint32_t>(ids.size()), arcs, finals);
}

struct dag {
  uint32_t states;
  std::vector<pattern_arc> arcs;
  std::vector<uint32_t> finals;
};

dag random_dag(std::mt19937& rng) {
  dag d;
  d.states = 2 + rng() % 5;
  std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> seen;
  for (uint32_t i = 0; i < d.states; ++i)
    for (uint32_t j = i + 1; j < d.states; ++j)
      for (uint32_t k = 0; k < 2; ++k)
        if (rng() % 3 == 0) {
          pattern_arc a{i, 1 + static_cast<uint32_t>(rng() % 3), static_cast<uint32_t>(rng() % 5),
                        j};
          if (seen.insert({a.from, a.label, a.weight, a.to}).second) d.arcs.push_back(a);
        }
  for (uint32_t s = 0; s < d.states; ++s)
    if (s == d.states - 1 || rng() % 3 == 0) d.finals.push_back(s);
  return d;
}

std::multiset<path> reference(const dag& d, const trie_model& m) {
  std::multiset<path> out;
  std::set<uint32_t> finals(d.finals.begin(), d.finals.end());
  std::vector<std::pair<uint32_t, path>> stack{{0, {}}};
  while (!stack.empty()) {
    auto [s, p] = stack.back();
    stack.pop_back();
    if (finals.count(s)) {
      const std::vector<uint32_t>& x = p.first;
      std::vector<uint32_t> w = p.second;
      for (size_t k = 0; k < x.size(); ++k)
        for (size_t len = 2; len <= 3 && k + len <= x.size(); ++len) {
          std::vector<uint32_t> occ(x.begin() + k, x.begin() + k + len);
          if (!m.patterns.count(occ)) continue;
          for (size_t i = 1; i <= len; ++i)
            w[k + i - 1] += m.edge_weight.at(std::vector<uint32_t>(occ.begin(), occ.begin() + i));
        }
      out.insert({x, w});
    }
    for (const pattern_arc& a : d.arcs)
      if (a.from == s) {
        path q = p;
        q.first.push_back(a.label);
        q.second.push_back(a.weight);
        stack.push_back({a.to, q});
      }
  }
  return out;
}

TEST(ApplyPatterns, MatchesBruteForceOnRandomLattices) {
  const uint32_t seed = fso_testkit::base_seed();
  std::mt19937 rng(seed);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    trie_model m = random_model(rng);
    dag d = random_dag(rng);
    fso_own in(build(d.states, d.arcs, d.finals));
    fso_own model(build_model(m));
    ASSERT_EQ(apply(in.get(), model.get()), reference(d, m));
  }
}

}  // namespace
