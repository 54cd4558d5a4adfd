// HTML to text on real pages: the one-pass converter of the document parse
// against libxml2's HTML parser with a walk that gathers the character data
// outside script and style (the same text, see the converter's tests), and
// the small converter of the CJK analyzers. Pages: every .html file under
// HTML_BENCH_PAGES (e.g. /usr/share/doc/python3.11/html), else the sample
// pages in examples/. Run with --benchmark_enable_random_interleaving=true
// and a few repetitions so that the entries alternate.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvfilter/html_text.h"
#include "mvfilter/html_text_content.h"
#include "mvstd/d_string.h"
#include "mvtkzo/pool_set.h"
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

void collect(xmlNode* n, std::string& out) {
  for (; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      const char* name = reinterpret_cast<const char*>(n->name);
      if (strcasecmp(name, "script") != 0 && strcasecmp(name, "style") != 0)
        collect(n->children, out);
    }
  }
}

void BM_Libxml2HtmlTextWalk(benchmark::State& state) {
  std::string out;
  for (auto _ : state)
    for (const std::string& p : pages()) {
      out.clear();
      htmlDocPtr doc = htmlReadMemory(
          p.data(), static_cast<int>(p.size()), nullptr, "UTF-8",
          HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
      if (doc) collect(xmlDocGetRootElement(doc), out);
      xmlFreeDoc(doc);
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

}  // namespace
