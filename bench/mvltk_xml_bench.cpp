// XML readers on one large document (about 10 MB) and on many small ones:
// the own lenient scanner (index building), the libxml2 conversion and the
// reader on the grammar engine (its grammar built once, before timing).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mvltk/xml_filter.h"
#include "mvltk/xml_reader.h"
#include "mvltk/xml_tree.h"

namespace {

std::string small_document(int i) {
  return "<?xml version=\"1.0\"?><doc id=\"" + std::to_string(i) + "\"><title>Report number " +
         std::to_string(i) +
         "</title><body><p>The quick brown fox jumps over the lazy dog.</p>"
         "<p>Second paragraph with <b>bold</b> text.</p></body></doc>";
}

const std::string& large_document() {
  static const std::string text = [] {
    std::string t = "<?xml version=\"1.0\"?><docs>";
    for (int i = 0; t.size() < 10u * 1024 * 1024; ++i) t += small_document(i).substr(21);
    return t + "</docs>";
  }();
  return text;
}

const std::vector<std::string>& small_documents() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 10000; ++i) v.push_back(small_document(i));
    return v;
  }();
  return docs;
}

template <bool kLibxml>
void BM_Large(benchmark::State& state) {
  const std::string& text = large_document();
  xml_tree* tree = xml_tree_new();
  xml_filter* filter = xml_filter_new();
  for (auto _ : state) {
    const int32_t ok = kLibxml ? xml_tree_parse_libxml(tree, text.c_str(), filter)
                               : xml_tree_parse(tree, text.c_str());
    if (ok != 1) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(xml_tree_node_count(tree));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  xml_filter_free(filter);
  xml_tree_free(tree);
}
BENCHMARK(BM_Large<false>)->Name("OwnScanner_10MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Large<true>)->Name("Libxml_10MB")->Unit(benchmark::kMillisecond);

template <bool kLibxml>
void BM_Small(benchmark::State& state) {
  const std::vector<std::string>& docs = small_documents();
  xml_tree* tree = xml_tree_new();
  xml_filter* filter = xml_filter_new();
  for (auto _ : state) {
    for (const std::string& d : docs) {
      const int32_t ok = kLibxml ? xml_tree_parse_libxml(tree, d.c_str(), filter)
                                 : xml_tree_parse(tree, d.c_str());
      if (ok != 1) state.SkipWithError("parse failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(docs.size()));
  xml_filter_free(filter);
  xml_tree_free(tree);
}
BENCHMARK(BM_Small<false>)->Name("OwnScanner_10k_small")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small<true>)->Name("Libxml_10k_small")->Unit(benchmark::kMillisecond);

void BM_GrammarLarge(benchmark::State& state) {
  const std::string& text = large_document();
  init_xml_grammar();
  xml_reader* reader = new_xml_reader();
  xml_builder* builder = new_xml_builder();
  for (auto _ : state) {
    if (parse_xml_reader(reader, text.c_str(), builder) != 1) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  free_xml_builder(builder, 0);
  free_xml_reader(reader, 0);
  fini_xml_grammar();
}
BENCHMARK(BM_GrammarLarge)->Name("GrammarReader_10MB")->Unit(benchmark::kMillisecond);

void BM_GrammarSmall(benchmark::State& state) {
  const std::vector<std::string>& docs = small_documents();
  init_xml_grammar();
  xml_reader* reader = new_xml_reader();
  xml_builder* builder = new_xml_builder();
  for (auto _ : state) {
    for (const std::string& d : docs)
      if (parse_xml_reader(reader, d.c_str(), builder) != 1) state.SkipWithError("parse failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(docs.size()));
  free_xml_builder(builder, 0);
  free_xml_reader(reader, 0);
  fini_xml_grammar();
}
BENCHMARK(BM_GrammarSmall)->Name("GrammarReader_10k_small")->Unit(benchmark::kMillisecond);

}  // namespace
