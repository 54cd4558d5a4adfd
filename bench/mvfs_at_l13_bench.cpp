// AT_L13 and AT_DIR_13: building word trees, walking transitions through the
// finite-state object, minimizing, packing and looking words up.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fsobject.h"

namespace {

using bench_words::make_words;

// State 0 has to exist before the first word is added, because every path starts there. The tree
// is returned unminimized and the caller must free it.
AT_L13* build(const std::vector<std::string>& words) {
  AT_L13* a = init_at_l13(1000);
  add_state_atl13(a);
  for (const std::string& w : words) add_path_tree_atl13(a, 0, w.c_str(), 5);
  return a;
}

// Freeing the tree is inside the loop, so the time covers building and destroying.
void BM_BuildWordTree(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    AT_L13* a = build(words);
    benchmark::DoNotOptimize(a->nb_states);
    destroy_at_l13(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildWordTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WalkTransitions(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)), 2);
  AT_L13* a = build(words);
  // The wrapper takes over the automaton: free_fso(f) at the end releases both, so there must be
  // no destroy_at_l13(a) as well.
  FSOBJECT* f = at_l13_fso_wrap(a);
  // The buffer holds the current transition. firstTransX and nextTransX move it and arrStateX
  // reads it, so one buffer serves one walk at a time.
  void* buf = f->getTransX(f);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t s = 0; s < f->nb_states; ++s)
      for (void* t = f->firstTransX(f, buf, s); t; t = f->nextTransX(f, buf))
        sum += f->arrStateX(f, buf);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["transitions"] = f->nb_transitions;
  state.SetItemsProcessed(state.iterations() * f->nb_transitions);
  f->freeTransX(f, buf);
  free_fso(f);
}
BENCHMARK(BM_WalkTransitions)->Arg(150000)->Unit(benchmark::kMillisecond);

// The word tree is rebuilt in each pass because minimizing changes it in place. The time therefore
// includes building and freeing; BM_BuildWordTree gives the share of the tree alone.
void BM_MinimizeAndPack(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)), 3);
  for (auto _ : state) {
    AT_L13* a = build(words);
    minimize_at_l13(a, 1, nullptr, nullptr);
    AT_DIR_13* d = at_l13_to_at_dir_13(a, nullptr, 1);
    benchmark::DoNotOptimize(d->size);
    free_at_dir_13(d, 0);
    destroy_at_l13(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Iterations(1) fixes the run at a single pass instead of letting the library choose the number.
BENCHMARK(BM_MinimizeAndPack)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_LookupAtDir13(benchmark::State& state) {
  auto words = make_words(100000, 4);
  AT_L13* a = build(words);
  minimize_at_l13(a, 1, nullptr, nullptr);
  AT_DIR_13* d = at_l13_to_at_dir_13(a, nullptr, 1);
  auto probes = make_words(4096, 5);
  // Even slots get dictionary words, for example probes[2] becomes words[14]; odd slots keep the
  // words drawn with seed 5. Half of the lookups are thus certain to succeed.
  for (size_t i = 0; i < probes.size(); i += 2) probes[i] = words[i * 7 % words.size()];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup_at_dir_13(probes[i].c_str(), d));
    // The mask wraps 4095 to 0 and works only because 4096 is a power of two; it must change
    // together with the number of probes.
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
  free_at_dir_13(d, 0);
  destroy_at_l13(a);
}
BENCHMARK(BM_LookupAtDir13);

// Uses the same words and probes as BM_LookupAtDir13, but on the tree as built, without
// minimizing, so the two differ in automaton size as well as in layout.
void BM_LookupAtL13(benchmark::State& state) {
  auto words = make_words(100000, 4);
  AT_L13* a = build(words);
  auto probes = make_words(4096, 5);
  for (size_t i = 0; i < probes.size(); i += 2) probes[i] = words[i * 7 % words.size()];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup_at_l13(probes[i].c_str(), a));
    i = (i + 1) & 4095;
  }
  state.SetItemsProcessed(state.iterations());
  destroy_at_l13(a);
}
BENCHMARK(BM_LookupAtL13);

}  // namespace
