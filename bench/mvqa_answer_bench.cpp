// Answer extraction: one question pattern matched over 1,000 windows of 200
// tokens, each window's matches folded into one answer table; and the item
// set of a pattern with a default-symbol loop over one 200-token window.
// Peak resident memory is reported as a counter (kilobytes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvqa/hquery.h"
#include "mvqa/hterm_info.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_query.h"
#include "mvqa/qa_request.h"

namespace {

struct setup {
  alph_o* terms = nullptr;
  hterm_info* info = nullptr;
  qa_query* query = nullptr;
  std::vector<std::vector<uint32_t>> windows;

  setup(const char* pattern, size_t nb_windows) {
    terms = new_string_alph_o(1000);
    terms->find_or_add(terms, "?");
    std::vector<uint32_t> ids;
    for (int i = 0; i < 500; ++i)
      ids.push_back(terms->find_or_add(terms, ("w" + std::to_string(i)).c_str()));
    info = build_hterm_info(terms);
    query = new_qa_query();
    set_vocabulary_qa_query(query, terms, nullptr, 0);
    compile_qa_query_pattern(&query->holder, pattern, &query->vocabulary);
    std::mt19937 rng(74);
    std::uniform_int_distribution<size_t> pick(0, 49);  // a small vocabulary: many matches
    windows.resize(nb_windows);
    for (auto& w : windows)
      for (int t = 0; t < 200; ++t) w.push_back(ids[pick(rng)]);
  }
  ~setup() {
    free_qa_query(query, 0);
    free_hterm_info(info, 0);
  }
};

double peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

void BM_MatchAndAccumulate(benchmark::State& state) {
  setup s("<w1/1/0><w2/1/0>?<?/1/1><?/1/1>", 1000);
  qa_answer_table* table = new_qa_answer_table();
  qa_state* qs = new_qa_state();
  qs->term_ids = {QA_LIST_END};
  cont_result* cr = new_cont_result();
  hquery_text window;
  size_t answers = 0;
  for (auto _ : state) {
    clear_qa_answer_table(table);
    for (size_t d = 0; d < s.windows.size(); ++d) {
      set_hquery_text(&window, s.windows[d].data(), 200, s.info);
      clear_cont_result(cr);
      cr->document = static_cast<int32_t>(d);
      match_hquery_text_cont(cr, &window, s.query);
      accumulate_qa_answers(table, cr, qs);
    }
    order_qa_answer_table(table);
    answers = table->nb_answers;
  }
  state.counters["answers"] = static_cast<double>(answers);
  state.counters["windows/s"] =
      benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_kb"] = peak_kb();
  free_cont_result(cr, 0);
  free_qa_state(qs, 0);
  free_qa_answer_table(table, 0);
}
BENCHMARK(BM_MatchAndAccumulate)->Unit(benchmark::kMillisecond);

// A loop on the default symbol that collects every term: the items of one
// start position carry ever longer term lists.
void BM_DefaultLoopItems(benchmark::State& state) {
  setup s("<w1/1/0>(<?/1/1>)*<w2/1/0>", 1);
  cont_result* cr = new_cont_result();
  hquery_text window;
  set_hquery_text(&window, s.windows[0].data(), 200, s.info);
  for (auto _ : state) {
    clear_cont_result(cr);
    match_hquery_text_cont(cr, &window, s.query);
  }
  state.counters["matches"] = cr->count;
  state.counters["peak_kb"] = peak_kb();
  free_cont_result(cr, 0);
}
BENCHMARK(BM_DefaultLoopItems)->Unit(benchmark::kMillisecond);

}  // namespace
