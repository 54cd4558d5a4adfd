// Lookups in the Huffman-coded string hash (1 M lookups over 100 k keys,
// whole and sampled keys, half of them misses) and the pattern matcher over
// 1 MB of "/"-joined words.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/hash_match.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "mvzp/bit_vector.h"

namespace {

// A source file of n "key,value" lines in the temporary directory.
std::string source_file(const std::vector<std::string>& keys, bool text_info) {
  // mkstemp writes the chosen name over the X characters in place, so it needs this writable
  // buffer and not a temporary string. The file stays on disk after the return, and the caller has
  // to remove it.
  std::string name_buf = std::string(temp_base_dir()) + "/vizev_bench_classifierXXXXXX";
  char* name = name_buf.data();
  const int fd = mkstemp(name);
  // The stream takes over the descriptor, so the fclose below closes both.
  FILE* f = fdopen(fd, "w");
  for (size_t i = 0; i < keys.size(); ++i) {
    // With text_info the values repeat through 50 strings, otherwise each line carries its own
    // index: key 120 gets INFO20 or 120.
    if (text_info)
      std::fprintf(f, "%s,INFO%zu\n", keys[i].c_str(), i % 50);
    else
      std::fprintf(f, "%s,%zu\n", keys[i].c_str(), i);
  }
  std::fclose(f);
  return name;
}

void BM_lookup_value_huf_hash_string(benchmark::State& state) {
  set_verbose_build(0);
  const auto keys = bench_words::distinct_words(100000);
  const std::string path = source_file(keys, false);
  // The benchmark argument, 0 or 1, goes straight into the build, so the two runs differ in the
  // table and not in keys or queries.
  huf_hash_string* t = build_from_file_huf_hash_string(
      path.c_str(), ',', 0, 1, static_cast<uint32_t>(state.range(0)), nullptr);
  std::remove(path.c_str());
  const auto probes = bench_words::make_words(1000000, 9);
  std::vector<std::string> queries;
  // Odd positions ask for stored keys and even ones for generated words. With 100,000 keys,
  // position 100,001 wraps round to key 1. The list is filled beforehand so that choosing a query
  // is not timed.
  for (size_t i = 0; i < probes.size(); ++i)
    queries.push_back(i % 2 ? keys[i % keys.size()] : probes[i]);
  for (auto _ : state)
    for (const auto& q : queries)
      benchmark::DoNotOptimize(lookup_value_huf_hash_string(q.c_str(), nullptr, t));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
  // The size of the entries is reported beside the time, so the space taken under the two
  // arguments can be weighed against speed.
  state.counters["entry_bytes"] = static_cast<double>(t->entries->nbytes);
  free_huf_hash_string(t, 0);
}
BENCHMARK(BM_lookup_value_huf_hash_string)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_match_pattern_hash_match(benchmark::State& state) {
  set_verbose_build(0);
  // Entries: 20,000 two- and three-word sequences over a 5,000-word vocabulary.
  const auto vocab = bench_words::distinct_words(5000);
  std::mt19937 rng(5);
  std::vector<std::string> entries;
  // Every third entry, from 0 to 19,998, gets a third word: 6,667 entries of three words and
  // 13,333 of two. Words are drawn with repetition, so the same sequence can occur twice.
  for (int i = 0; i < 20000; ++i) {
    std::string e = vocab[rng() % vocab.size()] + "/" + vocab[rng() % vocab.size()];
    if (i % 3 == 0) e += "/" + vocab[rng() % vocab.size()];
    entries.push_back(e);
  }
  const std::string path = source_file(entries, true);
  classifier* c = new_string_classifier(path.c_str(), ',', 1);
  std::remove(path.c_str());
  std::string text;
  // About one draw in twenty adds a whole entry, the others a single word, and neighbouring single
  // words may form an entry by chance. The slash goes in front of every piece but the first, so
  // the text has no empty word at its start.
  while (text.size() < (1u << 20)) {
    if (!text.empty()) text += "/";
    text += rng() % 20 == 0 ? entries[rng() % entries.size()] : vocab[rng() % vocab.size()];
  }
  d_int* words = new_d_int(1000);
  d_int* spans = new_d_int(1000);
  d_int* pos = new_d_int(1000);
  uint32_t n = 0;
  // The matcher inside the classifier is called directly, so c has to live until the loop ends. n
  // is overwritten in each pass, so the counter shows the matches of one pass without a division.
  for (auto _ : state)
    n = match_pattern_hash_match(words, spans, pos, text.c_str(), '/', c->matcher,
                                 static_cast<uint32_t>(state.range(0)), 1);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["matches"] = n;
  free_d_int(words);
  free_d_int(spans);
  free_d_int(pos);
  free_classifier(c, 0);
}
BENCHMARK(BM_match_pattern_hash_match)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
