// block_pool_alloc against malloc for the small equal blocks of automaton
// construction: a run of allocations, and alloc/free churn through the free
// list. Sizes are blocks per run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "mvdt/block_pool.h"

namespace {

// Times fixed-size blocks taken from a pool in two patterns, with malloc as the reference. The
// first pattern makes and drops a whole pool in each iteration, so set-up and teardown are part of
// its time and no block is freed singly. The churn pattern fills one pool before timing, then
// gives back and retakes the same number of blocks.
constexpr int32_t kBlock = 24;

void BM_block_pool_alloc(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    block_pool* p = new_block_pool(kBlock);
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(block_pool_alloc(p, kBlock));
    free_block_pool(p, 0);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_block_pool_alloc)->Range(1 << 10, 1 << 22);

void BM_block_pool_churn(benchmark::State& state) {
  const int64_t n = state.range(0);
  block_pool* p = new_block_pool(kBlock);
  std::vector<void*> held(static_cast<size_t>(n));
  for (auto& b : held) b = block_pool_alloc(p, kBlock);
  for (auto _ : state) {
    // Every entry of held is a live block here, as the setup or the previous iteration refilled
    // it.
    for (auto& b : held) block_pool_free(p, b);
    for (auto& b : held) b = block_pool_alloc(p, kBlock);
    benchmark::DoNotOptimize(held.data());
  }
  // One free and one allocation per block: n = 1024 counts as 2048 items.
  state.SetItemsProcessed(state.iterations() * n * 2);
  free_block_pool(p, 0);
}
BENCHMARK(BM_block_pool_churn)->Range(1 << 10, 1 << 20);

void BM_malloc_reference(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<void*> held(static_cast<size_t>(n));
  for (auto _ : state) {
    for (auto& b : held) b = std::malloc(kBlock);
    benchmark::DoNotOptimize(held.data());
    for (auto& b : held) std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_malloc_reference)->Range(1 << 10, 1 << 22);

}  // namespace
