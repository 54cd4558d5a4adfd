// Applying entity rules: documents of about 10 KB made from rows of the
// shared English corpus (en-large.csv, ../shared/bench/make_corpora.sh;
// VIZEV_BENCH_CORPUS overrides the path, generated words without it) under
// about 100 block rules over frequent word pairs, reporting documents/s and
// the peak resident memory; and a pathological rule whose matches grow with
// the square of the words, bounded by the chunk size (time per chunk).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_csv.h"
#include "mvliti/liti.h"
#include "mvliti/liti_apply.h"
#include "mvliti/liti_state.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvstd/base.h"

namespace {

std::vector<std::string> documents() {
  const char* env = std::getenv("VIZEV_BENCH_CORPUS");
  std::vector<std::string> rows =
      bench_csv::read_texts(env != nullptr ? env : "/work/shared/bench/corpora/en-large.csv");
  if (rows.empty())
    for (int i = 0; i < 20000; ++i)
      rows.push_back("The quick brown fox number " + std::to_string(i % 97) + " jumps over it.");
  std::vector<std::string> docs;
  std::string doc;
  for (const std::string& r : rows) {
    doc += r;
    doc += "\n";
    if (doc.size() >= 10000) {
      docs.push_back(std::move(doc));
      doc.clear();
      if (docs.size() >= 2000) break;
    }
  }
  return docs;
}

// The 100 most frequent adjacent word pairs of the documents (letters only).
std::vector<std::pair<std::string, std::string>> frequent_pairs(
    const std::vector<std::string>& docs) {
  std::map<std::pair<std::string, std::string>, int> count;
  for (size_t d = 0; d < docs.size() && d < 200; ++d) {
    std::string prev, word;
    for (char ch : docs[d] + " ") {
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        word += ch;
      } else if (!word.empty()) {
        if (!prev.empty()) ++count[{prev, word}];
        prev = word;
        word.clear();
      }
    }
  }
  std::vector<std::pair<int, std::pair<std::string, std::string>>> sorted;
  for (const auto& [k, v] : count) sorted.push_back({-v, k});
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < sorted.size() && i < 100; ++i) out.push_back(sorted[i].second);
  return out;
}

// The test rule object with the given alphabet labels and one LI of paths.
liti* rule_object(const std::vector<std::string>& labels,
                  const std::vector<std::vector<uint32_t>>& paths) {
  liti* x = liti_fixture::assembled_liti();
  for (li* l : x->lis) free_li(l, 0);
  free_li(x->final_li, 0);
  x->final_li = nullptr;
  x->output_filter_flag = 0;
  release_alph_o(x->alphabet, 0);
  x->alphabet = liti_fixture::rule_alphabet(labels);
  ref_take(x->alphabet->refcount);
  liti_fixture::aut_own a(new_at_l44(1024));
  add_state_at_l44(a.get());
  for (std::vector<uint32_t> p : paths) {
    p.push_back(MV_END);
    add_path_tree_at_l44(a.get(), 0, p.data(), AT_L44_LIST_TYPE);
  }
  x->lis = {liti_fixture::build_li_of(a.get())};
  x->li_count = 1;
  return x;
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_ApplyDocuments(benchmark::State& state) {
  static const std::vector<std::string> docs = documents();
  const auto pairs = frequent_pairs(docs);
  std::vector<std::string> labels{"PERSON"};
  std::map<std::string, uint32_t> id;
  for (const auto& [a, b] : pairs)
    for (const std::string& w : {a, b})
      if (id.emplace(w, 0).second) labels.push_back(w);
  for (size_t i = 0; i < labels.size(); ++i) id[labels[i]] = static_cast<uint32_t>(43 + i);
  std::vector<std::vector<uint32_t>> paths;
  for (const auto& [a, b] : pairs) paths.push_back({2, 4, id[a], id[b], 5, 43, 3, 7, 29, 20});
  liti* rules = rule_object(labels, paths);
  liti_store* store = liti_store_new();
  liti_options* options = liti_options_new();
  liti_options_set_a(options, 2);
  liti_options_set_b(options, 1);
  liti_state* result = liti_state_new();
  size_t i = 0, concepts = 0;
  for (auto _ : state) {
    liti_state_reset(result);
    liti_apply(result, docs[i++ % docs.size()].c_str(), rules, options, store);
    concepts += liti_result_count(result);
  }
  state.counters["docs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["concepts/doc"] = static_cast<double>(concepts) / state.iterations();
  state.counters["rules"] = static_cast<double>(paths.size());
  state.counters["peak_kB"] = static_cast<double>(peak_kb());
  liti_state_free(result, 0);
  liti_options_free(options, 0);
  liti_store_free(store, rules, store->owner);
  liti_free(rules, 0);
}
BENCHMARK(BM_ApplyDocuments)->Iterations(10000)->Unit(benchmark::kMillisecond);

// block(_w _w _w) followed by a second block(_w) anywhere: every word
// triple pairs with every word, so the outputs of a chunk grow with the
// square of its words.
void BM_PathologicalRulePerChunk(benchmark::State& state) {
  static const std::vector<std::string> docs = documents();
  const uint32_t w = 44;
  liti* rules =
      rule_object({"PERSON", "_w"}, {{2, 4, w, w, w, 5, 43, 3, 2, 4, w, 5, 43, 3, 7, 29, 10}});
  liti_store* store = liti_store_new();
  liti_options* options = liti_options_new();
  liti_options_set_a(options, 2);
  liti_options_set_chunk_size(options, static_cast<uint32_t>(state.range(0)));
  liti_state* result = liti_state_new();
  const std::string text = docs.empty() ? std::string(10000, 'a') : docs[0];
  for (auto _ : state) {
    liti_state_reset(result);
    liti_apply(result, text.c_str(), rules, options, store);
  }
  state.counters["chunks"] = static_cast<double>(text.size()) / state.range(0);
  // Time per chunk: the time per iteration divided by "chunks".
  liti_state_free(result, 0);
  liti_options_free(options, 0);
  liti_store_free(store, rules, store->owner);
  liti_free(rules, 0);
}
BENCHMARK(BM_PathologicalRulePerChunk)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
