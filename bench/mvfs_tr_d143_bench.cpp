// TR_D143: packing a numbering transducer of 100,000 words and looking
// words up in it (a million lookups per iteration, reported per lookup).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"

namespace {

using bench_words::make_words;

// The numbering transducer of the words (minimal word automaton first, as
// dictionaries are built).
TR_L143* numbering(const std::vector<std::string>& words) {
  AT_L13* a = init_at_l13(1000);
  add_state_atl13(a);
  for (const std::string& w : words) add_path_tree_atl13(a, 0, w.c_str(), 5);
  minimize_at_l13(a, 1, nullptr, nullptr);
  TR_L143* t = new_tr_l143(0);
  tr_l143_from_at_l13(t, a);
  destroy_at_l13(a);
  return t;
}

void BM_PackTrD143(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)), 1);
  TR_L143* t = numbering(words);
  uint32_t size = 0;
  for (auto _ : state) {
    TR_D143* d = tr_l143_to_tr_d143(t, nullptr, 1);
    size = d->size;
    free_tr_d143(d, 0);
  }
  state.counters["states"] = t->nb_states;
  state.counters["cells"] = size;
  destroy_tr_l143(t);
}
BENCHMARK(BM_PackTrD143)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LookupTrD143(benchmark::State& state) {
  auto words = make_words(100000, 2);
  TR_L143* t = numbering(words);
  TR_D143* d = tr_l143_to_tr_d143(t, nullptr, static_cast<int>(state.range(0)));
  destroy_tr_l143(t);
  // A million probes: the words in random order, a tenth of them changed
  // so that some lookups fail.
  std::mt19937 rng(3);
  std::vector<std::string> probes;
  probes.reserve(1000000);
  for (size_t i = 0; i < 1000000; ++i) {
    std::string w = words[rng() % words.size()];
    if (i % 10 == 0) w.back() = 'A';
    probes.push_back(std::move(w));
  }
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const std::string& w : probes) {
      uint32_t fv = 0;
      sum += lookup_tr_d143(&fv, w.c_str(), d) + fv;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_lookup"] = benchmark::Counter(
      static_cast<double>(probes.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
  free_tr_d143(d, 0);
}
// 0: 16-bit targets where the table allows; 1: 32-bit targets.
BENCHMARK(BM_LookupTrD143)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
