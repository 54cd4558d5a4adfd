// Tagger lattices: a sentence of N tokens with 5 weighted readings each (a
// two-band MUL_L4: band 0 tag ids out of 40, band 1 integer weights).
// best_paths_fso keeps the best-scoring readings; apply_patterns_fso runs a
// tag-bigram model (every pair of tags a pattern of two symbols with its own
// weight) along every path, and the last benchmark does both, as a tagger
// does per sentence.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "mvdt/hash_lset.h"
#include "mvfs/fso_best_path.h"
#include "mvfs/fso_patterns.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"

namespace {

constexpr uint32_t TAGS = 40;
constexpr uint32_t READINGS = 5;

struct fso_del {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_del>;

void add(FSOBJECT* f, uint32_t from, uint32_t label, uint32_t weight, uint32_t to) {
  uint32_t l[2] = {label, weight};
  f->addTrans(f, from, l, to);
}

// tokens + 1 states in a line, READINGS distinct tags between neighbours.
fso_own lattice(uint32_t tokens, uint32_t seed) {
  std::mt19937 rng(seed);
  fso_own f(new_mul_l4_fso_with_capacity(tokens + 2, 2));
  for (uint32_t s = 0; s <= tokens; ++s) f->addState(f.get());
  for (uint32_t s = 0; s < tokens; ++s) {
    uint32_t first = rng() % TAGS;
    for (uint32_t r = 0; r < READINGS; ++r)
      add(f.get(), s, (first + r * 7) % TAGS, rng() % 100, s + 1);
  }
  f->setStateType(f.get(), tokens, 5);
  f->props(f.get())->acyclic = FSO_YES;
  return f;
}

// Start -a/0-> a -b/w(a,b)-> (a,b) final, for every pair of tags.
fso_own bigram_model() {
  std::mt19937 rng(99);
  fso_own m(new_mul_l4_fso_with_capacity(1 + TAGS + TAGS * TAGS, 2));
  for (uint32_t s = 0; s < 1 + TAGS + TAGS * TAGS; ++s) m->addState(m.get());
  for (uint32_t a = 0; a < TAGS; ++a) {
    add(m.get(), 0, a, 0, 1 + a);
    for (uint32_t b = 0; b < TAGS; ++b) {
      const uint32_t f = 1 + TAGS + a * TAGS + b;
      add(m.get(), 1 + a, b, rng() % 50, f);
      m->setStateType(m.get(), f, 5);
    }
  }
  return m;
}

void BM_best_paths_fso(benchmark::State& state) {
  const uint32_t tokens = static_cast<uint32_t>(state.range(0));
  fso_own in = lattice(tokens, 7);
  fso_own res(new_mul_l4_fso_with_capacity(tokens + 2, 2));
  for (auto _ : state) benchmark::DoNotOptimize(best_paths_fso(res.get(), in.get(), 1, 1));
  state.SetItemsProcessed(state.iterations() * tokens);
}
BENCHMARK(BM_best_paths_fso)->Arg(10)->Arg(50)->Arg(200);

void BM_apply_patterns_fso(benchmark::State& state) {
  const uint32_t tokens = static_cast<uint32_t>(state.range(0));
  fso_own in = lattice(tokens, 7);
  fso_own model = bigram_model();
  fso_own res(new_mul_l4_fso_with_capacity(1000, 2));
  std::unique_ptr<hash_lset, void (*)(hash_lset*)> table(new_hash_lset(1000, 1000), free_hash_lset);
  for (auto _ : state) {
    apply_patterns_fso_buff(res.get(), in.get(), model.get(), table.get());
    benchmark::DoNotOptimize(res->nb_states);
  }
  state.counters["result_states"] = res->nb_states;
  state.SetItemsProcessed(state.iterations() * tokens);
}
BENCHMARK(BM_apply_patterns_fso)->Arg(10)->Arg(50)->Arg(200);

void BM_apply_then_best_paths(benchmark::State& state) {
  const uint32_t tokens = static_cast<uint32_t>(state.range(0));
  fso_own in = lattice(tokens, 7);
  fso_own model = bigram_model();
  fso_own applied(new_mul_l4_fso_with_capacity(1000, 2));
  fso_own best(new_mul_l4_fso_with_capacity(1000, 2));
  std::unique_ptr<hash_lset, void (*)(hash_lset*)> table(new_hash_lset(1000, 1000), free_hash_lset);
  for (auto _ : state) {
    apply_patterns_fso_buff(applied.get(), in.get(), model.get(), table.get());
    benchmark::DoNotOptimize(best_paths_fso(best.get(), applied.get(), 1, 1));
  }
  state.SetItemsProcessed(state.iterations() * tokens);
}
BENCHMARK(BM_apply_then_best_paths)->Arg(50);

}  // namespace
