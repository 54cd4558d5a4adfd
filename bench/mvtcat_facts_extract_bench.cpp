// Fact extraction over short questions: for sentences of en-large.csv
// (VIZEV_EN_CORPUS), the question "<first word> works for <last word>?"
// is made from the sentence's first and last words of letters; a concept
// set names every first word PERSON and every last word COMP, and the fact
// rules read "PERSON works for COMP". Each question is analysed as one
// sentence (the question-answering path) and gives one fact; facts per
// second are reported.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_csv.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/tests/facts_fixture.h"

namespace {

using namespace facts_fixture;

bool letters(const std::string& w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

struct corpus {
  std::vector<std::string> questions;
  std::string persons, companies;
};

const corpus& questions() {
  static corpus q = [] {
    const char* env = std::getenv("VIZEV_EN_CORPUS");
    corpus out;
    std::set<std::string> p, c;
    for (const std::string& text :
         bench_csv::read_texts(env != nullptr ? env : "/work/shared/bench/corpora/en-large.csv")) {
      std::istringstream in(text);
      std::vector<std::string> words;
      for (std::string w; in >> w;)
        if (letters(w) && w != "works" && w != "for") words.push_back(w);
      if (words.size() < 2) continue;
      out.questions.push_back(words.front() + " works for " + words.back() + "?");
      p.insert(words.front());
      c.insert(words.back());
      if (out.questions.size() == 1000) break;
    }
    for (const std::string& w : p) out.persons += w + ",\n";
    for (const std::string& w : c) out.companies += w + ",\n";
    return out;
  }();
  return q;
}

// The timed loop: one extraction per question, round the corpus.
void run_questions(benchmark::State& state, const corpus& q, const lei_data* d) {
  context_own c(new_lei_context());
  options_own o(folding_options());
  result_own r(new_lei_result());
  set_lei_option(o.get(), 1);
  size_t i = 0;
  uint64_t facts = 0;
  for (auto _ : state) {
    facts += extract_facts_lei(r.get(), q.questions[i].c_str(), d, o.get(), c.get());
    if (++i == q.questions.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(facts));
  state.counters["facts_per_question"] =
      static_cast<double>(facts) / static_cast<double>(state.iterations());
}

void BM_FactsPerQuestion(benchmark::State& state) {
  const corpus& q = questions();
  if (q.questions.empty()) {
    state.SkipWithError("corpus missing");
    return;
  }
  files fs({"PERSON", "COMP"}, {q.persons, q.companies},
           {"CONCEPT:PERSON", "CONCEPT:COMP", "RELTYPE:works_for:PERSON:COMP"},
           {{{"PERSON", "PERSON-0"}, {"works", "x"}, {"for", "x"}, {"COMP", "COMP-1"}}},
           "works_for");
  data_own d(build_lei_data(fs.config));
  run_questions(state, q, d.get());
}
BENCHMARK(BM_FactsPerQuestion)->Unit(benchmark::kMicrosecond);

// The same questions through a data set: the works_for data as member 0
// and a second member whose rules ("COMP in CITY", compiled over the
// combined alphabet) match nothing in them.
void BM_FactsPerQuestionInADataSet(benchmark::State& state) {
  const corpus& q = questions();
  if (q.questions.empty()) {
    state.SkipWithError("corpus missing");
    return;
  }
  files fs({"PERSON", "COMP"}, {q.persons, q.companies},
           {"CONCEPT:PERSON", "CONCEPT:COMP", "RELTYPE:works_for:PERSON:COMP"},
           {{{"PERSON", "PERSON-0"}, {"works", "x"}, {"for", "x"}, {"COMP", "COMP-1"}}},
           "works_for");
  files other({"COMP", "CITY"}, {q.companies, "Paris,\n"},
              {"CONCEPT:COMP", "CONCEPT:CITY", "RELTYPE:located_in:COMP:CITY"},
              {{{"COMP", "COMP-0"}, {"in", "x"}, {"CITY", "CITY-1"}}}, "located_in");
  data_own first(build_lei_data(fs.config));
  data_own set(new_lei_data_set(first.get()));
  lei_data* second = build_lei_data(other.config);
  fso_own rules(load_fsobject(other.config.at("FSRULES").c_str()));
  if (set == nullptr || second == nullptr || rules == nullptr) {
    free_lei_data(second, 0);
    state.SkipWithError("data set not built");
    return;
  }
  free_fsrules(second->semantic_rules, 0);
  second->semantic_rules =
      build_fsrules(rules.get(), second->ssem_db, get_alphabet_lei_data(set.get()));
  if (second->semantic_rules != nullptr) ++second->semantic_rules->refcount;
  ++second->refcount;
  set->list->members.push_back(second);
  ++set->list->count;
  run_questions(state, q, set.get());
}
BENCHMARK(BM_FactsPerQuestionInADataSet)->Unit(benchmark::kMicrosecond);

}  // namespace
