// Growable arrays, array stacks and row tables: n stores through the public
// functions from an empty array (each iteration starts over, so the growth
// steps are in the figures), and n pushes then n pops on a stack.
#include <benchmark/benchmark.h>

#include "mvdt/double_array.h"
#include "mvdt/int_stack.h"
#include "mvdt/ptr_vector.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"

namespace {

// Each benchmark builds a container, fills it with n values in index order and frees it, all
// inside the timed loop, so allocation and release count along with the stores. One value, or the
// sum of the popped ones, goes to DoNotOptimize so that the work has a visible result. The item
// rate is per store, or per push and pop for the stack. Range steps by a factor of 8 by default,
// so n takes the values 1024, 8192, 65536, 524288 and 1048576.
void BM_DIntAppend(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    d_int* a = new_d_int(4);
    for (uint32_t i = 0; i < n; ++i) set_d_int(a, i, static_cast<int32_t>(i));
    benchmark::DoNotOptimize(get_d_int(a, n / 2));
    free_d_int(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DIntAppend)->Range(1 << 10, 1 << 20);

void BM_DPtrAppend(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    d_ptr* a = new_d_ptr(4);
    // The array's own address is just a handy non-null pointer; nothing here follows it.
    for (uint32_t i = 0; i < n; ++i) set_d_ptr(a, i, a);
    benchmark::DoNotOptimize(get_d_ptr(a, n / 2));
    free_d_ptr(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DPtrAppend)->Range(1 << 10, 1 << 20);

void BM_DoubleArrayAppend(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    double_array* a = double_array_new(4);
    // i is converted to double by the multiplication, so the stored values are 0, 0.5, 1 and so
    // on.
    for (uint32_t i = 0; i < n; ++i) double_array_set(a, i, i * 0.5);
    benchmark::DoNotOptimize(double_array_get(a, n / 2));
    double_array_free(a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DoubleArrayAppend)->Range(1 << 10, 1 << 20);

void BM_PtrVectorAppend(benchmark::State& state) {
  const auto n = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    // Starts from 0, where the other arrays are created with 4, so even the first store may have
    // to make room.
    ptr_vector* v = new_ptr_vector(0);
    for (uint64_t i = 0; i < n; ++i) set_ptr_vector(v, i, v);
    benchmark::DoNotOptimize(get_ptr_vector(v, n / 2));
    free_ptr_vector(v);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PtrVectorAppend)->Range(1 << 10, 1 << 20);

void BM_IntStackPushPop(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    int_stack* s = new_int_stack(16);
    for (uint32_t i = 0; i < n; ++i) push_int_stack(s, static_cast<int32_t>(i));
    // 64 bits are needed: for n = 1048576 the popped values add up to 549755289600, far above the
    // int32_t range.
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += pop_int_stack(s);
    benchmark::DoNotOptimize(sum);
    free_int_stack(s);
  }
  // Each element is counted twice, once for its push and once for its pop.
  state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_IntStackPushPop)->Range(1 << 10, 1 << 20);

// n stores spread over 64 rows.
void BM_DInt2Store(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    d_int2* t = new_d_int2(8);
    // The row changes at every store and the column after each 64, so all rows grow side by side:
    // i = 130 goes to row 2, column 2.
    for (uint32_t i = 0; i < n; ++i) set_d_int2(t, i % 64, i / 64, static_cast<int32_t>(i));
    // Stays inside the filled part for all sizes used: with n = 1024 each row has 16 columns, and
    // row 3, column 8 holds 8 * 64 + 3 = 515.
    benchmark::DoNotOptimize(get_d_int2(t, 3, n / 128));
    free_d_int2(t);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DInt2Store)->Range(1 << 10, 1 << 20);

}  // namespace
