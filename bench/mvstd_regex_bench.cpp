// The HTML test over document heads: is a document HTML, judged by a
// case-insensitive search of its first 512 bytes. Figures are documents per
// second, with the matcher compiled once (a reused matcher) and compiled per
// document (as a caller that makes a new matcher for each document does).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mvstd/regex_matcher.h"

namespace {

const char kHtmlTest[] = "(?i)<html|(?i)<!DOCTYPE HTML";

// 64 heads of 512 bytes: a quarter HTML (marker near the start or late in
// the head), the rest plain text that never matches.
std::vector<std::string> make_heads() {
  std::vector<std::string> heads;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int d = 0; d < 64; d++) {
    std::string h;
    while (h.size() < 512) {
      uint32_t r = next() >> 16;
      h += static_cast<char>(r % 7 == 0 ? ' ' : 'a' + r % 26);
      if (r % 97 == 0) h += "<b>";
    }
    h.resize(512);
    if (d % 8 == 0) h.replace(0, 15, "<!doctype html>");
    if (d % 8 == 4) h.replace(400, 6, "<HTML>");
    heads.push_back(h);
  }
  return heads;
}

void BM_HtmlTestReusedMatcher(benchmark::State& state) {
  std::vector<std::string> heads = make_heads();
  regex_matcher* m = regex_new(kHtmlTest);
  size_t hits = 0, i = 0;
  for (auto _ : state) {
    const std::string& h = heads[i++ % heads.size()];
    hits += regex_exec(m, nullptr, h.data(), static_cast<int32_t>(h.size())) > 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 512);
  regex_free(m);
}
BENCHMARK(BM_HtmlTestReusedMatcher);

void BM_HtmlTestCompiledPerDocument(benchmark::State& state) {
  std::vector<std::string> heads = make_heads();
  size_t hits = 0, i = 0;
  for (auto _ : state) {
    const std::string& h = heads[i++ % heads.size()];
    regex_matcher* m = regex_new(kHtmlTest);
    hits += regex_exec(m, nullptr, h.data(), static_cast<int32_t>(h.size())) > 0;
    regex_free(m);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HtmlTestCompiledPerDocument);

// Splitting and substitution over the same heads, for the list operations.
void BM_SplitHeadAtBlanks(benchmark::State& state) {
  std::vector<std::string> heads = make_heads();
  regex_matcher* m = regex_new(" +");
  size_t parts = 0, i = 0;
  for (auto _ : state) {
    const std::string& h = heads[i++ % heads.size()];
    parts += static_cast<size_t>(regex_split(m, nullptr, h.c_str(), 512, 0, nullptr));
  }
  benchmark::DoNotOptimize(parts);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  regex_free(m);
}
BENCHMARK(BM_SplitHeadAtBlanks);

}  // namespace
