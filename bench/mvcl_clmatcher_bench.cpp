// Class matchers and classifier images: match_clmatcher over a corpus with
// a matcher of 100,000 two-word entries (MB/s), and mapping a classifier
// image of about 50 MB against reading the same classifier's stream form.
// VIZEV_CORPUS_DIR names the folder of en-large.csv; without it the text is
// generated.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_text.h"
#include "bench_words.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/classifier_image.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// An unset variable, a file that cannot be opened and an empty file all lead to the generated
// text, so the benchmark runs without a corpus.
std::string corpus_text() {
  if (const char* dir = std::getenv("VIZEV_CORPUS_DIR")) {
    std::ifstream in(std::string(dir) + "/en-large.csv", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!s.empty()) return s;
  }
  return bench_text::licence_text();
}

// The file is created and closed at once because the callers need just its name; they later write
// over it and must remove it. The name is copied into p before the d_string that holds it is
// freed.
std::string temp_path() {
  d_string* name = new_d_string(64);
  FILE* f = nullptr;
  make_temp_file(name, &f, nullptr);
  std::fclose(f);
  std::string p = get_d_string(name);
  free_d_string(name);
  return p;
}

// Empty lines are kept but a final newline adds none: "a\n\nb\n" gives "a", "" and "b". A last
// line without a newline ends at the text size, and at then passes the end and stops the loop.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

void BM_match_clmatcher(benchmark::State& state) {
  const std::string text = corpus_text();
  // The 100,000 most frequent lower-case word pairs of the text.
  std::map<std::string, int> pairs;
  // prev holds the last finished word and w the one being read, so words overlap in pairs: "the
  // cat sat" counts the/cat and cat/sat. Punctuation and line breaks merely end a word, so pairs
  // form across them too.
  std::string prev, w;
  for (char ch : text) {
    // Adding 32 lowers an ASCII capital. Any byte outside a to z, including those of accented
    // letters in UTF-8, ends the word.
    const char c = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (c >= 'a' && c <= 'z') {
      w += c;
    } else if (!w.empty()) {
      if (!prev.empty()) ++pairs[prev + "/" + w];
      prev = w;
      w.clear();
    }
  }
  std::vector<std::pair<int, std::string>> ranked;
  // Counts are negated so that the plain ascending sort puts frequent pairs first: 9 occurrences
  // become -9 and come before -4. Equal counts fall back to the order of the keys.
  for (auto& [k, n] : pairs) ranked.emplace_back(-n, k);
  std::sort(ranked.begin(), ranked.end());
  // The minimum matters when the text has fewer pairs than the limit, since resize alone would pad
  // the list with empty keys.
  ranked.resize(std::min<size_t>(ranked.size(), 100000));
  const std::string src = temp_path();
  {
    std::ofstream out(src);
    // n is the negated count, so -n is positive again before the remainder is taken: a pair seen 9
    // times gets PAIR2. The entries share seven values at most.
    for (auto& [n, k] : ranked) out << k << ",PAIR" << -n % 7 << "\n";
  }
  set_verbose_build(0);
  classifier* c = new_string_classifier(src.c_str(), ',', 1);
  std::remove(src.c_str());
  tokenizer_o* t = new_from_charset_tokenizer_o("[a-z]");
  clmatcher* m = new_clmatcher(t, c, nullptr);
  // Lines are split before timing, and the matcher sees one line per call, so no match can run
  // over a line break.
  const std::vector<std::string> lines = lines_of(text);
  d_int* words = new_d_int(100);
  d_int* spans = new_d_int(100);
  d_string* infos = new_d_string(1000);
  uint64_t matches = 0;
  for (auto _ : state)
    for (const std::string& l : lines)
      matches += match_clmatcher(words, spans, infos, l.c_str(), 1, m);
  // The size of the whole text is used, which counts the newlines although the lines are passed
  // without them.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["entries"] = static_cast<double>(ranked.size());
  // matches adds up over all passes, so it is divided by their number, unlike the entry count,
  // which is fixed.
  state.counters["matches_per_pass"] = static_cast<double>(matches) / state.iterations();
  free_d_int(words);
  free_d_int(spans);
  free_d_string(infos);
  free_clmatcher(m, 0);
}
BENCHMARK(BM_match_clmatcher)->Unit(benchmark::kMillisecond)->Iterations(1);

// A string classifier of n keys, saved both as a stream file and as an
// image file.
struct classifier_files {
  std::string stream, image;
  uint64_t image_size = 0;
  // Everything costly happens here, outside the timed loops: one classifier is built and then
  // written in both forms, so the two benchmarks open the same content.
  classifier_files() {
    const auto keys = bench_words::distinct_words(1500000);
    const std::string src = temp_path();
    {
      std::ofstream out(src);
      // The values repeat after 997 keys, so key 1000 gets INFO3 and many keys share one string.
      for (size_t i = 0; i < keys.size(); ++i) out << keys[i] << ",INFO" << i % 997 << "\n";
    }
    set_verbose_build(0);
    classifier* c = new_string_classifier(src.c_str(), ',', 0);
    std::remove(src.c_str());
    stream = temp_path();
    image = temp_path();
    save_classifier(stream.c_str(), c);
    create_mmapfile_classifier(c, image.c_str(), &image_size);
    free_classifier(c, 0);
  }
  ~classifier_files() {
    std::remove(stream.c_str());
    std::remove(image.c_str());
  }
};

// The static is built at the first call and destroyed at program exit, which keeps both files on
// disk until the two benchmarks are done.
classifier_files& files() {
  static classifier_files f;
  return f;
}

void BM_get_mmap_classifier(benchmark::State& state) {
  classifier_files& f = files();
  // Opening and releasing are timed together and no key is looked up, so the figure leaves out the
  // cost of reading mapped pages during later queries.
  for (auto _ : state) {
    classifier* c = get_mmap_classifier(f.image.c_str());
    benchmark::DoNotOptimize(c);
    free_mmap_classifier(c);
  }
  state.counters["image_MB"] = static_cast<double>(f.image_size) / 1e6;
}
BENCHMARK(BM_get_mmap_classifier)->Unit(benchmark::kMicrosecond);

void BM_load_classifier_stream(benchmark::State& state) {
  classifier_files& f = files();
  // The loaded classifier is freed in each pass, as the mapped one is, so both figures cover a
  // full open and close. Their display units differ: milliseconds here, microseconds for the
  // image.
  for (auto _ : state) {
    classifier* c = load_classifier(f.stream.c_str());
    benchmark::DoNotOptimize(c);
    free_classifier(c, 0);
  }
}
BENCHMARK(BM_load_classifier_stream)->Unit(benchmark::kMillisecond);

}  // namespace
