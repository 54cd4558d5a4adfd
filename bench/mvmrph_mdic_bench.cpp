// Morphological dictionary: 1 M word lookups in a dictionary built from
// WordNet (falls back to generated pairs when wordnet-base is absent), and
// compound search on 20-letter words.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "../vizev/testing/mdic_pairs.h"
#include "bench_words.h"
#include "mvfs/at_l13.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/d_string.h"

namespace {

mdic_pairs::pair_list pairs() {
  const std::string dir = mdic_pairs::wordnet_dir();
  if (!dir.empty()) return mdic_pairs::wordnet_pairs(dir, 100000);
  mdic_pairs::pair_list out;
  for (const auto& w : bench_words::distinct_words(100000)) out.emplace_back(w + "s", w + ":N");
  return out;
}

void BM_lookup_word_mdic(benchmark::State& state) {
  const auto list = pairs();
  mdic* d = mdic_pairs::build(list, state.range(0) != 0);
  std::vector<std::string> words;
  std::mt19937 rng(1);
  for (int i = 0; i < 1000000; ++i)
    words.push_back(i % 4 ? list[rng() % list.size()].first : "zzq" + std::to_string(i));
  d_string* out = new_d_string(64);
  for (auto _ : state)
    for (const auto& w : words) benchmark::DoNotOptimize(lookup_word_mdic(out, w.c_str(), d));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
  state.counters["forms"] = static_cast<double>(list.size());
  free_d_string(out);
  free_mdic(d, 0);
}
// 0: the editable automaton; 1: packed into a direct table.
BENCHMARK(BM_lookup_word_mdic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A compound dictionary: 2,000 nouns, each also in the tail dictionary, "#"
// after each; words of 20 letters made of nouns (and some of random letters).
void BM_analyse_compound_mdic(benchmark::State& state) {
  const auto nouns = bench_words::distinct_words(2000);
  AT_L13* aut = init_at_l13(100000);
  add_state_atl13(aut);
  for (const auto& n : nouns) add_path_tree_atl13(aut, 0, n.c_str(), 1);
  const uint32_t tail = add_state_atl13(aut) - 1;
  add_trans_atl13(aut, 0, '!', tail);
  for (const auto& n : nouns) add_path_tree_atl13(aut, tail, n.c_str(), 1);
  // "#" after every noun: walk each path and link its end to the tail.
  for (const uint32_t from : {uint32_t{0}, tail})
    for (const auto& n : nouns) {
      uint32_t s = from;
      for (char ch : n) {
        const atl13_trans* t = aut->state[s]->first;
        while (label_atl13_trans(t) != static_cast<uint8_t>(ch)) t = t->next;
        s = arrival_atl13_trans(t);
      }
      const atl13_trans* t = aut->state[s]->first;
      bool has = false;
      for (; t; t = t->next) has |= label_atl13_trans(t) == '#';
      if (!has) add_trans_atl13(aut, s, '#', tail);
    }
  FILE* cod = std::tmpfile();
  std::fputs("1\n10\n:N\n", cod);
  std::rewind(cod);
  mdic* d = build_mdic(aut, cod, nullptr);
  std::fclose(cod);
  d->has_tail = 1;
  d->tail_state = tail;
  std::mt19937 rng(2);
  std::vector<std::string> words;
  for (int i = 0; i < 1000; ++i) {
    std::string w;
    if (i % 5 == 0) {
      for (int k = 0; k < 20; ++k) w.push_back(static_cast<char>('a' + rng() % 20));
    } else {
      // Nouns joined up to about 20 letters.
      while (w.size() < 18) w += nouns[rng() % nouns.size()];
    }
    words.push_back(w);
  }
  mdic_context* ctx = new_mdic_context();
  d_string* parts = new_d_string(64);
  d_string* analyses = new_d_string(64);
  uint32_t split = 0;
  for (auto _ : state) {
    split = 0;
    for (const auto& w : words)
      split += analyse_compound_mdic(parts, analyses, w.c_str(), d, ctx, 0) > 0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
  state.counters["split"] = split;
  free_d_string(parts);
  free_d_string(analyses);
  free_mdic_context(ctx, 0);
  free_mdic(d, 0);
}
BENCHMARK(BM_analyse_compound_mdic)->Unit(benchmark::kMillisecond);

}  // namespace
