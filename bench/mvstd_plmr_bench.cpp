// plmr small allocations against malloc/free. Each iteration carves `n`
// records of 8 to 64 bytes and releases them all (a pool reset, or n frees).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "mvstd/plmr.h"

namespace {

// Compares three uses of a plmr pool with malloc and free on the same sequence of sizes, so the
// figures differ only by allocator. size_of yields multiples of 8 from 8 to 64: i = 1 gives 8, i =
// 2 gives 16 and i = 9 gives 64. Every pointer goes through DoNotOptimize, which keeps the
// otherwise unused allocations from being dropped.
uint32_t size_of(int64_t i) { return 8 + static_cast<uint32_t>((i * 7) & 56); }

void BM_PlmrAllocReset(benchmark::State& state) {
  const int64_t n = state.range(0);
  // Created once, so the loop measures allocations and resets but not the making of the pool.
  plmr* pool = new_plmr(1 << 16);
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(plmr_alloc(pool, size_of(i)));
    reset_plmr(pool);
  }
  free_plmr(pool);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlmrAllocReset)->Range(1 << 10, 1 << 20);

void BM_PlmrNewAllocFree(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    // Here creation and release of the pool are part of each pass, unlike in BM_PlmrAllocReset.
    plmr* pool = new_plmr(1 << 16);
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(plmr_alloc(pool, size_of(i)));
    free_plmr(pool);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlmrNewAllocFree)->Range(1 << 10, 1 << 20);

void BM_TrackingPool(benchmark::State& state) {
  const int64_t n = state.range(0);
  // Same loop as BM_PlmrAllocReset, but with 0 in place of 1 << 16.
  plmr* pool = new_plmr(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(plmr_alloc(pool, size_of(i)));
    reset_plmr(pool);
  }
  free_plmr(pool);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TrackingPool)->Range(1 << 10, 1 << 20);

void BM_MallocFree(benchmark::State& state) {
  const int64_t n = state.range(0);
  // Allocated before the loop, so the table of pointers adds nothing to the malloc count.
  std::vector<void*> blocks(static_cast<size_t>(n));
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) {
      blocks[i] = std::malloc(size_of(i));
      benchmark::DoNotOptimize(blocks[i]);
    }
    // Freed only after all n are allocated, so n blocks are live at once, as in the pool
    // benchmarks.
    for (int64_t i = 0; i < n; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MallocFree)->Range(1 << 10, 1 << 20);

}  // namespace
