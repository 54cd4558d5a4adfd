#include "mvfs/fso_sequ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvdt/u32_matrix.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// Base seed: VIZEV_FSO_SEED when set, else a fixed one.
uint32_t base_seed() {
  const char* env = std::getenv("VIZEV_FSO_SEED");
  return env != nullptr && *env != 0 ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10))
                                     : 20261217u;
}

// ---- building transducers from plain descriptions ----

struct sequ_arc {
  uint32_t from;
  std::vector<uint32_t> labels;  // one per band
  uint32_t to;
};
struct tspec {
  std::vector<uint32_t> tags;  // alphabet tag per band
  uint32_t states = 1;
  std::vector<sequ_arc> arcs;
  std::map<uint32_t, uint32_t> finals;  // state -> type
  uint32_t default_band = MV_NONE;
  uint32_t default_symbol = MV_NONE;
};

FSOBJECT* build(const tspec& sp) {
  std::vector<alph_o*> alphs;
  for (uint32_t tag : sp.tags) alphs.push_back(init_alph_o_from_type(tag));
  FSOBJECT* f = new_fso_of_alphabets(static_cast<uint32_t>(alphs.size()), alphs.data(), 1);
  for (uint32_t s = 0; s < sp.states; ++s) f->addState(f);
  for (const sequ_arc& a : sp.arcs) f->addTrans(f, a.from, a.labels.data(), a.to);
  for (auto [s, t] : sp.finals) f->setStateType(f, s, t);
  if (sp.default_band != MV_NONE) {
    fso_props* p = f->props(f);
    p->default_band = sp.default_band;
    p->defaults[sp.default_band] = sp.default_symbol;
  }
  return f;
}

std::vector<uint32_t> out_bands(uint32_t n, uint32_t band) {
  std::vector<uint32_t> v;
  for (uint32_t b = 0; b < n; ++b)
    if (b != band) v.push_back(b);
  return v;
}

// The transitions of state s labelled x on band, honouring the default
// symbol d (when not MV_NONE): without an explicit x transition, the d ones.
std::vector<std::pair<std::vector<uint32_t>, uint32_t>> step(FSOBJECT* f, uint32_t s, uint32_t x,
                                                             uint32_t band, uint32_t d) {
  const uint32_t n = f->spaceDim(f);
  std::vector<std::pair<std::vector<uint32_t>, uint32_t>> out, dflt;
  std::vector<uint32_t> labels(n);
  fso_trans_buf* b = f->getTransX(f);
  for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
    f->labelsX(f, labels.data(), t);
    if (labels[band] == x) out.emplace_back(labels, f->arrStateX(f, t));
    if (d != MV_NONE && labels[band] == d) dflt.emplace_back(labels, f->arrStateX(f, t));
  }
  f->freeTransX(f, b);
  return out.empty() ? dflt : out;
}

// Every output (per output band, summed as unsigned 32-bit) and every final
// type of the source's accepting paths for the input word.
struct outputs {
  std::set<std::vector<uint32_t>> vectors;   // whole output vectors
  std::vector<std::set<uint32_t>> per_band;  // projections
  std::set<uint32_t> types;
  bool accepted() const { return !types.empty(); }
};

outputs run_source(FSOBJECT* f, const std::vector<uint32_t>& w, uint32_t band, uint32_t d) {
  const uint32_t n = f->spaceDim(f);
  const std::vector<uint32_t> ob = out_bands(n, band);
  std::set<std::pair<uint32_t, std::vector<uint32_t>>> cur{{0, std::vector<uint32_t>(ob.size())}};
  for (uint32_t x : w) {
    std::set<std::pair<uint32_t, std::vector<uint32_t>>> next;
    for (const auto& [s, sums] : cur)
      for (const auto& [labels, to] : step(f, s, x, band, d)) {
        std::vector<uint32_t> v = sums;
        for (size_t j = 0; j < ob.size(); ++j) v[j] += labels[ob[j]];
        next.emplace(to, v);
      }
    cur = std::move(next);
  }
  outputs o;
  o.per_band.resize(ob.size());
  for (const auto& [s, sums] : cur) {
    const uint32_t t = f->stateType(f, s);
    if (t == 0) continue;
    o.types.insert(t);
    o.vectors.insert(sums);
    for (size_t j = 0; j < ob.size(); ++j) o.per_band[j].insert(sums[j]);
  }
  return o;
}

// The final outputs (rho list) of a state on a band, through the slots, or
// the transducer's own lists for TR_L143 (whose firstRho slot refuses).
std::set<uint32_t> rho_of(FSOBJECT* f, uint32_t s, uint32_t band) {
  std::set<uint32_t> out;
  if (f->type == TR_L143_TAG) {
    const auto* t = static_cast<const TR_L143*>(f->underlying);
    for (const tr_l143_rho* r = t->rho[band][s]; r != nullptr; r = r->next) out.insert(r->value);
    return out;
  }
  uint32_t v = 0;
  for (uintptr_t c = f->firstRho(f, &v, s, band); c != 0; c = f->nextRho(f, &v, c)) out.insert(v);
  return out;
}

// Walks the (sequential) result: per output band the labels' sum plus each
// final output. Fails the test when a state has two transitions for a label.
outputs run_result(FSOBJECT* f, const std::vector<uint32_t>& w, uint32_t band, uint32_t d) {
  const uint32_t n = f->spaceDim(f);
  const std::vector<uint32_t> ob = out_bands(n, band);
  outputs o;
  o.per_band.resize(ob.size());
  uint32_t s = 0;
  std::vector<uint32_t> sums(ob.size());
  for (uint32_t x : w) {
    auto next = step(f, s, x, band, d);
    EXPECT_LE(next.size(), 1u);
    if (next.empty()) return o;
    for (size_t j = 0; j < ob.size(); ++j) sums[j] += next[0].first[ob[j]];
    s = next[0].second;
  }
  const uint32_t t = f->stateType(f, s);
  if (t == 0) return o;
  o.types.insert(t);
  for (size_t j = 0; j < ob.size(); ++j) {
    std::set<uint32_t> finals = rho_of(f, s, ob[j]);
    EXPECT_FALSE(finals.empty()) << "an INT band always has a final output";
    for (uint32_t r : finals) o.per_band[j].insert(sums[j] + r);
  }
  return o;
}

std::vector<std::vector<uint32_t>> all_inputs(const std::vector<uint32_t>& letters,
                                              uint32_t max_len) {
  std::vector<std::vector<uint32_t>> out{{}};
  size_t from = 0;
  for (uint32_t len = 1; len <= max_len; ++len) {
    size_t to = out.size();
    for (size_t k = from; k < to; ++k)
      for (uint32_t l : letters) {
        auto w = out[k];
        w.push_back(l);
        out.push_back(w);
      }
    from = to;
  }
  return out;
}

std::string sequ_show(const std::vector<uint32_t>& w) {
  std::string s;
  for (uint32_t x : w) s += std::to_string(x) + " ";
  return s.empty() ? "<empty>" : s;
}

// The result agrees with the source on every input: same acceptance, the
// same outputs per band, a type the source can give; the result is
// sequential on the input band.
void expect_equivalent(FSOBJECT* src, FSOBJECT* res, uint32_t band,
                       const std::vector<uint32_t>& letters, uint32_t max_len, uint32_t d,
                       const std::string& where) {
  EXPECT_EQ(log_sequential_fso(nullptr, res, band), MV_NONE) << where;
  for (const auto& w : all_inputs(letters, max_len)) {
    const outputs a = run_source(src, w, band, d);
    const outputs b = run_result(res, w, band, d);
    ASSERT_EQ(a.accepted(), b.accepted()) << where << " input " << sequ_show(w);
    if (!a.accepted()) continue;
    EXPECT_EQ(a.per_band, b.per_band) << where << " input " << sequ_show(w);
    EXPECT_TRUE(a.types.count(*b.types.begin())) << where << " input " << sequ_show(w);
  }
}

// A random acyclic transducer (arcs go to higher states) with possibly
// several transitions per input label.
tspec random_acyclic(std::mt19937& rng, std::vector<uint32_t> tags, uint32_t band,
                     const std::vector<uint32_t>& letters) {
  tspec sp;
  sp.tags = std::move(tags);
  sp.states = 2 + rng() % 6;
  const uint32_t n = static_cast<uint32_t>(sp.tags.size());
  const uint32_t nb_arcs = rng() % (3 * sp.states);
  for (uint32_t k = 0; k < nb_arcs; ++k) {
    uint32_t from = rng() % (sp.states - 1);
    uint32_t to = from + 1 + rng() % (sp.states - from - 1);
    std::vector<uint32_t> labels(n);
    for (uint32_t b = 0; b < n; ++b)
      labels[b] = b == band ? letters[rng() % letters.size()] : rng() % 10;
    sp.arcs.push_back({from, labels, to});
  }
  for (uint32_t s = 0; s < sp.states; ++s)
    if (rng() % 3 == 0) sp.finals[s] = 1 + rng() % 2;
  return sp;
}

TEST(FsoSequ, RandomAcyclicTransducersKeepTheirOutputs) {
  const uint32_t seed = base_seed();
  std::mt19937 rng(seed);
  struct layout {
    std::vector<uint32_t> tags;
    uint32_t band;
    std::vector<uint32_t> letters;
  };
  const std::vector<layout> layouts = {
      {{ALPH_TAG_INT, ALPH_TAG_INT}, 0, {1, 2, 3}},             // MUL_L4, one output
      {{ALPH_TAG_INT, ALPH_TAG_INT, ALPH_TAG_INT}, 1, {1, 2}},  // input in the middle
      {{ALPH_TAG_CHAR, ALPH_TAG_INT}, 0, {'a', 'b', 'c'}},      // TR_L143
  };
  for (int round = 0; round < 60; ++round) {
    const layout& l = layouts[round % layouts.size()];
    tspec sp = random_acyclic(rng, l.tags, l.band, l.letters);
    fso_own src(build(sp));
    fso_own res(sequ_fso_buff(src.get(), l.band));
    ASSERT_NE(res, nullptr);
    const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
    expect_equivalent(src.get(), res.get(), l.band, l.letters, sp.states, MV_NONE, where);
    const fso_props* p = res->props(res.get());
    EXPECT_EQ(p->subsequential[l.band], FSO_YES);
    EXPECT_EQ(p->deterministic, FSO_YES);
    EXPECT_EQ(p->minimal, FSO_NO);
  }
}

TEST(FsoSequ, WordNumberListGivesEachWordItsNumbers) {
  // Every word is its own path from state 0, its number on the first
  // transition: heavily non-deterministic on the first letters.
  std::mt19937 rng(base_seed() + 1);
  std::map<std::vector<uint32_t>, std::set<uint32_t>> expected;
  tspec sp;
  sp.tags = {ALPH_TAG_CHAR, ALPH_TAG_INT};
  sp.states = 1;
  for (int k = 0; k < 40; ++k) {
    std::vector<uint32_t> word(1 + rng() % 4);
    for (uint32_t& c : word) c = 'a' + rng() % 3;
    const uint32_t number = rng() % 1000;
    expected[word].insert(number);
    uint32_t from = 0;
    for (size_t i = 0; i < word.size(); ++i) {
      sp.arcs.push_back({from, {word[i], i == 0 ? number : 0u}, sp.states});
      from = sp.states++;
    }
    sp.finals[from] = 5;
  }
  fso_own src(build(sp));
  fso_own res(sequ_fso_buff(src.get(), 0));
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->type, TR_L143_TAG);
  for (const auto& w : all_inputs({'a', 'b', 'c'}, 4)) {
    const outputs b = run_result(res.get(), w, 0, MV_NONE);
    auto it = expected.find(w);
    if (it == expected.end()) {
      EXPECT_FALSE(b.accepted()) << sequ_show(w);
      continue;
    }
    ASSERT_TRUE(b.accepted()) << sequ_show(w);
    EXPECT_EQ(b.per_band[0], it->second) << sequ_show(w);
  }
}

// A deterministic transducer with cycles over inputs {1, 2}.
tspec random_deterministic(std::mt19937& rng, uint32_t states) {
  tspec sp;
  sp.tags = {ALPH_TAG_INT, ALPH_TAG_INT};
  sp.states = states;
  for (uint32_t s = 0; s < states; ++s) {
    for (uint32_t x = 1; x <= 2; ++x)
      if (rng() % 4 != 0)
        sp.arcs.push_back(
            {s, {x, static_cast<uint32_t>(rng() % 10)}, static_cast<uint32_t>(rng() % states)});
    if (rng() % 2 == 0) sp.finals[s] = 1;
  }
  return sp;
}

// The states reachable from state 0.
uint32_t reachable(FSOBJECT* f) {
  std::set<uint32_t> seen{0};
  std::vector<uint32_t> todo{0};
  fso_trans_buf* b = f->getTransX(f);
  while (!todo.empty()) {
    uint32_t s = todo.back();
    todo.pop_back();
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t))
      if (seen.insert(f->arrStateX(f, t)).second) todo.push_back(f->arrStateX(f, t));
  }
  f->freeTransX(f, b);
  return static_cast<uint32_t>(seen.size());
}

TEST(FsoSequ, SequentialSourceKeepsItsStatesAndGetsFinalOutputZero) {
  std::mt19937 rng(base_seed() + 2);
  for (int round = 0; round < 20; ++round) {
    fso_own src(build(random_deterministic(rng, 1 + rng() % 6)));
    fso_own res(sequ_fso_buff(src.get(), 0));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->nb_states, reachable(src.get())) << "round " << round;
    for (uint32_t s = 0; s < res->nb_states; ++s)
      if (res->stateType(res.get(), s) != 0) {
        EXPECT_EQ(rho_of(res.get(), s, 1), std::set<uint32_t>{0});
      }
    expect_equivalent(src.get(), res.get(), 0, {1, 2}, 6, MV_NONE,
                      "round " + std::to_string(round));
  }
}

TEST(FsoSequ, CyclicTransducerWithBoundedDelay) {
  // Two copies of one deterministic transducer entered with outputs 3 and 5
  // more than the original: the delay stays 2 on every cycle.
  std::mt19937 rng(base_seed() + 3);
  for (int round = 0; round < 20; ++round) {
    tspec d = random_deterministic(rng, 1 + rng() % 5);
    tspec sp;
    sp.tags = d.tags;
    sp.states = 1 + 2 * d.states;
    for (const sequ_arc& a : d.arcs)
      for (uint32_t copy = 0; copy < 2; ++copy) {
        const uint32_t off = 1 + copy * d.states;
        sp.arcs.push_back({a.from + off, a.labels, a.to + off});
        if (a.from == 0)
          sp.arcs.push_back({0, {a.labels[0], a.labels[1] + 3 + 2 * copy}, a.to + off});
      }
    for (auto [s, t] : d.finals) {
      sp.finals[s + 1] = t;
      sp.finals[s + 1 + d.states] = t;
    }
    if (d.finals.count(0)) sp.finals[0] = 1;
    fso_own src(build(sp));
    fso_own res(sequ_fso_buff(src.get(), 0));
    ASSERT_NE(res, nullptr);
    expect_equivalent(src.get(), res.get(), 0, {1, 2}, 6, MV_NONE,
                      "round " + std::to_string(round));
  }
}

TEST(FsoSequ, SameLabelWeightsThreeAndFive) {
  tspec sp;
  sp.tags = {ALPH_TAG_INT, ALPH_TAG_INT};
  sp.states = 3;
  sp.arcs = {{0, {1, 3}, 1}, {0, {1, 5}, 2}};
  sp.finals = {{1, 7}, {2, 4}};
  fso_own src(build(sp));
  std::vector<alph_o*> alphs{src->getAlph(src.get(), 0), src->getAlph(src.get(), 1)};
  fso_own dest(new_fso_of_alphabets(2, alphs.data(), 1));
  hash_lset_own table(new_hash_lset(4, 40));
  ASSERT_EQ(sequ_fso_to_buff(dest.get(), src.get(), 0, table.get(), nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(dest->nb_states, 2u);
  std::vector<uint32_t> labels(2);
  fso_trans_buf* b = dest->getTransX(dest.get());
  ASSERT_NE(dest->firstTransX(dest.get(), b, 0), nullptr);
  dest->labelsX(dest.get(), labels.data(), b);
  EXPECT_EQ(labels, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(dest->arrStateX(dest.get(), b), 1u);
  EXPECT_EQ(dest->nextTransX(dest.get(), b), nullptr);
  dest->freeTransX(dest.get(), b);
  // The arrival subset holds both targets with residuals 0 and 2, in order.
  const uint32_t* seq = sequence_of_id_hash_lset(table.get(), 1);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(seq, seq + 5), (std::vector<uint32_t>{1, 0, 2, 2, MV_END}));
  // The last final tuple in subset order (state 2) gives the type.
  EXPECT_EQ(dest->stateType(dest.get(), 1), 4u);
  EXPECT_EQ(rho_of(dest.get(), 1, 1), (std::set<uint32_t>{0, 2}));
  EXPECT_EQ(dest->props(dest.get())->band_p[1], 2u);
  EXPECT_EQ(dest->props(dest.get())->band_p[0], 0u);
}

TEST(FsoSequ, CallerBuffersAreReusedAndWrongHeapWidthIsReported) {
  std::mt19937 rng(base_seed() + 4);
  hash_lset_own table(new_hash_lset(2, 8));
  u32_matrix_own wrong(new_u32_matrix(10, 5));
  std::unique_ptr<d_int, free_fn<free_d_int>> canon(new_d_int(4));
  std::unique_ptr<plmr, free_fn<free_plmr>> pool(new_plmr(64));
  for (int round = 0; round < 10; ++round) {
    tspec sp = random_acyclic(rng, {ALPH_TAG_INT, ALPH_TAG_INT}, 0, {1, 2});
    fso_own src(build(sp));
    fso_own dest(new_mul_l4_fso_with_capacity(4, 2));
    dest->setAlph(dest.get(), 1, src->getAlph(src.get(), 1));
    vizev_testing::recording_handler rec;
    ASSERT_EQ(sequ_fso_to_buff(dest.get(), src.get(), 0, table.get(), canon.get(), pool.get(),
                               wrong.get()),
              1);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.saw(MV_ERROR, "The buffer <lh> should be of dimension 2 (not 5)\n"));
    EXPECT_EQ(table->count, dest->nb_states);
    expect_equivalent(src.get(), dest.get(), 0, {1, 2}, sp.states, MV_NONE,
                      "round " + std::to_string(round));
  }
}

TEST(FsoSequ, RefusalsReturnNull) {
  vizev_testing::recording_handler rec;
  tspec sp;
  // A STRING band without its weight flag hands out no weight alphabet.
  sp.tags = {ALPH_TAG_INT, ALPH_TAG_STRING_DIC};
  sp.arcs = {{0, {1, 1}, 0}};
  fso_own src(build(sp));
  EXPECT_EQ(sequ_fso_buff(src.get(), 0), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "Band 1 cannot be an output band: its alphabet has no weight "
                      "operations\n"));
  rec.clear();
  EXPECT_EQ(sequ_fso_buff(src.get(), 2), nullptr);
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "Argument for band is 2, but <fso> only has 2 bands (dimensions)\n"));
  // A source without states: nothing processed.
  tspec empty;
  empty.tags = {ALPH_TAG_INT, ALPH_TAG_INT};
  empty.states = 0;
  fso_own none(build(empty));
  rec.clear();
  EXPECT_EQ(sequ_fso_buff(none.get(), 0), nullptr);
  EXPECT_EQ(rec.count(), 0u);
}

TEST(FsoSequ, DefaultSymbolStandsForEveryOtherInput) {
  // Input symbols 1..3 and the default 9; 4 never appears explicitly, so
  // only default transitions read it.
  const uint32_t d = 9;
  std::mt19937 rng(base_seed() + 5);
  for (int round = 0; round < 150; ++round) {
    // Few input letters: subsets where one tuple reads x and another only
    // has its default transition come often.
    tspec sp = random_acyclic(rng, {ALPH_TAG_INT, ALPH_TAG_INT}, 0, {1, 2, d});
    sp.default_band = 0;
    sp.default_symbol = d;
    fso_own src(build(sp));
    fso_own res(sequ_fso_buff(src.get(), 0));
    ASSERT_NE(res, nullptr);
    const fso_props* p = res->props(res.get());
    EXPECT_EQ(p->default_band, 0u);
    EXPECT_EQ(p->defaults[0], d);
    EXPECT_EQ(p->subsequential[0], FSO_YES);
    EXPECT_EQ(p->deterministic, FSO_NO);
    expect_equivalent(src.get(), res.get(), 0, {1, 2, 4}, std::min(sp.states, 5u), d,
                      "round " + std::to_string(round));
  }
}

TEST(FsoSequ, DefaultTransitionsJoinExplicitOnesOfOtherTuples) {
  // After input 1 the subset holds states 1 and 2; on input 2 state 1 has
  // its own transition and state 2 its default one: both outputs stay.
  const uint32_t d = 9;
  tspec sp;
  sp.tags = {ALPH_TAG_INT, ALPH_TAG_INT};
  sp.states = 5;
  sp.arcs = {{0, {1, 0}, 1}, {0, {1, 0}, 2}, {1, {2, 5}, 3}, {2, {d, 7}, 4}};
  sp.finals = {{3, 1}, {4, 1}};
  sp.default_band = 0;
  sp.default_symbol = d;
  fso_own src(build(sp));
  fso_own res(sequ_fso_buff(src.get(), 0));
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(run_result(res.get(), {1, 2}, 0, d).per_band[0], (std::set<uint32_t>{5, 7}));
  EXPECT_EQ(run_result(res.get(), {1, 6}, 0, d).per_band[0], (std::set<uint32_t>{7}));
  expect_equivalent(src.get(), res.get(), 0, {1, 2, 3, 6}, 3, d, "fixed");
}

TEST(FsoSequ, LogSequential) {
  tspec sp;
  sp.tags = {ALPH_TAG_CHAR, ALPH_TAG_INT};
  sp.states = 3;
  sp.arcs = {{0, {'a', 1}, 1}, {0, {'b', 1}, 1}, {1, {'c', 1}, 2}, {1, {'c', 2}, 2}};
  fso_own src(build(sp));
  EXPECT_EQ(log_sequential_fso(nullptr, src.get(), 0), 1u);
  char* buf = nullptr;
  size_t len = 0;
  FILE* m = open_memstream(&buf, &len);
  EXPECT_EQ(log_sequential_fso(m, src.get(), 0), 1u);
  // On band 1 the outputs 1 of state 0 repeat.
  EXPECT_EQ(log_sequential_fso(m, src.get(), 1), 1u);
  fso_own res(sequ_fso_buff(src.get(), 0));
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(log_sequential_fso(m, res.get(), 0), MV_NONE);
  fclose(m);
  EXPECT_EQ(std::string(buf, len),
            "Transducer is NOT sequential on band 0;\n"
            "state 1 has two transitions with \"c\" as input.\n"
            "Transducer is NOT sequential on band 1;\n"
            "state 0 has two transitions with \"1\" as input.\n"
            "Transducer is sequential on band 0.\n");
  free(buf);
}

// ---- string outputs ----

// The text of an id of a STRING alphabet.
std::string text_of(alph_o* a, uint32_t id) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(16));
  a->string_of_id(a, s.get(), id);
  return get_d_string(s.get());
}

// Every input over {a, b} up to length 5 reaches in res exactly the output
// the dictionary gives it: the texts of the output labels along the path,
// then each final output (none when the residual was empty).
void expect_string_outputs(FSOBJECT* res, alph_o* out,
                           const std::map<std::string, std::string>& dictionary, int round) {
  for (const auto& w : all_inputs({'a', 'b'}, 5)) {
    std::set<std::string> expected;
    std::string input;
    for (uint32_t x : w) input += static_cast<char>(x);
    if (auto it = dictionary.find(input); it != dictionary.end()) expected.insert(it->second);
    std::set<std::string> got;
    uint32_t s = 0;
    std::string text;
    bool walked = true;
    for (uint32_t x : w) {
      auto next = step(res, s, x, 0, MV_NONE);
      if (next.empty()) {
        walked = false;
        break;
      }
      text += text_of(out, next[0].first[1]);
      s = next[0].second;
    }
    if (walked && res->stateType(res, s) != 0) {
      std::set<uint32_t> finals = rho_of(res, s, 1);
      EXPECT_EQ(finals.count(out->getEpsilon(out)), 0u) << "round " << round;
      if (finals.empty()) got.insert(text);
      for (uint32_t r : finals) got.insert(text + text_of(out, r));
    }
    EXPECT_EQ(got, expected) << "round " << round << " input " << sequ_show(w);
  }
}

// A two-band source over the alphabets in/out: band 0 reads the letters of
// a word, each word on a path of its own; band 1 writes one byte a
// transition ('0' writes nothing). Each word has one output, at most as long
// as the word, its bytes spread over the path; dictionary receives them.
FSOBJECT* word_output_paths(alph_o* in, alph_o* out, std::mt19937& rng,
                            std::map<std::string, std::string>& dictionary) {
  alph_o* alphs[2] = {in, out};
  FSOBJECT* src = new_fso_of_alphabets(2, alphs, 1);
  for (int k = 0; k < 12; ++k) {
    std::string word(1 + rng() % 4, 'a'), output;
    for (char& c : word) c = static_cast<char>('a' + rng() % 2);
    for (size_t i = rng() % (word.size() + 1); i > 0; --i) output += "xyz"[rng() % 3];
    dictionary.emplace(word, output);
  }
  src->addState(src);
  uint32_t states = 1;
  for (const auto& [word, output] : dictionary) {
    // Which positions write a byte: output.size() of them, at random.
    std::vector<bool> writes(word.size(), false);
    for (size_t placed = 0; placed < output.size();) {
      size_t i = rng() % word.size();
      if (!writes[i]) writes[i] = true, ++placed;
    }
    uint32_t from = 0;
    size_t next_byte = 0;
    for (size_t i = 0; i < word.size(); ++i) {
      const uint32_t labels[2] = {
          static_cast<uint8_t>(word[i]),
          writes[i] ? static_cast<uint8_t>(output[next_byte++]) : uint32_t{'0'}};
      src->addState(src);
      src->addTrans(src, from, labels, states);
      from = states++;
    }
    src->setStateType(src, from, 5);
  }
  return src;
}

TEST(FsoSequString, WordStringListGivesEachWordItsString) {
  // The output band is a string dictionary that is its own weight algebra.
  std::mt19937 rng(base_seed() + 6);
  for (int round = 0; round < 30; ++round) {
    alph_o* strings = new_string_alph_o(100);
    static_cast<ALP_DIC_D143*>(strings->impl)->weight = 1;
    std::map<std::string, std::string> dictionary;
    fso_own src(word_output_paths(init_alph_o_from_type(ALPH_TAG_CHAR), strings, rng, dictionary));
    ASSERT_EQ(src->type, MUL_L4_TAG);
    fso_own res(sequ_fso_buff(src.get(), 0));
    ASSERT_NE(res, nullptr);
    alph_o* out = res->getAlph(res.get(), 1);
    ASSERT_EQ(out, strings);
    EXPECT_EQ(log_sequential_fso(nullptr, res.get(), 0), MV_NONE);
    expect_string_outputs(res.get(), out, dictionary, round);
  }
}

TEST(FsoSequString, ByteOutputsAccumulateInANewStringAlphabet) {
  // A byte output band hands out a fresh string alphabet whose epsilon
  // character is the band's epsilon byte; the result owns it.
  std::mt19937 rng(base_seed() + 7);
  for (int round = 0; round < 10; ++round) {
    std::map<std::string, std::string> dictionary;
    fso_own src(word_output_paths(init_alph_o_from_type(ALPH_TAG_CHAR),
                                  init_alph_o_from_type(ALPH_TAG_CHAR), rng, dictionary));
    fso_own res(sequ_fso_buff(src.get(), 0));
    ASSERT_NE(res, nullptr);
    alph_o* out = res->getAlph(res.get(), 1);
    ASSERT_EQ(out->tag, ALPH_TAG_STRING_DIC);
    EXPECT_EQ(static_cast<ALP_DIC_D143*>(out->impl)->epsilon_char, '0');
    EXPECT_EQ(log_sequential_fso(nullptr, res.get(), 0), MV_NONE);
    expect_string_outputs(res.get(), out, dictionary, round);
  }
}

}  // namespace
