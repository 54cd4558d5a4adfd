// ALP_DIC_D143: looking tokens up in a string dictionary of 100,000
// strings, with the strings in the extensible part (byte tree) and with the
// same strings in a TR_D143 fixed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l13.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"

namespace {

std::vector<std::string> make_words(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::set<std::string> out;
  while (out.size() < n) {
    std::string w;
    int len = 3 + rng() % 9;
    for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 26);
    out.insert(std::move(w));
  }
  std::vector<std::string> v(out.begin(), out.end());
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

// Tokens: the dictionary's words, with one in four replaced by an unknown.
std::vector<std::string> make_tokens(const std::vector<std::string>& words) {
  std::vector<std::string> t;
  for (size_t i = 0; i < words.size(); ++i) t.push_back(i % 4 == 3 ? words[i] + "#" : words[i]);
  return t;
}

// Locks d, looks the tokens of the words up in turn (one item per lookup),
// then frees d.
void find_tokens(benchmark::State& state, ALP_DIC_D143* d, const std::vector<std::string>& words) {
  lock_alp_dic_d143(d);
  auto tokens = make_tokens(words);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_alp_dic_d143(nullptr, tokens[i].c_str(), d, nullptr));
    if (++i == tokens.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  rm_alp_dic_d143(d, 0);
}

void BM_FindExtensible(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)), 7);
  ALP_DIC_D143* d = new_alp_dic_d143(static_cast<uint32_t>(words.size()));
  for (const auto& w : words) in_add_alp_dic_d143(nullptr, w.c_str(), d);
  find_tokens(state, d, words);
}
BENCHMARK(BM_FindExtensible)->Arg(100000);

void BM_FindTransducer(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)), 7);
  AT_L13* a = init_at_l13(1000);
  add_state_atl13(a);
  for (const auto& w : words) add_path_tree_atl13(a, 0, w.c_str(), AT_L13_WORD_TYPE);
  TR_L143* tl = new_tr_l143(a->nb_states);
  if (!tr_l143_from_at_l13(tl, a)) {
    state.SkipWithError("numbering failed");
    return;
  }
  destroy_at_l13(a);
  TR_D143* td = tr_l143_to_tr_d143(tl, nullptr, 0);
  free_tr_l143(tl, 0);
  ALP_DIC_D143* d = new_alp_dic_d143(10);
  ++td->refcount;
  d->transducer = td;
  d->nb_string1 = static_cast<uint32_t>(words.size()) + 1;
  d->nb_strings = d->nb_string1 + 1;
  find_tokens(state, d, words);
}
BENCHMARK(BM_FindTransducer)->Arg(100000);

}  // namespace
