// The integer hash family: lookups in the open table, in its compact form
// and through a frozen holder, and wrapping a holder's memory image (which
// checks the compact table's lists), with std::unordered_map as a yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "mvdt/g_hash_long.h"
#include "mvdt/hash_long.h"
#include "mvdt/static_hash_long.h"
#include "mvstd/mmap_image.h"

namespace {

// n keys (about a tenth absent from a table of the first 90%).
std::vector<uint32_t> keys(size_t n) {
  // The fixed seed gives the same keys for the same n, so the benchmarks here work on identical
  // data.
  std::mt19937 rng(7);
  std::vector<uint32_t> k(n);
  // Keys fall in 0..99999998 and may repeat.
  for (auto& x : k) x = rng() % 99999999u;
  return k;
}

g_hash_long* holder_of(const std::vector<uint32_t>& k) {
  g_hash_long* g = new_g_hash_long(static_cast<uint32_t>(k.size()));
  // The value is the key's index. With 1000000 keys the first 900000 are added, and the last
  // 100000 are misses unless they repeat an earlier key.
  for (size_t i = 0; i < k.size() * 9 / 10; ++i) add_g_hash_long(g, k[i], static_cast<uint32_t>(i));
  return g;
}

// Searches g->dynamic directly, so find_g_hash_long is not part of the measured path.
void BM_find_hash_long(benchmark::State& state) {
  const auto k = keys(static_cast<size_t>(state.range(0)));
  g_hash_long* g = holder_of(k);
  for (auto _ : state)
    for (uint32_t x : k) benchmark::DoNotOptimize(find_hash_long(x, g->dynamic));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.size()));
  free_g_hash_long(g, 0);
}
BENCHMARK(BM_find_hash_long)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_find_frozen_g_hash_long(benchmark::State& state) {
  const auto k = keys(static_cast<size_t>(state.range(0)));
  g_hash_long* g = holder_of(k);
  // Done before the loop, so the time covers lookups in the frozen holder and not the freezing.
  freeze_g_hash_long(g);
  for (auto _ : state)
    for (uint32_t x : k) benchmark::DoNotOptimize(find_g_hash_long(x, g));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.size()));
  free_g_hash_long(g, 0);
}
BENCHMARK(BM_find_frozen_g_hash_long)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_wrap_g_hash_long_image(benchmark::State& state) {
  const auto k = keys(static_cast<size_t>(state.range(0)));
  g_hash_long* g = holder_of(k);
  const uint64_t size = size_g_hash_long_image(g);
  // Words of 64 bits keep the image aligned to 8 bytes, and the extra word covers a size that is
  // no multiple of 8: 17 bytes get 3 words, or 24 bytes.
  std::vector<uint64_t> buf(size / 8 + 1);
  copy_g_hash_long_image(buf.data(), g);
  // The address given is that of buf itself, because the image is wrapped where it lies.
  image_reloc r = make_image_reloc(buf.data(), size, reinterpret_cast<uintptr_t>(buf.data()));
  for (auto _ : state) {
    g_hash_long* w = offset_pointers_g_hash_long(buf.data(), &r);
    benchmark::DoNotOptimize(w);
    // Called with -1, where the holder g gets 0. The image memory belongs to the vector buf and is
    // wrapped again in the next iteration, so it has to outlive this call.
    free_g_hash_long(w, -1);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  free_g_hash_long(g, 0);
}
BENCHMARK(BM_wrap_g_hash_long_image)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_unordered_map_find(benchmark::State& state) {
  const auto k = keys(static_cast<size_t>(state.range(0)));
  std::unordered_map<uint32_t, uint32_t> m;
  for (size_t i = 0; i < k.size() * 9 / 10; ++i) m[k[i]] = static_cast<uint32_t>(i);
  for (auto _ : state)
    for (uint32_t x : k) {
      auto it = m.find(x);
      // A miss yields 0, so hits and misses both hand a value to DoNotOptimize.
      benchmark::DoNotOptimize(it == m.end() ? 0u : it->second);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.size()));
}
BENCHMARK(BM_unordered_map_find)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
