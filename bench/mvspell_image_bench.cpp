// Load time of the English word speller from its memory image against
// reading its binary file, and a check that the mapped speller suggests
// exactly what the read one suggests over a list of misspellings.
//
// The speller file is VIZEV_RESOURCE_DIR/en.speller (or MVSPELL_BENCH_SPELLER);
// the image is made from it once in the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvspell/speller.h"
#include "mvspell/speller_image.h"
#include "mvspell/speller_suggestions.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

#ifndef VIZEV_RESOURCE_DIR
#define VIZEV_RESOURCE_DIR "resources"
#endif

namespace {

std::string speller_path() {
  const char* e = std::getenv("MVSPELL_BENCH_SPELLER");
  return e != nullptr ? e : VIZEV_RESOURCE_DIR "/en.speller";
}

speller* read_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  speller* sp = read_speller(f);
  std::fclose(f);
  return sp;
}

std::string image_path() { return "/tmp/mvspell_image_bench.ss"; }

std::string suggestions(speller* sp, const std::string& w) {
  speller_output out;
  const uint32_t n = correct_word_speller(&out, true, ',', w.c_str(), sp, nullptr, nullptr);
  std::string s = out.text;
  for (uint32_t k = 0; k < n; ++k) s += " " + std::to_string(out.costs[k]);
  return s;
}

// Makes the image once and compares suggestions of both forms.
bool prepare(benchmark::State& state) {
  static int ready = 0;  // 1 ok, -1 failed
  if (ready != 0) return ready > 0;
  ready = -1;
  speller_own sp(read_file(speller_path()));
  if (sp == nullptr) {
    state.SkipWithError(("cannot read " + speller_path()).c_str());
    return false;
  }
  uint64_t size = 0;
  if (!create_mmapfile_speller(sp.get(), image_path().c_str(), &size)) {
    state.SkipWithError("cannot write the image");
    return false;
  }
  mapped_speller_own m(load_mmap_speller(image_path().c_str()));
  if (m == nullptr) {
    state.SkipWithError("cannot map the image");
    return false;
  }
  const std::vector<std::string> typed = {"recieve",  "teh",     "brwn",   "quikc", "definately",
                                          "seperate", "occured", "untill", "wierd", "acheive"};
  std::vector<std::string> words = bench_words::make_words(200, 7);
  words.insert(words.end(), typed.begin(), typed.end());
  for (const std::string& w : words)
    if (suggestions(m->sp, w) != suggestions(sp.get(), w)) {
      state.SkipWithError(("mapped speller differs on " + w).c_str());
      return false;
    }
  std::fprintf(stderr, "image %s: %llu bytes; %zu words suggest alike\n", image_path().c_str(),
               static_cast<unsigned long long>(size), words.size());
  ready = 1;
  return true;
}

void BM_ReadSpellerFile(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) {
    speller_own sp(read_file(speller_path()));
    benchmark::DoNotOptimize(sp.get());
  }
}
BENCHMARK(BM_ReadSpellerFile)->Unit(benchmark::kMillisecond);

void BM_MapSpellerImage(benchmark::State& state) {
  if (!prepare(state)) return;
  for (auto _ : state) {
    mapped_speller_own m(load_mmap_speller(image_path().c_str()));
    benchmark::DoNotOptimize(m.get());
  }
}
BENCHMARK(BM_MapSpellerImage)->Unit(benchmark::kMillisecond);

}  // namespace
