// Transducer application per token on a 100,000-word numbering transducer
// (a minimized word automaton turned into a TR_L143): the generic walk
// through the object slots (apply_trans_to_string_fso, get_sum_outputs_fso,
// nb_to_dstring_fso) beside the kind's own walk (lookup_tr_l143); and
// complete application (every output by intersection and path enumeration)
// per token, on the numbering transducer and on a byte-output transducer of
// the same dictionary (each letter to its capital), through the generic
// route and the TR_L143 product.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_transduce.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvstd/d_string.h"

namespace {

struct fixture {
  std::vector<std::string> words;  // shuffled query order
  TR_L143* t = nullptr;
  FSOBJECT* fso = nullptr;
  TR_L143* caps = nullptr;  // byte outputs: each letter to its capital
  FSOBJECT* caps_fso = nullptr;

  fixture() {
    std::mt19937 rng(12345);
    std::set<std::string> set;
    while (set.size() < 100000) {
      std::string w;
      for (int i = 0, n = 3 + static_cast<int>(rng() % 8); i < n; ++i)
        w += static_cast<char>('a' + rng() % 26);
      set.insert(w);
    }
    AT_L13* a = init_at_l13(1000);
    add_state_atl13(a);
    for (const std::string& w : set) add_path_tree_atl13(a, 0, w.c_str(), 5);
    minimize_at_l13(a, 1, nullptr, nullptr);
    a->props->acyclic = FSO_YES;
    t = new_tr_l143(0);
    tr_l143_from_at_l13(t, a);
    caps = new_tr_l143(a->nb_states);
    for (uint32_t s = 0; s < a->nb_states; ++s) add_state_trl143(caps);
    for (uint32_t s = 0; s < a->nb_states; ++s) {
      caps->state[s]->final_value = a->state[s]->type;
      for (const atl13_trans* x = a->state[s]->first; x != nullptr; x = x->next) {
        const uint32_t l = label_atl13_trans(x);
        add_trans_tr_l143(caps, s, l, static_cast<int32_t>(l - 'a' + 'A'), arrival_atl13_trans(x));
      }
    }
    destroy_at_l13(a);
    fso = tr_l143_fso_wrap(t);
    caps_fso = tr_l143_fso_wrap(caps);
    words.assign(set.begin(), set.end());
    std::shuffle(words.begin(), words.end(), rng);
  }
};

fixture& data() {
  static fixture f;
  return f;
}

// Runs apply(out, word) on the fixture's words in turn (one item per call)
// with one output string; finish(out) runs after the loop.
template <class Apply, class Finish>
void over_words(benchmark::State& state, Apply apply, Finish finish) {
  fixture& f = data();
  d_string* out = new_d_string(64);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(apply(out, f.words[i].c_str()));
    if (++i == f.words.size()) i = 0;
  }
  finish(out);
  state.SetItemsProcessed(state.iterations());
  free_d_string(out);
}

template <class Apply>
void over_words(benchmark::State& state, Apply apply) {
  over_words(state, apply, [](d_string*) {});
}

void BM_apply_trans_to_string_fso(benchmark::State& state) {
  FSOBJECT* t = data().fso;
  over_words(state, [t](d_string* out, const char* w) {
    return apply_trans_to_string_fso(out, w, t, 0, 1, nullptr);
  });
}
BENCHMARK(BM_apply_trans_to_string_fso);

void BM_get_sum_outputs_fso(benchmark::State& state) {
  fixture& f = data();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(get_sum_outputs_fso(f.words[i].c_str(), ' ', f.fso, 0, 1));
    if (++i == f.words.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_get_sum_outputs_fso);

void BM_nb_to_dstring_fso(benchmark::State& state) {
  fixture& f = data();
  d_string* out = new_d_string(64);
  uint32_t r = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(nb_to_dstring_fso(out, r, f.fso, 1, 0));
    r = (r + 7919) % 100000;
  }
  state.SetItemsProcessed(state.iterations());
  free_d_string(out);
}
BENCHMARK(BM_nb_to_dstring_fso);

void BM_lookup_tr_l143(benchmark::State& state) {
  fixture& f = data();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup_tr_l143(f.words[i].c_str(), f.t));
    if (++i == f.words.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_lookup_tr_l143);

void BM_apply_trans_all_outputs_fso_numbering(benchmark::State& state) {
  FSOBJECT* t = data().fso;
  over_words(state, [t](d_string* out, const char* w) {
    return apply_trans_all_outputs_fso(out, t, 0, w, ' ');
  });
}
BENCHMARK(BM_apply_trans_all_outputs_fso_numbering);

void BM_apply_trans_all_outputs_fso_bytes(benchmark::State& state) {
  FSOBJECT* t = data().caps_fso;
  over_words(state, [t](d_string* out, const char* w) {
    return apply_trans_all_outputs_fso(out, t, 0, w, ' ');
  });
}
BENCHMARK(BM_apply_trans_all_outputs_fso_bytes);

void BM_apply_tr_l143_to_string_bytes(benchmark::State& state) {
  TR_L143* t = data().caps;
  over_words(
      state, [t](d_string* out, const char* w) { return apply_tr_l143_to_string(out, t, 0, w, 1); },
      [t](d_string* out) { apply_tr_l143_to_string(out, t, 0, "", 2); });
}
BENCHMARK(BM_apply_tr_l143_to_string_bytes);

}  // namespace
