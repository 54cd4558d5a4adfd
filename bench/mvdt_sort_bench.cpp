// sort_records on arrays of 16-byte records (the engine's general sort),
// against std::sort as a yardstick, and the callback quicksort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "mvdt/callback_sort.h"
#include "mvdt/sorter.h"

namespace {

// Sorts the same seeded random records with three sorters, each ordering by key alone. Every
// iteration works on a fresh copy made while the timer is paused, since sorting an array that is
// already sorted would measure something else. The comparisons reach the key differently: through
// record pointers, through references, or through indexes into an array passed as user data.
struct rec16 {
  uint32_t key;
  uint32_t a, b, c;
};

// Passes record addresses on as they are, which works because key is the first member; it must
// stay there.
int cmp16(const void* x, const void* y) { return compare_u32(x, y); }

std::vector<rec16> random_records(size_t n) {
  std::mt19937 rng(42);
  std::vector<rec16> v(n);
  // Field a keeps the original position, so records with equal keys can still be told apart.
  for (size_t i = 0; i < n; i++)
    v[i] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(i), 0, 0};
  return v;
}

void BM_sort_records(benchmark::State& state) {
  const auto base = random_records(static_cast<size_t>(state.range(0)));
  // The 16 must equal sizeof(rec16). One sorter serves all iterations.
  sorter* s = new_sorter(16, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<rec16> v = base;
    state.ResumeTiming();
    sort_records(v.data(), static_cast<uint32_t>(v.size()), sizeof(rec16), cmp16, s);
    benchmark::DoNotOptimize(v.data());
  }
  release_sorter(s, 0);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_sort_records)
    ->Arg(1 << 16)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

void BM_std_sort(benchmark::State& state) {
  const auto base = random_records(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<rec16> v = base;
    state.ResumeTiming();
    std::sort(v.begin(), v.end(), [](const rec16& x, const rec16& y) { return x.key < y.key; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_std_sort)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

int cb_cmp(uint32_t i, uint32_t j, void* u) {
  const rec16* v = static_cast<const rec16*>(u);
  // Gives -1, 0 or 1: keys 5 and 9 give 0 - 1 = -1. Subtracting the unsigned keys would wrap for
  // distant values.
  return (v[i].key > v[j].key) - (v[i].key < v[j].key);
}
void cb_swap(uint32_t i, uint32_t j, void* u) {
  std::swap(static_cast<rec16*>(u)[i], static_cast<rec16*>(u)[j]);
}

void BM_quick_sort_cb(benchmark::State& state) {
  const auto base = random_records(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<rec16> v = base;
    state.ResumeTiming();
    // v.data() reaches both callbacks as u, the base their indexes refer to.
    quick_sort_cb(static_cast<uint32_t>(v.size()), cb_cmp, cb_swap, v.data());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_quick_sort_cb)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
