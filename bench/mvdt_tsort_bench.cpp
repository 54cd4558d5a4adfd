// t_sort of a generated text file (about 100 MB of short random lines by
// default), with run sizes as the resource builders use them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mvdt/tsort/tsort.h"

namespace {

// A private directory under TMPDIR holding the input and output.
struct bench_files {
  std::string dir, in, out;
  explicit bench_files(uint64_t bytes) {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tsort_benchXXXXXX";
    dir = mkdtemp(templ.data()) ? templ : std::string();
    in = dir + "/in.txt";
    out = dir + "/out.txt";
    FILE* f = fopen(in.c_str(), "wb");
    std::mt19937 rng(1);
    std::string line;
    uint64_t written = 0;
    while (f && written < bytes) {
      line.clear();
      size_t n = 4 + rng() % 20;
      for (size_t k = 0; k < n; k++) line += static_cast<char>('a' + rng() % 26);
      line += '\n';
      fwrite(line.data(), 1, line.size(), f);
      written += line.size();
    }
    if (f) fclose(f);
  }
  ~bench_files() {
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir.c_str());
  }
};

void BM_t_sort(benchmark::State& state) {
  const uint64_t mb = static_cast<uint64_t>(state.range(0));
  bench_files files(mb << 20);
  for (auto _ : state) {
    int ok = t_sort(files.in.c_str(), files.out.c_str(), TSORT_BYTES, 0, 1,
                    static_cast<uint64_t>(state.range(1)));
    if (!ok) state.SkipWithError("t_sort failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mb << 20));
}
BENCHMARK(BM_t_sort)
    ->Args({10, 1000000})
    ->Args({100, 10000000})
    ->Args({100, 1000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
