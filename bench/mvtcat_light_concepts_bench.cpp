// Building a light concept set: N regular expressions (each a word with a
// digit class, some shared between concepts) combined pairwise into one
// automaton, and N dictionary phrases, from a configuration text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "mvfs/fsobject.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// A configuration of n entries of one kind in a private temporary folder.
std::string write_conf(int n, bool regex) {
  char dir[] = "/tmp/light_concepts_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) return std::string();
  const std::string path = std::string(dir) + "/conf.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return std::string();
  std::mt19937 rng(7);
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < n; ++i) {
    std::string word;
    for (int k = 0; k < 3 + static_cast<int>(rng() % 5); ++k) word += letters[rng() % 26];
    if (regex)
      std::fprintf(f, "REGEX:C%d:%s[0-9]+\n", i % (n / 4 + 1), word.c_str());
    else
      std::fprintf(f, "CLASSIFIER:C%d:%s %s\n", i % (n / 4 + 1), word.c_str(), letters + i % 20);
  }
  std::fclose(f);
  return path;
}

void remove_conf(const std::string& path) {
  std::remove(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

void build(benchmark::State& state, bool regex) {
  const std::string path = write_conf(static_cast<int>(state.range(0)), regex);
  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z0-9]");
  if (path.empty() || tk == nullptr) {
    state.SkipWithError("no configuration or tokenizer");
    return;
  }
  incref_tokenizer_o(tk);
  uint32_t states = 0;
  for (auto _ : state) {
    light_concepts* s = build_from_conf_light_concepts(path.c_str(), tk);
    if (s == nullptr) {
      state.SkipWithError("build failed");
      break;
    }
    states = s->regex != nullptr ? FSO_nb_states(s->regex) : 0;
    free_light_concepts(s, 0);
  }
  state.counters["automaton_states"] = states;
  free_tokenizer_o(tk, 0);
  remove_conf(path);
}

void BM_BuildFromRegexes(benchmark::State& state) { build(state, true); }
void BM_BuildFromPhrases(benchmark::State& state) { build(state, false); }

BENCHMARK(BM_BuildFromRegexes)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFromPhrases)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
