// hash_string on a token stream: find_or_add (building an id table) and
// find (lookups), over a few million tokens with a skewed vocabulary, and
// std::unordered_map doing the same as a yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"

namespace {

// n tokens drawn from a vocabulary of v words with a Zipf-like skew.
const std::vector<std::string>& tokens(size_t n, size_t v) {
  // One token list is kept for the whole process. A call with another n or v refills this same
  // vector, so a reference returned earlier then shows the new tokens. The benchmarks here all ask
  // for 2000000 tokens from 200000 words and share one list.
  static std::vector<std::string> cache;
  static size_t cached_n = 0, cached_v = 0;
  if (cached_n == n && cached_v == v) return cache;
  std::mt19937 rng(42);
  std::vector<std::string> vocab;
  for (size_t i = 0; i < v; ++i) {
    std::string w;
    size_t len = 3 + rng() % 8;
    for (size_t k = 0; k < len; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
    // The index makes each word unique even when the 3 to 10 random letters repeat: the letters
    // contain no digits, so words 4 and 17 always differ in their endings.
    vocab.push_back(w + std::to_string(i));
  }
  std::vector<double> weights(v);
  // The weight falls with the index: word 0 is drawn about twice as often as word 1 and ten times
  // as often as word 9.
  for (size_t i = 0; i < v; ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  cache.clear();
  cache.reserve(n);
  for (size_t i = 0; i < n; ++i) cache.push_back(vocab[pick(rng)]);
  cached_n = n;
  cached_v = v;
  return cache;
}

void BM_find_or_add_hash_string(benchmark::State& state) {
  const auto& toks = tokens(static_cast<size_t>(state.range(0)), 200000);
  for (auto _ : state) {
    // A new table per iteration makes each run start empty; creating and freeing it are therefore
    // timed too.
    hash_string* t = new_hash_string(static_cast<uint32_t>(state.range(1)), 0);
    for (const auto& w : toks) benchmark::DoNotOptimize(find_or_add_hash_string(w.c_str(), t));
    // Has to be read before the table is freed. It can be below 200000, as rare words may never be
    // drawn.
    state.counters["distinct"] = t->count;
    free_hash_string(t);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(toks.size()));
}
// tokens, requested table size (the bucket count is fixed: chains grow)
BENCHMARK(BM_find_or_add_hash_string)
    ->Args({2000000, 200000})
    ->Args({2000000, 20000})
    ->Unit(benchmark::kMillisecond);

void BM_add_hash_string(benchmark::State& state) {
  const auto& toks = tokens(static_cast<size_t>(state.range(0)), 200000);
  for (auto _ : state) {
    hash_string* t = new_hash_string(200000, 0);
    uint32_t i = 0;
    // The values cycle through 0..999, so a word that occurs again usually comes with another
    // value than before.
    for (const auto& w : toks) add_hash_string(t, w.c_str(), i++ % 1000);
    free_hash_string(t);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(toks.size()));
}
BENCHMARK(BM_add_hash_string)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_find_hash_string(benchmark::State& state) {
  const auto& toks = tokens(static_cast<size_t>(state.range(0)), 200000);
  hash_string* t = new_hash_string(200000, 0);
  // The table is filled from the same tokens that are looked up, so this measures hits and no
  // misses.
  for (const auto& w : toks) find_or_add_hash_string(w.c_str(), t);
  for (auto _ : state)
    for (const auto& w : toks) benchmark::DoNotOptimize(find_hash_string(w.c_str(), t));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(toks.size()));
  free_hash_string(t);
}
BENCHMARK(BM_find_hash_string)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_find_static_hash_string(benchmark::State& state) {
  const auto& toks = tokens(static_cast<size_t>(state.range(0)), 200000);
  hash_string* t = new_hash_string(200000, 0);
  for (const auto& w : toks) find_or_add_hash_string(w.c_str(), t);
  // The conversion is outside the timed loop. The source table stays alive until the lookups are
  // over and is freed after the static one.
  static_hash_string* s = hash_string_to_static(t);
  for (auto _ : state)
    for (const auto& w : toks) benchmark::DoNotOptimize(find_static_hash_string(w.c_str(), s));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(toks.size()));
  free_static_hash_string(s, 0);
  free_hash_string(t);
}
BENCHMARK(BM_find_static_hash_string)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_unordered_map_find_or_add(benchmark::State& state) {
  const auto& toks = tokens(static_cast<size_t>(state.range(0)), 200000);
  for (auto _ : state) {
    std::unordered_map<std::string, uint32_t> m;
    // A new word gets the current size as its id, so ids run 0, 1, 2 in order of first appearance;
    // emplace leaves the id of a known word unchanged.
    for (const auto& w : toks) benchmark::DoNotOptimize(m.emplace(w, m.size()).first->second);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(toks.size()));
}
BENCHMARK(BM_unordered_map_find_or_add)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace
