// Word lookups in the compact byte automata AT_LT14 (compressed rows) and,
// on the same minimal dictionary of 100,000 words, AT_DIR_13 (direct
// access): a million probes per iteration, a tenth of them absent. AT_LT14
// has no lookup of its own, so it is walked through its slots; AT_DIR_13
// both through its slots and with lookup_at_dir_13.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/at_lt14.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"

namespace {

// Start state 0 is added before any word, and slot_lookup relies on it still being the start after
// minimizing. The caller owns the result, directly or through a wrapper.
AT_L13* dictionary(const std::vector<std::string>& words) {
  AT_L13* a = init_at_l13(1000);
  add_state_atl13(a);
  for (const std::string& w : words) add_path_tree_atl13(a, 0, w.c_str(), 5);
  minimize_at_l13(a, 1, nullptr, nullptr);
  return a;
}

// The fixed seed gives every benchmark here the same probes for the same words, so their times and
// found counters can be compared.
std::vector<std::string> probes_of(const std::vector<std::string>& words) {
  std::mt19937 rng(3);
  std::vector<std::string> probes;
  probes.reserve(1000000);
  for (size_t i = 0; i < 1000000; ++i) {
    std::string w = words[rng() % words.size()];
    // Spoils probes 0, 10, 20 and so on, 100,000 in all. It changes the copy w, not the
    // dictionary's word; back() needs a word that is not empty.
    if (i % 10 == 0) w.back() = 'A';
    probes.push_back(std::move(w));
  }
  return probes;
}

// Follows one transition per byte from state 0 and gives the type of the state reached, or MV_NONE
// as soon as a byte has no transition. The type still has to be checked, since a mere prefix of a
// word also ends in a state. An empty string gives the type of state 0.
uint32_t slot_lookup(FSOBJECT* f, fso_trans_buf* b, const std::string& w) {
  uint32_t s = 0;
  // Unsigned, so that a byte above 127 does not become a negative label.
  for (unsigned char c : w) {
    // A successful search leaves its transition in b, where arrStateX picks it up on the next
    // line.
    if (f->firstTransLetX(f, b, s, c, 0) == nullptr) return MV_NONE;
    s = f->arrStateX(f, b);
  }
  return f->stateType(f, s);
}

void run_slots(benchmark::State& state, FSOBJECT* f, const std::vector<std::string>& probes) {
  // One buffer serves all lookups, which keeps its allocation out of the timing.
  fso_trans_buf* b = FSO_getTransX(f);
  uint64_t found = 0;
  for (auto _ : state)
    for (const std::string& w : probes) found += slot_lookup(f, b, w) == 5;
  FSO_freeTransX(f, b);
  // Every iteration finds the same number, so the division is exact: 1,000,000 probes less the
  // 100,000 spoiled ones leaves 900,000.
  state.counters["found"] = static_cast<double>(found / state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

void BM_LookupAtLt14(benchmark::State& state) {
  auto words = bench_words::make_words(100000, 2);
  AT_L13* a = dictionary(words);
  FSOBJECT* w = at_l13_fso_wrap(a);
  AT_LT14* c = at_lt14_from_fso(w);
  // Argument 1 runs this conversion before the automaton is wrapped; argument 0 measures it as
  // first built.
  if (state.range(0)) byte_types_at_lt14(c);
  FSOBJECT* f = at_lt14_fso_wrap(c);
  run_slots(state, f, probes_of(words));
  // f and w are separate objects, each freed with the automaton it wraps, so a and c need no call
  // of their own.
  free_fso(f);
  free_fso(w);
}
BENCHMARK(BM_LookupAtLt14)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LookupAtDir13Slots(benchmark::State& state) {
  auto words = bench_words::make_words(100000, 2);
  AT_L13* a = dictionary(words);
  FSOBJECT* w = at_l13_fso_wrap(a);
  FSOBJECT* f = fso_at_l13_to_at_dir_13(w);
  run_slots(state, f, probes_of(words));
  free_fso(f);
  free_fso(w);
}
BENCHMARK(BM_LookupAtDir13Slots)->Unit(benchmark::kMillisecond);

// No wrapper is made here, so the packed automaton and its source are each freed by their own
// function.
void BM_LookupAtDir13(benchmark::State& state) {
  auto words = bench_words::make_words(100000, 2);
  AT_L13* a = dictionary(words);
  AT_DIR_13* d = at_l13_to_at_dir_13(a, nullptr, 1);
  auto probes = probes_of(words);
  uint64_t found = 0;
  for (auto _ : state)
    for (const std::string& w : probes) found += lookup_at_dir_13(w.c_str(), d) == 5;
  state.counters["found"] = static_cast<double>(found / state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
  free_at_dir_13(d, 0);
  destroy_at_l13(a);
}
BENCHMARK(BM_LookupAtDir13)->Unit(benchmark::kMillisecond);

}  // namespace
