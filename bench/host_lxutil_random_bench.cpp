// Draws per second of the random stream's variates, one call per draw (and
// the bulk uniform and normal modes), seed 1234. bench/lxutil_random_numpy.py
// measures NumPy's generators on the same distributions for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "lx_numerics.h"

namespace {

using namespace lxutil;

// Times random variates drawn from a seeded stream. Each single-draw benchmark passes a small
// lambda to run_draws, which owns the stream, calls the lambda once per iteration and adds up the
// results so that the draws cannot be optimized away. BM_bulk instead attaches an output array to
// the stream and times whole fills. Creating and freeing the stream stay outside the timed loops.
template <class Draw>
void run_draws(benchmark::State& state, Draw draw) {
  random_stream* s = new_random_stream(1234);
  double sum = 0;
  for (auto _ : state) sum += draw(s);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  free_random_stream(s);
}

// Three probabilities that sum to 1; the length is passed separately as 3.
const double kTable[] = {0.2, 0.5, 0.3};

void BM_uniform(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_uniform(s); });
}
void BM_normal(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_normal(s); });
}
void BM_beta_2_3(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_beta(2, 3, s); });
}
// Names drop the decimal point: 05 stands for the argument 0.5 here, as 03 and 06 do for 0.3 and
// 0.6 below.
void BM_beta_05_3(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_beta(0.5, 3, s); });
}
void BM_beta_03_06(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_beta(0.3, 0.6, s); });
}
void BM_gamma_35(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_gamma(3.5, s); });
}
void BM_gamma_04(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_gamma(0.4, s); });
}
void BM_binomial_10000_05(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_binomial(10000, 0.5, s); });
}
// Few expected successes, 200 * 0.01 = 2, against 5000 in the case above.
void BM_binomial_200_001(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_binomial(200, 0.01, s); });
}
void BM_poisson_37(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_poisson(3.7, s); });
}
// The argument is 30.4, whereas BM_poisson_100 really passes 100.
void BM_poisson_304(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_poisson(30.4, s); });
}
void BM_poisson_100(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_poisson(100, s); });
}
void BM_cauchy(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_cauchy(s); });
}
void BM_table_3(benchmark::State& st) {
  run_draws(st, [](random_stream* s) { return random_table(3, kTable, s); });
}

// Bulk modes: 10^6 values per call into an output array.
template <double (*Fill)(random_stream*)>
void BM_bulk(benchmark::State& state) {
  random_stream* s = new_random_stream(1234);
  std::vector<double> out(1000000);
  // Count and output are set on the stream before the first call, since Fill takes no other
  // argument. The array must stay alive and unresized while the stream points at it.
  s->count = static_cast<int32_t>(out.size());
  s->output = out.data();
  for (auto _ : state) {
    Fill(s);
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration counts as 1000000 items, which makes items per second comparable with the
  // single-draw benchmarks.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  free_random_stream(s);
}

}  // namespace

BENCHMARK(BM_uniform);
BENCHMARK(BM_normal);
BENCHMARK(BM_beta_2_3);
BENCHMARK(BM_beta_05_3);
BENCHMARK(BM_beta_03_06);
BENCHMARK(BM_gamma_35);
BENCHMARK(BM_gamma_04);
BENCHMARK(BM_binomial_10000_05);
BENCHMARK(BM_binomial_200_001);
BENCHMARK(BM_poisson_37);
BENCHMARK(BM_poisson_304);
BENCHMARK(BM_poisson_100);
BENCHMARK(BM_cauchy);
BENCHMARK(BM_table_3);
// The explicit name replaces the one derived from the template in the results.
BENCHMARK_TEMPLATE(BM_bulk, random_uniform)->Name("BM_bulk_uniform")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_bulk, random_normal)->Name("BM_bulk_normal")->Unit(benchmark::kMillisecond);
