// Determinization, minimization and products of finite-state objects on
// dictionary-shaped automata (the resource compilers' main use):
//   - det_fso on a non-deterministic automaton of about 50,000 states made of
//     one separate path per word from the start state (with and without an
//     epsilon transition in front of each path);
//   - gmnm_fso on a trie of about 200,000 states (minimize_at_l13 on the same
//     trie for comparison);
//   - inter_bands_fso of the minimized dictionary with itself.
// Words are random but reproducible: stems followed by common endings, so
// that minimization has suffixes to share.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_inter.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"

namespace {

// The target is a number of letters, not words: the loop stops at the first word that reaches it,
// at most 11 letters over, as the longest word has 8 + 4 letters. Words average about 8 letters,
// so 50,000 letters make some 6,250 words. Duplicates are kept.
std::vector<std::string> make_words(size_t target_letters) {
  static const char* endings[] = {"", "s", "ed", "ing", "er", "ers", "ly", "ness", "ment", "able"};
  std::mt19937 rng(12345);
  std::vector<std::string> words;
  size_t letters = 0;
  while (letters < target_letters) {
    std::string w;
    uint32_t len = 3 + rng() % 6;
    for (uint32_t k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 26);
    w += endings[rng() % 10];
    letters += w.size();
    words.push_back(std::move(w));
  }
  return words;
}

// One path per word from state 0; with_eps puts an epsilon transition
// (label '~') in front of each path.
FSOBJECT* word_paths(const std::vector<std::string>& words, bool with_eps) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(1024);
  f->addState(f);
  for (const std::string& w : words) {
    uint32_t from = 0;
    if (with_eps) {
      // States are numbered in order of creation, so the count before addState is the new state's
      // number. For a first word "ab" the path is 0 -a-> 1 -b-> 2, or 0 -~-> 1 -a-> 2 -b-> 3 with
      // the epsilon.
      uint32_t s = f->nb_states;
      f->addState(f);
      const uint32_t eps = '~';
      f->addTrans(f, from, &eps, s);
      from = s;
    }
    for (char c : w) {
      uint32_t s = f->nb_states;
      f->addState(f);
      // Goes through uint8_t so that a char with its high bit set cannot turn into a huge label.
      const uint32_t l = static_cast<uint8_t>(c);
      f->addTrans(f, from, &l, s);
      from = s;
    }
    // By now from is the last state of the path, which makes the whole word accepted.
    f->setStateType(f, from, AT_L13_WORD_TYPE);
  }
  fso_props* p = f->props(f);
  // The properties must match the transitions just added. '~' cannot clash with a letter, as the
  // words hold only a to z.
  p->epsilon[0] = with_eps ? '~' : MV_NONE;
  p->has_epsilon = with_eps ? FSO_UNKNOWN : FSO_NO;
  // State 0 has one transition per word, so many of them share a label, be it a first letter or
  // the epsilon.
  p->deterministic = FSO_NO;
  return f;
}

// Unlike word_paths, words with a common beginning share states here. The caller destroys the trie
// or hands it to a wrapper.
AT_L13* trie_of(const std::vector<std::string>& words) {
  AT_L13* t = init_at_l13(1024);
  add_state_atl13(t);
  for (const std::string& w : words) add_path_tree_atl13(t, 0, w.c_str(), AT_L13_WORD_TYPE);
  return t;
}

// The first argument is the number of letters, the second whether each path begins with an
// epsilon.
void BM_det_fso_word_paths(benchmark::State& state) {
  const bool with_eps = state.range(1) != 0;
  auto words = make_words(static_cast<size_t>(state.range(0)));
  // Always built without epsilons: it is the input itself when with_eps is off, and the base of
  // the state counts below in both cases.
  FSOBJECT* src = word_paths(words, false);
  uint32_t out_states = 0;
  for (auto _ : state) {
    FSOBJECT* work = src;
    // With epsilons each pass gets a fresh automaton, built while the clock is stopped, so nothing
    // det_fso does to its input carries over to the next pass.
    if (with_eps) {
      state.PauseTiming();
      work = word_paths(words, true);
      state.ResumeTiming();
    }
    FSOBJECT* det = det_fso(nullptr, work, 0);
    out_states = det->nb_states;
    state.PauseTiming();
    free_fso(det);
    // work may be src itself, which later passes and the counters still need.
    if (work != src) free_fso(work);
    state.ResumeTiming();
  }
  // An epsilon adds exactly one state per word, so the larger automaton's size follows without
  // building it again.
  state.counters["nfa_states"] =
      static_cast<double>(src->nb_states + (with_eps ? words.size() : 0));
  state.counters["dfa_states"] = out_states;
  state.SetItemsProcessed(state.iterations() * src->nb_states);
  free_fso(src);
}
BENCHMARK(BM_det_fso_word_paths)
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Args({200000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_gmnm_fso_trie(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)));
  AT_L13* trie = trie_of(words);
  uint32_t before = trie->nb_states, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // gmnm_fso works in place, so each pass needs its own copy; otherwise the second would start
    // from a minimized automaton. The wrapper owns the copy, and trie stays intact.
    FSOBJECT* f = at_l13_fso_wrap(copy_at_l13(trie));
    state.ResumeTiming();
    gmnm_fso(f, 1, nullptr, nullptr, nullptr);
    state.PauseTiming();
    // The minimal size is read from the trimmed result, and trimming is left out of the time.
    FSOBJECT* min = trim_fso(f, 0);
    after = min->nb_states;
    free_fso(min);
    free_fso(f);
    state.ResumeTiming();
  }
  state.counters["states"] = before;
  state.counters["minimal_states"] = after;
  state.SetItemsProcessed(state.iterations() * before);
  destroy_at_l13(trie);
}
BENCHMARK(BM_gmnm_fso_trie)->Arg(50000)->Arg(300000)->Unit(benchmark::kMillisecond);

// Same words and same copying as BM_gmnm_fso_trie, so the times for 300,000 letters can be set
// side by side. Here the state count is read straight from the minimized copy, with no trimming.
void BM_minimize_at_l13_trie(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)));
  AT_L13* trie = trie_of(words);
  uint32_t before = trie->nb_states, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AT_L13* copy = copy_at_l13(trie);
    state.ResumeTiming();
    minimize_at_l13(copy, 1, nullptr, nullptr);
    after = copy->nb_states;
    state.PauseTiming();
    destroy_at_l13(copy);
    state.ResumeTiming();
  }
  state.counters["states"] = before;
  state.counters["minimal_states"] = after;
  state.SetItemsProcessed(state.iterations() * before);
  destroy_at_l13(trie);
}
BENCHMARK(BM_minimize_at_l13_trie)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_inter_bands_fso_self(benchmark::State& state) {
  auto words = make_words(static_cast<size_t>(state.range(0)));
  FSOBJECT* a = at_l13_fso_wrap(trie_of(words));
  // Minimizing and trimming are done once as preparation; only the product is timed.
  gmnm_fso(a, 1, nullptr, nullptr, nullptr);
  FSOBJECT* m = trim_fso(a, 0);
  // The same result object is passed to every iteration, and the counters below read its size
  // after the last one.
  FSOBJECT* r = new_at_l13_fso_with_capacity(1024);
  const uint32_t map[] = {0, 0};
  for (auto _ : state)
    benchmark::DoNotOptimize(inter_bands_fso(r, m, m, 0, 0, map, nullptr, nullptr));
  // In a deterministic automaton a word leads both sides to the same state, so the pairs that can
  // be reached have two equal members.
  state.counters["pairs"] = r->nb_states;
  state.SetItemsProcessed(state.iterations() * r->nb_states);
  free_fso(r);
  // m is an object of its own beside a, so both are freed.
  free_fso(m);
  free_fso(a);
}
BENCHMARK(BM_inter_bands_fso_self)->Arg(300000)->Unit(benchmark::kMillisecond);

}  // namespace
