// MUL_HF: compressing a word trie (time and stream size), decoding every
// transition through the kind's slots (firstTransX / nextTransX /
// arrStateX; items are transitions, so the rate gives the cost of one
// decoded transition), the same walk over the source AT_L13 for
// comparison, and word lookups with firstTransLetX. Sizes are numbers of
// words; the trie of 230000 words holds about a million transitions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_hf.h"
#include "mvzp/bit_vector.h"

namespace {

using bench_words::distinct_words;

// A word trie (not minimized: every word adds its own tail).
AT_L13* trie(const std::vector<std::string>& words) {
  AT_L13* a = init_at_l13(1 << 20);
  add_state_atl13(a);
  for (const std::string& w : words) add_path_tree_atl13(a, 0, w.c_str(), 5);
  ++a->refcount;
  return a;
}

// Every transition of every state; returns the sum of the targets.
uint64_t walk_all(FSOBJECT* f, fso_trans_buf* c) {
  uint64_t sum = 0;
  for (uint32_t s = 0; s < f->nb_states; ++s)
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t != nullptr; t = f->nextTransX(f, c))
      sum += f->arrStateX(f, t);
  return sum;
}

void BM_build_mul_hf(benchmark::State& state) {
  AT_L13* a = trie(distinct_words(state.range(0)));
  uint64_t bytes = 0;
  for (auto _ : state) {
    MUL_HF* m = mul_hf_from_at_l13(a);
    bytes = m->stream->nbytes;
    release_mul_hf(m, 0);
  }
  state.counters["states"] = a->nb_states;
  state.counters["transitions"] = a->nb_transitions;
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  state.counters["bits_per_transition"] = 8.0 * static_cast<double>(bytes) / a->nb_transitions;
  free_at_l13(a, 0);
}
BENCHMARK(BM_build_mul_hf)->Arg(20000)->Arg(230000)->Unit(benchmark::kMillisecond);

void BM_build_mul_hf_from_fso(benchmark::State& state) {
  AT_L13* a = trie(distinct_words(state.range(0)));
  FSOBJECT* src = at_l13_fso_wrap(a);
  for (auto _ : state) release_mul_hf(fso_to_mul_hf_buff(src), 0);
  free_fso(src);
  free_at_l13(a, 0);
}
BENCHMARK(BM_build_mul_hf_from_fso)->Arg(230000)->Unit(benchmark::kMillisecond);

void BM_decode_all_mul_hf(benchmark::State& state) {
  AT_L13* a = trie(distinct_words(state.range(0)));
  MUL_HF* m = mul_hf_from_at_l13(a);
  FSOBJECT* f = mul_hf_fso_wrap(m);
  fso_trans_buf* c = f->getTransX(f);
  for (auto _ : state) benchmark::DoNotOptimize(walk_all(f, c));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m->nb_transitions));
  state.counters["transitions"] = m->nb_transitions;
  f->freeTransX(f, c);
  free_fso(f);
  free_at_l13(a, 0);
}
BENCHMARK(BM_decode_all_mul_hf)->Arg(230000)->Unit(benchmark::kMillisecond);

void BM_walk_all_at_l13(benchmark::State& state) {
  AT_L13* a = trie(distinct_words(state.range(0)));
  FSOBJECT* f = at_l13_fso_wrap(a);
  fso_trans_buf* c = f->getTransX(f);
  for (auto _ : state) benchmark::DoNotOptimize(walk_all(f, c));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(a->nb_transitions));
  f->freeTransX(f, c);
  free_fso(f);
  free_at_l13(a, 0);
}
BENCHMARK(BM_walk_all_at_l13)->Arg(230000)->Unit(benchmark::kMillisecond);

void BM_lookup_mul_hf(benchmark::State& state) {
  std::vector<std::string> words = distinct_words(state.range(0));
  AT_L13* a = trie(words);
  MUL_HF* m = mul_hf_from_at_l13(a);
  FSOBJECT* f = mul_hf_fso_wrap(m);
  fso_trans_buf* c = f->getTransX(f);
  std::mt19937 rng(7);
  std::vector<std::string> probe(4096);
  for (std::string& p : probe) p = words[rng() % words.size()];
  size_t i = 0;
  uint64_t found = 0;
  for (auto _ : state) {
    const std::string& w = probe[i++ & 4095];
    found += bench_words::accepts_through_slots(f, c, w);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
  f->freeTransX(f, c);
  free_fso(f);
  free_at_l13(a, 0);
}
BENCHMARK(BM_lookup_mul_hf)->Arg(230000);

}  // namespace
