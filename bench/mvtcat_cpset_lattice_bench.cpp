// Grammar levels over a token lattice: a 10,000-token text matched by 200
// grammars on 3 levels (120 word-pair grammars on level 0, 60 on level 1
// that follow a level-0 concept with a word, 20 on level 2 that join two
// level-1 concepts), and the build of the three level automata.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtcat/cpset/level_automaton.h"
#include "mvtcat/cpset/token_lattice.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Generates 200 small grammars on three levels and a random text, then times building the level
// automata and matching them over the text's token lattice. Levels are linked by symbols: pattern
// p owns the symbol "!G" plus p, and a higher grammar uses that symbol as a label. Everything
// shares one alphabet, so that a label has the same id in the grammars, the level automata and the
// lattice. The matching benchmark must fill the level tables of the shared data once before its
// loop, while the build benchmark makes and frees its automata on each pass.
constexpr uint32_t kWords = 60;
// Patterns are numbered straight through the levels: 0 to 119, 120 to 179 and 180 to 199.
constexpr uint32_t kLevels[3] = {120, 60, 20};

// Gives "waa" for 0, "wbb" for 27 and "whc" for 59. The names are distinct for the 60 values used
// and consist of small letters, which the tokenizer's [a-z] charset relies on.
std::string word(uint32_t i) {
  return "w" + std::string(1, char('a' + i % 26)) + char('a' + i / 26);
}

struct setup {
  alph_o* alphabet = new_string_alph_o(64);
  // The braced 3 makes three empty inner vectors, one per level, since an integer does not convert
  // implicitly to a vector.
  std::vector<std::vector<FSOBJECT*>> automata{3};
  // Runs parallel to automata: numbers[l][k] is the overall pattern number of the k-th grammar on
  // level l.
  std::vector<std::vector<uint32_t>> numbers{3};
  tx_data* data = new_tx_data();
  std::string text;

  // Builds a chain with one state more than there are labels and marks the last state as its end.
  // Four labels give states 0 to 4; an empty list would mark state 0 itself.
  FSOBJECT* path(const std::vector<std::string>& labels) {
    FSOBJECT* f = new_fso_of_alphabets(1, &alphabet, 1);
    f->addState(f);
    uint32_t state = 0;
    for (const std::string& l : labels) {
      // Read before addState, the state count is the index the new state will get.
      const uint32_t next = f->nb_states;
      f->addState(f);
      uint32_t ids[2] = {find_or_add_alph_o(alphabet, l.c_str()), 0};
      f->addTrans(f, state, ids, next);
      state = next;
    }
    f->setStateType(f, state, 5);
    return f;
  }

  setup() {
    std::mt19937 rng(7);
    const uint32_t n = kLevels[0] + kLevels[1] + kLevels[2];
    data->nb_patterns = n;
    data->nb_levels = 3;
    data->pattern_types = static_cast<int32_t*>(mem_calloc(4 * n));
    data->pattern_symbols = static_cast<uint32_t*>(mem_calloc(4 * n));
    // p is not reset between levels, which gives the continuous numbering that the "!G" symbols
    // depend on.
    uint32_t p = 0;
    for (uint32_t l = 0; l < 3; ++l)
      for (uint32_t k = 0; k < kLevels[l]; ++k, ++p) {
        data->pattern_types[p] = TX_PATTERN_GRAMMAR;
        const std::string symbol = "!G" + std::to_string(p);
        data->pattern_symbols[p] = find_or_add_alph_o(alphabet, symbol.c_str());
        std::vector<std::string> labels;
        if (l == 0) {
          // A braced list is evaluated left to right, so the draws from rng come in a fixed order
          // and the seed yields the same grammars on every run.
          labels = {"##", word(rng() % kWords), "##", word(rng() % kWords)};
        } else if (l == 1) {
          labels = {"!G" + std::to_string(rng() % kLevels[0]), "##", word(rng() % kWords)};
        } else {
          // The offset of 120 restricts both labels to level-1 patterns, !G120 to !G179.
          labels = {"!G" + std::to_string(kLevels[0] + rng() % kLevels[1]),
                    "!G" + std::to_string(kLevels[0] + rng() % kLevels[1])};
        }
        automata[l].push_back(path(labels));
        numbers[l].push_back(p);
      }
    // Each word has three letters and a space, so the text is 40,000 bytes long.
    for (uint32_t t = 0; t < 10000; ++t) text += word(rng() % kWords) + " ";
  }

  // Fills the per-level tables of data that matching reads. Meant to be called once per setup, as
  // a second call would overwrite the pointers from the first.
  void build_levels() {
    tx_data* d = data;
    d->level_fsos = static_cast<FSOBJECT**>(mem_calloc(3 * sizeof(FSOBJECT*)));
    d->level_set_offset_counts = static_cast<uint32_t*>(mem_calloc(12));
    d->level_set_pattern_counts = static_cast<uint32_t*>(mem_calloc(12));
    d->level_set_offsets = static_cast<uint32_t**>(mem_calloc(3 * sizeof(uint32_t*)));
    d->level_set_patterns = static_cast<uint32_t**>(mem_calloc(3 * sizeof(uint32_t*)));
    for (uint32_t l = 0; l < 3; ++l) {
      d->level_fsos[l] =
          build_level_fso_tx_data(&d->level_set_patterns[l], &d->level_set_pattern_counts[l],
                                  &d->level_set_offsets[l], &d->level_set_offset_counts[l],
                                  automata[l].data(), static_cast<uint32_t>(automata[l].size()));
      ref_take(d->level_fsos[l]->refcount);
      // The builder sees one level's automata and numbers them from 0, while the rest of data uses
      // overall numbers. On level 1, local 5 becomes 125; on level 2 it becomes 185. MV_END
      // entries are markers, not pattern numbers, and must stay as they are.
      for (uint32_t k = 0; k < d->level_set_pattern_counts[l]; ++k)
        if (d->level_set_patterns[l][k] != MV_END)
          d->level_set_patterns[l][k] = numbers[l][d->level_set_patterns[l][k]];
    }
  }

  ~setup() {
    for (auto& level : automata)
      for (FSOBJECT* f : level) free_fso(f);
    free_tx_data(data, 0);
  }
};

void BM_BuildThreeLevelAutomata(benchmark::State& state) {
  setup s;
  for (auto _ : state) {
    for (uint32_t l = 0; l < 3; ++l) {
      // The outputs start empty on each pass and are freed within it, so building and freeing are
      // both timed.
      uint32_t *sets = nullptr, *offsets = nullptr, a = 0, b = 0;
      FSOBJECT* f = build_level_fso_tx_data(&sets, &a, &offsets, &b, s.automata[l].data(),
                                            static_cast<uint32_t>(s.automata[l].size()));
      benchmark::DoNotOptimize(f);
      free_fso(f);
      mem_free(sets);
      mem_free(offsets);
    }
  }
}
BENCHMARK(BM_BuildThreeLevelAutomata)->Unit(benchmark::kMillisecond);

void BM_MatchLevelsOver10000Tokens(benchmark::State& state) {
  setup s;
  s.build_levels();
  alph_o* alphabet = s.alphabet;
  // Uses the alphabet of the setup, without which the lattice's label ids would not agree with
  // those in the level automata. Being declared after s, the lattice is also freed before it.
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> lattice(new_fso_of_alphabets(1, &alphabet, 1));
  mcat_work* list = new_mcat_work();
  tokenizer_o* tokenizer = new_from_charset_tokenizer_o("[a-z]");
  // The tokenizer is assigned to the list by hand, so its reference is taken by hand as well; at
  // the end the list is freed before the tokenizer.
  ref_take(tokenizer->refcount);
  list->tokenizer = tokenizer;
  tx_context* ctx = new_tx_context();
  ling_work_context* work = new_ling_work_context();
  d_int* state_token = new_d_int(1000);
  d_int* token_states = new_d_int(1000);
  d_int* matches = new_d_int(1000);
  d_int* offsets = new_d_int(1000);
  d_string* pool = new_d_string(1000);
  const uint32_t separator = find_or_add_alph_o(alphabet, "##");
  uint32_t records = 0;
  for (auto _ : state) {
    build_token_lattice_tx(lattice.get(), list, s.text.c_str(), s.data, ctx, work, nullptr);
    // Has to follow the lattice build, as it derives the state and token tables from the new
    // lattice; matching then reads state_token.
    compute_state_tokens(state_token, token_states, lattice.get(), separator);
    // Clearing the pool and the record count makes each pass start empty, so the records counter
    // shows one pass and not a running total.
    clear_d_string(pool);
    records = 0;
    match_grammar_levels_tx(matches, &records, pool, offsets, lattice.get(), list->sentence_,
                            state_token, s.data, ctx, work);
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = records;
  state.counters["tokens/s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  free_d_int(state_token);
  free_d_int(token_states);
  free_d_int(matches);
  free_d_int(offsets);
  free_d_string(pool);
  free_ling_work_context(work, 0);
  free_tx_context(ctx, ctx->owner);
  free_mcat_work(list, 0);
  free_tokenizer_o(tokenizer, 0);
}
BENCHMARK(BM_MatchLevelsOver10000Tokens)->Unit(benchmark::kMillisecond);

}  // namespace
