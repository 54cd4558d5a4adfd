// Sequentialization of dictionary-shaped transducers (the multi-band list
// kind and the rule compilers build them this way): one separate path per
// word from the start state, the word's number on its first transition, so
// that the construction merges every path and delays the numbers until the
// words part. Sizes are numbers of words; the input band is bytes (the
// result is a TR_L143) or integers (the result is a MUL_L4).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_sequ.h"
#include "mvfs/fsobject.h"

namespace {

std::vector<std::string> make_words(size_t count) {
  static const char* endings[] = {"", "s", "ed", "ing", "er", "ers", "ly", "ness", "ment", "able"};
  std::mt19937 rng(12345);
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string w;
    const uint32_t len = 2 + rng() % 5;
    for (uint32_t k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 8);
    w += endings[rng() % 10];
    words.push_back(std::move(w));
  }
  return words;
}

// One path per word from state 0; the word's number on its first
// transition, 0 on the others.
FSOBJECT* word_number_paths(const std::vector<std::string>& words, uint32_t input_tag) {
  alph_o* alphs[2] = {init_alph_o_from_type(input_tag), init_alph_o_from_type(ALPH_TAG_INT)};
  FSOBJECT* f = new_fso_of_alphabets(2, alphs, 1);
  f->addState(f);
  uint32_t number = 0;
  for (const std::string& w : words) {
    uint32_t from = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      const uint32_t to = f->nb_states;
      f->addState(f);
      const uint32_t labels[2] = {static_cast<uint8_t>(w[i]), i == 0 ? number : 0u};
      f->addTrans(f, from, labels, to);
      from = to;
    }
    f->setStateType(f, from, 5);
    ++number;
  }
  return f;
}

void run(benchmark::State& state, uint32_t input_tag) {
  const std::vector<std::string> words = make_words(static_cast<size_t>(state.range(0)));
  FSOBJECT* src = word_number_paths(words, input_tag);
  uint64_t states = 0;
  for (auto _ : state) {
    FSOBJECT* r = sequ_fso_buff(src, 0);
    states = r != nullptr ? r->nb_states : 0;
    free_fso(r);
  }
  state.counters["source_states"] = static_cast<double>(src->nb_states);
  state.counters["result_states"] = static_cast<double>(states);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
  free_fso(src);
}

void BM_SequWordNumbersBytes(benchmark::State& state) { run(state, ALPH_TAG_CHAR); }
void BM_SequWordNumbersInts(benchmark::State& state) { run(state, ALPH_TAG_INT); }

BENCHMARK(BM_SequWordNumbersBytes)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequWordNumbersInts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
