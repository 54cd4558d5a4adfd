// MUL_DIR_4: packing a minimized word dictionary with the first-fit
// placement (time, table size and the process's peak resident size), and
// looking words up through the kind's slots (one firstTransLetX and one
// arrStateX per byte, then stateType). Sizes are numbers of words.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/base.h"

namespace {

using bench_words::distinct_words;

FSOBJECT* minimized_dictionary(const std::vector<std::string>& words) {
  AT_L13* a = init_at_l13(1024);
  add_state_atl13(a);
  for (const std::string& w : words) add_path_tree_atl13(a, 0, w.c_str(), 5);
  minimize_at_l13(a, 1, nullptr, nullptr);
  return at_l13_fso_wrap(a);
}

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_pack_mul_dir_4(benchmark::State& state) {
  std::vector<std::string> words = distinct_words(state.range(0));
  FSOBJECT* src = minimized_dictionary(words);
  double before = peak_rss_mib();
  uint32_t cells = 0;
  for (auto _ : state) {
    MUL_DIR_4* m = mul_dir_4_row(src, 0);
    cells = m->size;
    free_mul_dir_4(m, 0);
  }
  state.counters["states"] = src->nb_states;
  state.counters["transitions"] = src->nb_transitions;
  state.counters["cells"] = cells;
  // Share of cells holding a transition (type cells not counted).
  state.counters["fill"] = cells ? static_cast<double>(src->nb_transitions) / cells : 0;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["rss_growth_MiB"] = peak_rss_mib() - before;
  free_fso(src);
}
BENCHMARK(BM_pack_mul_dir_4)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_lookup_mul_dir_4(benchmark::State& state) {
  std::vector<std::string> words = distinct_words(state.range(0));
  FSOBJECT* src = minimized_dictionary(words);
  MUL_DIR_4* m = mul_dir_4_row(src, 0);
  FSOBJECT* f = mul_dir_4_fso_wrap(m);
  fso_trans_buf* c = f->getTransX(f);
  std::mt19937 rng(7);
  std::vector<std::string> probe(4096);
  for (std::string& p : probe) {
    p = words[rng() % words.size()];
    if (rng() % 2) p.back() = static_cast<char>('a' + rng() % 26);  // some misses
  }
  size_t i = 0;
  uint64_t found = 0;
  for (auto _ : state) {
    const std::string& w = probe[i++ & 4095];
    found += bench_words::accepts_through_slots(f, c, w);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
  f->freeTransX(f, c);
  free_fso_surface(&f);
  free_mul_dir_4(m, 0);
  free_fso(src);
}
BENCHMARK(BM_lookup_mul_dir_4)->Arg(100000)->Arg(1000000);

}  // namespace
