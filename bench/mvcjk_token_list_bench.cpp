// Token lists over the Chinese and Japanese benchmark corpora through the
// tokenizer sets the build makes (chinese.uhtagger, jp.uhtagger): words and
// tags of every line (bytes/s of input), and the noun-group chunking of the
// same lines; loading a set. The peers' whole-process figures on the same
// files (jieba's cut, MeCab with its full output) come from
// bench/cjk/run_token_list_bench.sh.
//
// Environment: VIZEV_CJK_CORPORA (folder of zh.txt and ja.txt; default
// ../shared/bench/corpora), VIZEV_RESOURCE_DIR (default build/resources).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvstd/encoding.h"

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::vector<std::string> lines_of(const std::string& file, size_t* bytes) {
  std::vector<std::string> out;
  std::ifstream in(env_or("VIZEV_CJK_CORPORA", "../shared/bench/corpora") + "/" + file);
  std::string line;
  *bytes = 0;
  while (std::getline(in, line)) {
    *bytes += line.size() + 1;
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::string set_path(const char* name) {
  return env_or("VIZEV_RESOURCE_DIR", "build/resources") + "/" + name;
}

void run_lines(benchmark::State& state, const char* set_file, const char* corpus, bool chunks) {
  tokenizer_set* set = load_tokenizer_set(set_path(set_file).c_str());
  size_t bytes = 0;
  const std::vector<std::string> lines = lines_of(corpus, &bytes);
  if (set == nullptr || lines.empty()) {
    state.SkipWithError("set or corpus missing");
    free_tokenizer_set(set, 0);
    return;
  }
  token_list* list = new_token_list(set);
  token_list_context* c = new_token_list_context();
  size_t tokens = 0;
  for (auto _ : state) {
    for (const std::string& l : lines)
      tokens += chunks ? tokenize_token_list(list, l.c_str(), ENCODING_UTF8, set, c, nullptr)
                       : tokenize_text_token_list(list, l.c_str(), ENCODING_UTF8, set, c, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
  free_token_list(list, 0);
  free_token_list_context(c, 0);
  free_tokenizer_set(set, 0);
}

void BM_ChineseWords(benchmark::State& s) { run_lines(s, "chinese.uhtagger", "zh.txt", false); }
void BM_JapaneseWords(benchmark::State& s) { run_lines(s, "jp.uhtagger", "ja.txt", false); }
void BM_ChineseNounGroups(benchmark::State& s) { run_lines(s, "chinese.uhtagger", "zh.txt", true); }
void BM_JapaneseNounGroups(benchmark::State& s) { run_lines(s, "jp.uhtagger", "ja.txt", true); }
BENCHMARK(BM_ChineseWords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JapaneseWords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChineseNounGroups)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JapaneseNounGroups)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadChineseSet(benchmark::State& state) {
  for (auto _ : state) {
    tokenizer_set* set = load_tokenizer_set(set_path("chinese.uhtagger").c_str());
    if (set == nullptr) state.SkipWithError("set missing");
    free_tokenizer_set(set, 0);
  }
}
BENCHMARK(BM_LoadChineseSet)->Unit(benchmark::kMillisecond);

}  // namespace
