// Building and minimizing a dictionary from a line file: the chunked build
// (build_at_l13_from_lines) and the numbered-dictionary builder in memory and
// in temporary-file mode, each followed by a compacting minimization. Sizes
// are numbers of words (type-0 lines "word,number"). Counters: the states of
// the minimal automaton and the peak of the engine's heap during one build
// (every block goes through the memory hooks, which this program counts).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/at_l13_minimize.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/temp_file.h"

namespace {

// ---- engine heap accounting ----
int64_t live_bytes = 0;
int64_t peak_bytes = 0;
void note(int64_t delta) {
  live_bytes += delta;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
}
void* count_alloc(uint64_t size) {
  void* p = malloc(size);
  if (p != nullptr) note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* count_realloc(void* block, uint64_t size) {
  int64_t old = block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
  void* p = realloc(block, size);
  if (p != nullptr) note(static_cast<int64_t>(malloc_usable_size(p)) - old);
  return p;
}
void count_free(void* block) {
  if (block != nullptr) note(-static_cast<int64_t>(malloc_usable_size(block)));
  free(block);
}
struct heap_meter {
  heap_meter() {
    set_mem_functions(count_alloc, count_realloc, count_free);
    live_bytes = peak_bytes = 0;
  }
  ~heap_meter() { reset_mem_functions(); }
};

// ---- input files, made once per size in a private directory ----
class inputs {
 public:
  ~inputs() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& file(int64_t words) {
    auto it = files_.find(words);
    if (it != files_.end()) return it->second;
    if (dir_.empty()) {
      d_string* name = new_d_string(256);
      const char* made = temp_dir(name);
      dir_ = made != nullptr ? made : ".";
      free_d_string(name);
    }
    // Sorted, unique words of 4 to 12 lowercase letters, with a skewed
    // alphabet so that prefixes and suffixes are shared as in real lists.
    std::mt19937 rng(2026);
    std::set<std::string> list;
    while (static_cast<int64_t>(list.size()) < words) {
      std::string w;
      size_t len = 4 + rng() % 9;
      for (size_t i = 0; i < len; ++i) {
        uint32_t r = rng() % 100;
        w += static_cast<char>('a' + (r < 50 ? r % 6 : r < 80 ? 6 + r % 8 : 14 + r % 12));
      }
      list.insert(w);
    }
    std::string path = dir_ + "/words" + std::to_string(words) + ".txt";
    FILE* f = fopen(path.c_str(), "wb");
    uint32_t n = 0;
    for (const std::string& w : list) fprintf(f, "%s,%u\n", w.c_str(), n++ % 50);
    fclose(f);
    return files_[words] = path;
  }

 private:
  std::string dir_;
  std::map<int64_t, std::string> files_;
};
inputs& shared_inputs() {
  static inputs in;
  return in;
}

void report(benchmark::State& state, uint32_t states, int64_t peak) {
  state.counters["states"] = states;
  state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_build_at_l13_from_lines(benchmark::State& state) {
  const std::string& path = shared_inputs().file(state.range(0));
  set_quiet_atl13_dic(1);
  uint32_t states = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    heap_meter meter;
    FILE* f = fopen(path.c_str(), "rb");
    AT_L13* a = build_at_l13_from_lines(f, ',', 65536, 0);
    fclose(f);
    states = a != nullptr ? a->nb_states : 0;
    if (a != nullptr) destroy_at_l13(a);
    peak = std::max(peak, peak_bytes);
  }
  report(state, states, peak);
}

void run_dicnum(benchmark::State& state, int temp) {
  const std::string& path = shared_inputs().file(state.range(0));
  set_quiet_atl13_dic(1);
  uint32_t states = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    heap_meter meter;
    dicnum_builder* b = new_dicnum_builder();
    set_mode_dicnum_builder(b, 0);
    set_temp_mode_dicnum_builder(b, temp);
    set_file_dicnum_builder(b, path.c_str());
    AT_L13* a = run_dicnum_builder(b);
    states = 0;
    if (a != nullptr) {
      minimize_at_l13(a, 1, nullptr, nullptr);
      states = a->nb_states;
      if (temp != 0) free_at_l13(a, 0);
    }
    free_dicnum_builder(b, 0);
    peak = std::max(peak, peak_bytes);
  }
  report(state, states, peak);
}
void BM_run_dicnum_builder_memory(benchmark::State& state) { run_dicnum(state, 0); }
void BM_run_dicnum_builder_temp_files(benchmark::State& state) { run_dicnum(state, 1); }

}  // namespace

BENCHMARK(BM_build_at_l13_from_lines)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_run_dicnum_builder_memory)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_run_dicnum_builder_temp_files)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
