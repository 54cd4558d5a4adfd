// Lazy determinization queried the way the spellers and tokenizers use it:
// reset before each query, then one word looked up state by state, so only
// the states on the word's path are built. The source is a non-deterministic
// automaton with one path per word from the start state (2,000 random
// words); queries are words of the list and near misses.
// Arguments: the reset type (1 full, 2 bound of 5,000 states, 3 never).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_words.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_lazy.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"

namespace {

FSOBJECT* word_paths(const std::vector<std::string>& words) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(1024);
  f->addState(f);
  for (const std::string& w : words) {
    uint32_t from = 0;
    for (char c : w) {
      const uint32_t s = f->nb_states;
      f->addState(f);
      const uint32_t l = static_cast<uint8_t>(c);
      f->addTrans(f, from, &l, s);
      from = s;
    }
    f->setStateType(f, from, AT_L13_WORD_TYPE);
  }
  f->props(f)->deterministic = FSO_NO;
  return f;
}

bool lookup(FSOBJECT* f, fso_trans_buf* b, const std::string& w) {
  uint32_t s = 0;
  for (char c : w) {
    const uint32_t l = static_cast<uint8_t>(c);
    uint32_t next = MV_NONE;
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t))
      if (f->labelX(f, t, 0) == l) {
        next = f->arrStateX(f, t);
        break;
      }
    if (next == MV_NONE) return false;
    s = next;
  }
  return f->stateType(f, s) != 0;
}

void BM_LazyDetQueryWithReset(benchmark::State& state) {
  const auto words = bench_words::make_words(2000, 12345);
  std::vector<std::string> queries;
  for (size_t k = 0; k < words.size(); k += 3) {
    queries.push_back(words[k]);
    queries.push_back(words[k] + "x");
  }
  const uint32_t reset_type = static_cast<uint32_t>(state.range(0));
  FSOBJECT* lazy =
      dyn_det_with_reset_type_fso(nullptr, word_paths(words), reset_type, 5000, 0, nullptr);
  fso_trans_buf* b = lazy->getTransX(lazy);
  size_t found = 0, q = 0;
  for (auto _ : state) {
    lazy->reset(lazy);
    found += lookup(lazy, b, queries[q]) ? 1 : 0;
    q = (q + 1) % queries.size();
  }
  benchmark::DoNotOptimize(found);
  state.counters["cache_states"] = static_cast<double>(get_cache_dyn_det_fso(lazy)->nb_states);
  lazy->freeTransX(lazy, b);
  free_fso(lazy);
}

}  // namespace

BENCHMARK(BM_LazyDetQueryWithReset)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
