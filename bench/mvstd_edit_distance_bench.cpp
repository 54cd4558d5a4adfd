// Weighted edit distance per word pair with a kept matrix, as the spellers
// call it.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "mvstd/edit_matrix.h"

namespace {

// A fixed seed gives the same random lowercase words in every run, so timings of different runs
// compare the same pairs. Both benchmarks walk through 1,024 such words made before the loop; one
// passes a single matrix to all its calls, the other calls edit_distance, which is given none.
// Lengths run from len / 2 to len / 2 + len, so 8 means 4 to 12 letters.
std::vector<std::string> words(size_t n, size_t len) {
  std::mt19937 rng(9);
  std::vector<std::string> w(n);
  for (auto& s : w) {
    size_t l = len / 2 + rng() % (len + 1);
    for (size_t k = 0; k < l; k++) s += static_cast<char>('a' + rng() % 26);
  }
  return w;
}

void BM_edit_distance_weighted(benchmark::State& state) {
  auto w = words(1024, static_cast<size_t>(state.range(0)));
  // The longest words, 60 letters for an argument of 40, stay below the 100 given here.
  edit_matrix* m = new_edit_matrix(100, 100);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = w[i & 1023];
    // The mask wraps the index, which works because 1024 is a power of two. The two indexes never
    // meet, as their difference 6i + 3 is odd: pass 0 compares words 0 and 3.
    const std::string& b = w[(i * 7 + 3) & 1023];
    benchmark::DoNotOptimize(edit_distance_weighted(a.c_str(), b.c_str(), 1.0f, 1.0f, 0.8f, m));
    i++;
  }
  free_edit_matrix(m);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_edit_distance_weighted)->Arg(8)->Arg(16)->Arg(40);

void BM_edit_distance_fresh_matrix(benchmark::State& state) {
  auto w = words(1024, 8);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(edit_distance(w[i & 1023].c_str(), w[(i * 7 + 3) & 1023].c_str()));
    i++;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_edit_distance_fresh_matrix);

}  // namespace
