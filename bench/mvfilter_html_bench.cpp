// HTML to text on real pages: the one-pass converter of the document parse
// against libxml2's HTML parser with a walk that gathers the character data
// outside script and style (the same text, see the converter's tests), and
// the small converter of the CJK analyzers; then the RTF and Word readers.
// Pages: every .html file under HTML_BENCH_PAGES (e.g.
// /usr/share/doc/python3.11/html), else the sample pages in examples/. Run
// with --benchmark_enable_random_interleaving=true and a few repetitions so
// that the entries alternate.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvfilter/html_text.h"
#include "mvfilter/html_text_content.h"
#include "mvfilter/rtf_reader.h"
#include "mvfilter/word_reader.h"
#include "mvstd/d_string.h"
#include "mvtkzo/pool_set.h"
#include "testing/html_text_reference.h"
#include "testing/source_dir.h"

namespace {

const std::vector<std::string>& pages() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> v;
    const char* dir = std::getenv("HTML_BENCH_PAGES");
    const std::string root = dir ? dir : vizev_testing::source_dir() + "/examples";
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.path().extension() != ".html") continue;
      std::ifstream f(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      v.push_back(ss.str());
    }
    return v;
  }();
  return docs;
}

int64_t total_bytes() {
  int64_t n = 0;
  for (const std::string& p : pages()) n += static_cast<int64_t>(p.size());
  return n;
}

void BM_HtmlToTextContent(benchmark::State& state) {
  pool_set* pools = new_pool_set();
  d_string* out = new_d_string(0);
  for (auto _ : state)
    for (const std::string& p : pages()) {
      clear_d_string(out);
      html_to_text_content(out, p.c_str(), nullptr, 0, pools, 0, 1, 0);
      benchmark::DoNotOptimize(out->buf);
    }
  state.SetBytesProcessed(state.iterations() * total_bytes());
  free_d_string(out);
  free_pool_set(pools, 0);
}
BENCHMARK(BM_HtmlToTextContent)->Unit(benchmark::kMillisecond);

void BM_Libxml2HtmlTextWalk(benchmark::State& state) {
  std::string out;
  for (auto _ : state)
    for (const std::string& p : pages()) {
      vizev_testing::libxml2_html_text(p, out);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(BM_Libxml2HtmlTextWalk)->Unit(benchmark::kMillisecond);

void BM_HtmlToTextSmall(benchmark::State& state) {
  html_text_state table{};
  d_string* out = new_d_string(0);
  for (auto _ : state)
    for (const std::string& p : pages()) {
      clear_d_string(out);
      html_to_text(out, p.c_str(), 1, &table, 0);
      benchmark::DoNotOptimize(out->buf);
    }
  state.SetBytesProcessed(state.iterations() * total_bytes());
  free_d_string(out);
}
BENCHMARK(BM_HtmlToTextSmall)->Unit(benchmark::kMillisecond);

// The RTF reader over the test file made by latex2rtf, repeated to about
// 1 MB inside one document.
void BM_RtfReader(benchmark::State& state) {
  std::ifstream f(vizev_testing::source_dir() + "/vizev/src/mvfilter/tests/data/about.rtf",
                  std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string one = ss.str();
  std::string doc = "{\\rtf1 ";
  while (doc.size() < (1u << 20)) doc += one;  // each copy is one balanced group
  doc += "}";
  d_string* out = new_d_string(0);
  for (auto _ : state) {
    convert_rtf_buffer_to_text(out, doc.data(), static_cast<uint32_t>(doc.size()));
    if (out->length == 0) state.SkipWithError("no text");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
  free_d_string(out);
}
BENCHMARK(BM_RtfReader)->Unit(benchmark::kMillisecond);

// The Word reader over a synthetic Word 8 file with 1 MB of text.
void BM_WordReader(benchmark::State& state) {
  const uint32_t f = 512, fc_min = 1024, n = 1u << 20;
  std::string b(f + fc_min + n + 16, 'a');
  for (size_t i = 0; i < f + fc_min; ++i) b[i] = 0;
  b.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  b[30] = 9;
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
  };
  put32(f, 0x00C1A5EC);  // wIdent, nFib 193
  put32(f + 24, fc_min);
  put32(f + 28, fc_min + n);
  put32(f + 76, n);
  for (size_t i = 0; i < n; i += 7) b[f + fc_min + i] = i % 2 ? ' ' : '\r';
  d_string* out = new_d_string(0);
  for (auto _ : state) {
    clear_d_string(out);
    if (!word_document_text(out, b.data(), static_cast<uint32_t>(b.size())))
      state.SkipWithError("refused");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
  free_d_string(out);
}
BENCHMARK(BM_WordReader)->Unit(benchmark::kMillisecond);

}  // namespace
