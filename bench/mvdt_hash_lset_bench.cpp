// find_hash_lset on the subset-construction path: numbering many state sets,
// mostly new, then looking the same sets up again; and pair numbering with
// find_or_add_pair_lset. Sizes are the number of distinct sets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mvdt/hash_lset.h"
#include "mvdt/pair_lset.h"
#include "mvstd/base.h"

namespace {

// n sorted state sets of 1..16 states, flattened with their MV_END.
std::vector<uint32_t> make_sets(int64_t n, std::vector<size_t>* starts) {
  std::mt19937 rng(42);
  std::vector<uint32_t> words;
  for (int64_t i = 0; i < n; ++i) {
    // Offsets are stored instead of pointers because words may reallocate while it grows.
    starts->push_back(words.size());
    // A set has 1 to 16 states. The start is 0..63 and each step adds 1 to 8, so states strictly
    // increase: start 10 with steps 2, 1 and 8 gives 12, 13, 21, then MV_END. Short sets can
    // repeat, since a single state can only be 1..71.
    uint32_t k = 1 + rng() % 16, state = rng() % 64;
    for (uint32_t j = 0; j < k; ++j) {
      state += 1 + rng() % 8;
      words.push_back(state);
    }
    words.push_back(MV_END);
  }
  return words;
}

void BM_find_hash_lset_new(benchmark::State& state) {
  std::vector<size_t> starts;
  std::vector<uint32_t> words = make_sets(state.range(0), &starts);
  hash_lset* t = new_hash_lset(1024, 4096);
  for (auto _ : state) {
    // Clearing is inside the timed loop: without it, later iterations would find the sets of the
    // first one instead of adding them.
    clear_hash_lset(t);
    for (size_t s : starts) benchmark::DoNotOptimize(find_hash_lset(t, words.data() + s));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  free_hash_lset(t);
}
BENCHMARK(BM_find_hash_lset_new)->Range(1 << 10, 1 << 20);

void BM_find_hash_lset_existing(benchmark::State& state) {
  std::vector<size_t> starts;
  std::vector<uint32_t> words = make_sets(state.range(0), &starts);
  hash_lset* t = new_hash_lset(1024, 4096);
  // Enters all sets before timing, so each lookup in the loop meets a set already numbered.
  for (size_t s : starts) find_hash_lset(t, words.data() + s);
  for (auto _ : state)
    for (size_t s : starts) benchmark::DoNotOptimize(find_hash_lset(t, words.data() + s));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  free_hash_lset(t);
}
BENCHMARK(BM_find_hash_lset_existing)->Range(1 << 10, 1 << 20);

void BM_find_or_add_pair_lset(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, uint32_t>> pairs(static_cast<size_t>(n));
  // Both halves are in 0..99999, so a repeated pair is possible but rare among 10^10 combinations.
  for (auto& p : pairs) p = {rng() % 100000, rng() % 100000};
  pair_lset* t = new_pair_lset(1024);
  for (auto _ : state) {
    // Empties the table so that each iteration numbers the pairs from the start again.
    clear_pair_lset(t);
    for (const auto& p : pairs)
      benchmark::DoNotOptimize(find_or_add_pair_lset(t, p.first, p.second));
  }
  state.SetItemsProcessed(state.iterations() * n);
  free_pair_lset(t);
}
BENCHMARK(BM_find_or_add_pair_lset)->Range(1 << 10, 1 << 20);

}  // namespace
