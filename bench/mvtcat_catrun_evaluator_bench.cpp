// The positional rule operators over many hits: DIST and ORD with n hits per
// child (two children, with and without positions), which should grow about
// linearly with n.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mvdt/object_pool.h"
#include "mvstd/base.h"
#include "mvtcat/catrun/mcat_term_hits.h"
#include "mvtcat/catrun/rule_frame.h"

namespace {

// n hit records of one child: every `step` tokens from `offset`.
std::vector<int32_t> hits(uint32_t n, uint32_t step, uint32_t offset) {
  std::vector<int32_t> w;
  // Reserving all n records up front keeps the inserts below from reallocating the vector.
  w.reserve(size_t{n} * HIT_WORDS);
  for (uint32_t i = 0; i < n; ++i) {
    const auto t = static_cast<int32_t>(i * step + offset);
    // With step 7 and offset 3, record 10 sits at t = 73 and carries 73 three times, then 73 / 20
    // = 3 and 73 / 200 = 0. The nine initialisers need HIT_WORDS to be at least 9; a smaller value
    // would not compile.
    const int32_t r[HIT_WORDS] = {0, t, t, t / 20, t / 200, 0, 1, 0, static_cast<int32_t>(MV_NONE)};
    w.insert(w.end(), r, r + HIT_WORDS);
  }
  return w;
}

void run(benchmark::State& state, int32_t code, int32_t positions) {
  const auto n = static_cast<uint32_t>(state.range(0));
  // Child a hits at 0, 7, 14 and child b at 3, 10, 17, so a b hit lies 3 after one a hit and 4
  // before the next. Both gaps stay within the distance of 4 set on the frame.
  const std::vector<int32_t> a = hits(n, 7, 0), b = hits(n, 7, 3);
  mcat_term_hits_own term_hits{new_mcat_term_hits()};
  rule_frame_own frame{new_rule_frame()};
  object_pool* pool = new_d_int_pool();
  for (auto _ : state) {
    rule_frame* f = frame.get();
    // The frame is refilled on every pass, so resetting it and appending 2n records is part of the
    // measured time; the term hits and the pool are carried over from pass to pass.
    reset_rule_frame(f);
    f->node_code = code;
    f->child_count = 2;
    f->distance = 4;
    set_child_result_rule_frame(f, 0, 1, 1, 1);
    set_child_result_rule_frame(f, 1, 1, 1, 1);
    append_child_records_rule_frame(f, 0, n, a.data());
    append_child_records_rule_frame(f, 1, n, b.data());
    float score = 0;
    benchmark::DoNotOptimize(
        evaluate_rule_mcat_context(f, &score, 1, positions, term_hits.get(), pool));
    benchmark::DoNotOptimize(f->group_count);
  }
  // Counts the hits of both children, so a cost linear in n shows as similar items per second for
  // 1000 and 10000.
  state.SetItemsProcessed(state.iterations() * int64_t{2} * n);
  free_d_int_pool(pool, 0);
}

void BM_dist_positions(benchmark::State& state) { run(state, RULE_DIST, 1); }
void BM_dist_plain(benchmark::State& state) { run(state, RULE_DIST, 0); }
void BM_ord(benchmark::State& state) { run(state, RULE_ORD, 1); }
void BM_orddist(benchmark::State& state) { run(state, RULE_ORDDIST, 1); }

BENCHMARK(BM_dist_positions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dist_plain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_orddist)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
