// Character maps: mapping a million words through a compiled map
// (map_word_gene_map_fso, what spellers do for every candidate) and, for
// comparison, through the learned map it was built from.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvstd/d_string.h"

namespace {

// A map learned from 2,000 example pairs in which a few letters change in
// context (c before e/i becomes s, h after c drops, doubled letters drop).
gene_map* learned_map() {
  auto words = bench_words::make_words(2000, 7);
  std::string pairs;
  for (const std::string& w : words) {
    std::string img = w;
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] == 'c' && i + 1 < w.size() && (w[i + 1] == 'e' || w[i + 1] == 'i')) img[i] = 's';
      if (w[i] == 'h' && i > 0 && w[i - 1] == 'c') img[i] = '0';
      if (i > 0 && w[i] == w[i - 1]) img[i] = '0';
    }
    pairs += w + " " + img + "\n";
  }
  FILE* f = fmemopen(pairs.data(), pairs.size(), "r");
  gene_map* m = generalize_map_file(f, '0');
  fclose(f);
  return m;
}

void BM_MapWordGeneMapFso(benchmark::State& state) {
  gene_map* m = learned_map();
  gene_map_fso* g = gene_map_fso_of_gene_map(m);
  auto words = bench_words::make_words(1000000, 11);
  d_string* out = new_d_string(64);
  d_string* work = new_d_string(64);
  for (auto _ : state)
    for (const std::string& w : words) {
      map_word_gene_map_fso(out, w.c_str(), g, 1, work);
      benchmark::DoNotOptimize(get_d_string(out));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
  free_d_string(out);
  free_d_string(work);
  free_gene_map_fso(g);
  release_gene_map(m, 0);
}
BENCHMARK(BM_MapWordGeneMapFso)->Unit(benchmark::kMillisecond);

void BM_MapWordGeneMap(benchmark::State& state) {
  gene_map* m = learned_map();
  auto words = bench_words::make_words(1000000, 11);
  d_string* out = new_d_string(64);
  d_string* work = new_d_string(64);
  for (auto _ : state)
    for (const std::string& w : words) {
      map_word_gene_map(out, w.c_str(), m, 1, work);
      benchmark::DoNotOptimize(get_d_string(out));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
  free_d_string(out);
  free_d_string(work);
  release_gene_map(m, 0);
}
BENCHMARK(BM_MapWordGeneMap)->Unit(benchmark::kMillisecond);

}  // namespace
