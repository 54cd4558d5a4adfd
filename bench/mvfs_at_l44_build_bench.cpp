// The incremental minimal builder (inc_build_from_iterator_at_l44) on sorted
// word lists up to a million words: time per word, and the peak of the
// engine's live heap bytes during one build (through the allocation hooks),
// with the result's state and transition counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mvfs/at_l44.h"
#include "mvfs/at_l44_build.h"
#include "mvfs/fsobject.h"
#include "mvstd/mem.h"

namespace {

// n distinct sorted words of 3 to 12 letters with shared prefixes and
// suffixes, as in inflected word lists.
const std::vector<std::string>& sorted_words(size_t n) {
  static std::vector<std::string> cache;
  if (cache.size() == n) return cache;
  std::mt19937 rng(44);
  const char* suffixes[] = {"", "s", "ed", "ing", "er", "ers", "ly", "ness"};
  std::vector<std::string> w;
  w.reserve(n + n / 4);
  while (w.size() < n + n / 4) {
    std::string s;
    size_t len = 3 + rng() % 7;
    for (size_t k = 0; k < len; ++k) s.push_back(static_cast<char>('a' + rng() % 26));
    s += suffixes[rng() % 8];
    w.push_back(s);
  }
  std::sort(w.begin(), w.end());
  w.erase(std::unique(w.begin(), w.end()), w.end());
  w.resize(std::min(w.size(), n));
  cache = w;
  return cache;
}

struct words_cursor {
  const std::vector<std::string>* words;
};
const char* next_word(uint32_t* cursor, uint32_t* number, void* data) {
  auto* w = static_cast<words_cursor*>(data);
  if (*cursor >= w->words->size()) return nullptr;
  *number = 0;
  return (*w->words)[(*cursor)++].c_str();
}

// Live and peak bytes of blocks allocated through the engine's hooks; each
// block carries its size in a 16-byte header.
int64_t live_bytes = 0, peak_bytes = 0;
void* counting_alloc(uint64_t size) {
  auto* p = static_cast<uint64_t*>(malloc(size + 16));
  if (p == nullptr) return nullptr;
  p[0] = size;
  live_bytes += static_cast<int64_t>(size);
  peak_bytes = std::max(peak_bytes, live_bytes);
  return p + 2;
}
void counting_free(void* block) {
  if (block == nullptr) return;
  auto* p = static_cast<uint64_t*>(block) - 2;
  live_bytes -= static_cast<int64_t>(p[0]);
  free(p);
}
void* counting_realloc(void* block, uint64_t size) {
  if (block == nullptr) return counting_alloc(size);
  auto* p = static_cast<uint64_t*>(block) - 2;
  uint64_t old = p[0];
  auto* q = static_cast<uint64_t*>(realloc(p, size + 16));
  if (q == nullptr) return nullptr;
  q[0] = size;
  live_bytes += static_cast<int64_t>(size) - static_cast<int64_t>(old);
  peak_bytes = std::max(peak_bytes, live_bytes);
  return q + 2;
}

void BM_incmin_at_l44(benchmark::State& state) {
  const auto& words = sorted_words(static_cast<size_t>(state.range(0)));
  words_cursor c{&words};
  uint32_t states = 0, transitions = 0;
  for (auto _ : state) {
    FSOBJECT* f = inc_build_from_iterator_at_l44(next_word, &c, 0);
    states = f->nb_states;
    transitions = f->nb_transitions;
    free_fso(f);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
  // One more build under the counting hooks for the memory figure.
  set_mem_functions(counting_alloc, counting_realloc, counting_free);
  live_bytes = peak_bytes = 0;
  FSOBJECT* f = inc_build_from_iterator_at_l44(next_word, &c, 0);
  int64_t peak = peak_bytes, kept = live_bytes;
  free_fso(f);
  reset_mem_functions();
  state.counters["words"] = static_cast<double>(words.size());
  state.counters["states"] = states;
  state.counters["transitions"] = transitions;
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["result_MiB"] = static_cast<double>(kept) / (1 << 20);
}
BENCHMARK(BM_incmin_at_l44)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
