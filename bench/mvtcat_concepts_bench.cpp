// Concept extraction: 10,000 documents of about 2 KB from en-large.csv
// against a concept set of 50,000 classifier keys (documents/s and engine
// allocations per document once warm), the classifier merge of a 1,000,000
// line source (time; peak resident memory in the counters), and building a
// light concept set of 1,000 regular expressions.
// VIZEV_CORPUS_DIR names the folder of en-large.csv; without it the text is
// generated.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_text.h"
#include "bench_words.h"
#include "mvcl/classifier.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Measures concept extraction from documents, the merge of one large classifier source, and the
// compilation of many small regular expressions. For extraction, the same corpus text supplies
// both the documents and the classifier keys, so the keys do occur in what is scanned. Engine
// memory goes through two counting functions during that benchmark, and the shared counter is
// cleared after a warm-up pass so that it reflects steady running. The other two benchmarks
// generate their own words and build and free their objects inside the timed loop.
std::string corpus_text() {
  std::string s = bench_text::corpus_text();
  // A separate copy is needed because s itself grows. Whole copies are appended until s holds at
  // least 20 * 1024 * 1024 bytes, so the corpus must not be empty or the loop would not end.
  const std::string piece = s;
  while (s.size() < (size_t{20} << 20)) s += piece;
  return s;
}

// n documents of about 2 KB cut from the corpus at line ends.
std::vector<std::string> documents(size_t n) {
  const std::string text = corpus_text();
  std::vector<std::string> docs;
  size_t at = 0;
  while (docs.size() < n) {
    // Starting over at the end of the text means documents repeat once the corpus is used up.
    if (at >= text.size()) at = 0;
    // The search starts 2048 bytes on, so a document runs to the first line end after that. With
    // at = 0 and a newline at 2100 it holds bytes 0 to 2099 and the next starts at 2101. The min
    // keeps the start inside the text, and a missing newline ends the document at the end of the
    // text.
    size_t end = text.find('\n', std::min(text.size(), at + 2048));
    if (end == std::string::npos) end = text.size();
    docs.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return docs;
}

// The corpus words: the first n distinct lower-case words of letters.
std::vector<std::string> corpus_keys(size_t n) {
  const std::string text = corpus_text();
  std::vector<std::string> keys;
  hash_string* seen = new_hash_string(200003, 0);
  std::string w;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Setting bit 0x20 lowers an ASCII capital, 'A' (0x41) to 'a' (0x61), and leaves small
      // letters unchanged.
      w += static_cast<char>(c | 0x20);
      continue;
    }
    // A non-letter ends the word. Words under three letters are dropped, and the comparison with
    // 100000000 selects those not yet in seen.
    if (w.size() >= 3 && find_hash_string(w.c_str(), seen) == 100000000) {
      add_hash_string(seen, w.c_str(), 1);
      keys.push_back(w);
      if (keys.size() == n) break;
    }
    w.clear();
  }
  free_hash_string(seen);
  // Asks for n generated words, so that the shortfall can be filled even if the corpus gave no
  // keys.
  for (const std::string& extra : bench_words::make_words(n, 7)) {
    if (keys.size() >= n) break;
    keys.push_back(extra);
  }
  return keys;
}

// A concept set of ten CLASSIFIER patterns sharing the keys round robin.
concepts* classifier_set(const std::vector<std::string>& keys) {
  constexpr uint32_t kPatterns = 10;
  std::vector<std::string> names, sources(kPatterns);
  for (uint32_t p = 0; p < kPatterns; ++p) names.push_back("C" + std::to_string(p));
  // Key i goes to pattern i % 10, so key 23 lands in C3, and 50,000 keys give each pattern 5,000
  // lines.
  for (size_t i = 0; i < keys.size(); ++i) sources[i % kPatterns] += keys[i] + ",k\n";
  return concepts_fixture::classifier_set(names, sources, "[a-zA-Z]");
}

uint64_t allocations = 0;
// A request for zero bytes becomes one byte, because malloc(0) may return null, which a caller
// could take for a failure.
void* counting_alloc(uint64_t n) {
  ++allocations;
  return std::malloc(n ? n : 1);
}
// Each call counts once, whether the block grows in place or moves.
void* counting_realloc(void* p, uint64_t n) {
  ++allocations;
  return std::realloc(p, n);
}

void BM_ExtractDocuments(benchmark::State& state) {
  static const std::vector<std::string> docs = documents(10000);
  // Installed before the concept set and contexts are created and reset only after they are freed,
  // so the same set of functions serves each object for its whole life.
  set_mem_functions(counting_alloc, counting_realloc, std::free);
  concepts* set = classifier_set(corpus_keys(50000));
  concepts_context* ctx = new_concepts_context();
  set_tx_option_concepts_context(ctx, 1);
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  std::string text;
  // Lets the reused context, work area and result grow to the sizes these documents need, so that
  // growth is not charged to the measured pass.
  for (const std::string& d : docs) {  // warm-up
    text = d;
    extract_concepts(result, text.data(), set, ctx, work);
  }
  uint64_t results = 0;
  allocations = 0;
  for (auto _ : state) {
    for (const std::string& d : docs) {
      // extract_concepts takes a writable buffer, so it gets a copy and docs stays intact for the
      // next pass. The string's own memory does not go through the counting functions.
      text = d;
      extract_concepts(result, text.data(), set, ctx, work);
      results += result->count;
    }
  }
  // This counter kind multiplies by the iteration count itself, so it gets the documents of one
  // pass; the two averages below divide by all passes explicitly.
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(docs.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["allocs/doc"] =
      static_cast<double>(allocations) / static_cast<double>(docs.size() * state.iterations());
  state.counters["results/doc"] =
      static_cast<double>(results) / static_cast<double>(docs.size() * state.iterations());
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
  reset_mem_functions();
}
BENCHMARK(BM_ExtractDocuments)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MergeMillionLines(benchmark::State& state) {
  const std::vector<std::string> words = bench_words::make_words(1000000, 11);
  std::string source;
  for (size_t i = 0; i < words.size(); ++i)
    source += words[i] + "," + std::to_string(i % 97) + "\n";
  const std::string path = concepts_fixture::temp_file_with(source);
  for (auto _ : state) {
    d_strings* files = new_d_strings(1);
    add_d_strings(files, path.c_str());
    hash_string* index = new_hash_string(17, 0);
    // The index maps the path to 0, its position in files.
    add_hash_string(index, path.c_str(), 0);
    int conditions = 0;
    set_verbose_build(0);
    classifier* c = combine_with_info_classifiers_from_files(&conditions, nullptr, files, index,
                                                             nullptr, nullptr, 1, 0, 0);
    free_classifier(c, 0);
    free_hash_string(index);
    free_d_strings(files, 0);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes, hence the division. It is the peak of the whole process
  // so far, including the generated words and any benchmark run earlier.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::remove(path.c_str());
}
BENCHMARK(BM_MergeMillionLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LightConceptsThousandRegexes(benchmark::State& state) {
  const std::vector<std::string> words = bench_words::make_words(1000, 5);
  for (auto _ : state) {
    light_concepts_builder* b = new_light_concepts_builder();
    // Entries share 20 names, 50 expressions each. Entry 35 goes to R15, and its expression is the
    // first three letters of its word, then [a-z]* and the digit 5.
    for (size_t i = 0; i < words.size(); ++i)
      add_regex_entry_light_concepts_builder(
          b, ("R" + std::to_string(i % 20)).c_str(),
          (words[i].substr(0, 3) + "[a-z]*" + std::to_string(i % 10)).c_str());
    light_concepts_scratch* s = new_light_concepts_scratch();
    light_concepts* set = compile_light_concepts_builder(b, s);
    benchmark::DoNotOptimize(set);
    free_light_concepts(set, 0);
    free_light_concepts_scratch(s, 0);
    free_light_concepts_builder(b, 0);
  }
}
BENCHMARK(BM_LightConceptsThousandRegexes)->Unit(benchmark::kMillisecond);

}  // namespace
