// Ranked search (FSEARCH) over the en-large index of mvix_search_bench
// (MVIX_SEARCH_BENCH_INDEX, default /tmp/mvix_search_bench/ix; run that
// benchmark once first to build it). The 1,000 queries of
// corpora/work/queries.tsv (MVIX_BENCH_QUERIES) become FSEARCH requests in
// the plain query language: a term as the word, AND as "+a +b", OR as
// "a b", a phrase as "\"a b\""; TO=9, SORT=2. Latency: parse the request
// line, run the search, read the 10 document ids; one untimed pass, then
// PASSES (MVIX_SEARCH_BENCH_PASSES, default 5) timed passes; median and p99
// per type and overall, and queries per second.
//
// Totals: each query's true document count is taken by a full walk of the
// same query as a boolean expression (every matching document visited). A
// query matching fewer than 1000 documents must get that count exactly
// (total_mismatches); for the others the relative error of the estimate
// |estimate - count| / count is reported as a distribution (median, p90,
// p99, max), per type.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvstd/base.h"

namespace {

std::string env_value(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

double percentile(std::vector<double> xs, double p) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(xs.size() - 1) + 0.5);
  return xs[std::min(xs.size() - 1, i)];
}

struct ranked_query {
  std::string kind, line, expression;
  uint32_t count;
};

// Every matching document of a boolean expression.
uint32_t full_count(const std::string& expression, const vix* index, bsearch_query_grammar* g,
                    bsearch_query_expr_parser* parser, vterm_table* table) {
  reset_vterm_table(table);
  VTERM* root = parse_bsearch_expr(g, parser, expression.c_str(), table, nullptr, index);
  if (root == nullptr) return 0;
  for (VTERM* n : table->list.nodes) prepare_vterm(n);
  const vterm_collection view = collection_of_vix(index);
  vterm_context run{&view, 0};
  uint32_t count = 0, doc = 0;
  for (uint32_t v = next_match_vterm(&doc, root, &run, 0); v != MV_NONE;) {
    ++count;
    if (doc + 1 >= view.nb_documents) break;
    v = next_match_vterm(&doc, root, &run, view.first_context[doc + 1]);
  }
  return count;
}

void BM_FsearchQueries(benchmark::State& state) {
  const std::string prefix = env_value("MVIX_SEARCH_BENCH_INDEX", "/tmp/mvix_search_bench/ix");
  const std::string queries_path =
      env_value("MVIX_BENCH_QUERIES", "/work/shared/bench/corpora/work/queries.tsv");
  const int passes = std::atoi(env_value("MVIX_SEARCH_BENCH_PASSES", "5").c_str());
  if (!std::filesystem::exists(prefix + ".idx")) {
    state.SkipWithError("no index: run mvix_search_bench first");
    return;
  }
  vix* index = load_vix_prefix(prefix.c_str(), 1);
  if (index == nullptr) {
    state.SkipWithError("index does not open");
    return;
  }
  vix_search_grammars* grammars = new_vix_search_grammars();
  vix_search_context* context = new_vix_search_context();
  bsearch_query_expr_parser* parser = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  std::vector<ranked_query> qs;
  std::ifstream in(queries_path);
  for (std::string line; std::getline(in, line);) {
    std::stringstream ls(line);
    std::string id, kind, a, b;
    std::getline(ls, id, '\t');
    std::getline(ls, kind, '\t');
    std::getline(ls, a, '\t');
    std::getline(ls, b, '\t');
    std::string plain, expression;
    if (kind == "term") {
      plain = a, expression = "^" + a + "^";
    } else if (kind == "and") {
      plain = "+" + a + " +" + b, expression = "(AND, ^" + a + "^, ^" + b + "^)";
    } else if (kind == "or") {
      plain = a + " " + b, expression = "(OR, ^" + a + "^, ^" + b + "^)";
    } else if (kind == "phrase") {
      plain = "\"" + a + " " + b + "\"", expression = "\"" + a + " " + b + "\"";
    } else {
      continue;
    }
    qs.push_back({kind,
                  "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
                  "TYPE=\"body\" SQUERY={" +
                      plain + "} ENDTYPE ENDRQ",
                  expression, 0});
  }
  for (ranked_query& q : qs)
    q.count = full_count(q.expression, index, grammars->bsearch, parser, table);
  std::map<std::string, std::vector<double>> latency, error;
  std::vector<double> all;
  uint32_t mismatches = 0, failures = 0, no_hits = 0, top[10];
  double timed_seconds = 0;
  for (auto _ : state) {
    for (int pass = 0; pass <= passes; ++pass) {
      for (const ranked_query& q : qs) {
        const auto t0 = std::chrono::steady_clock::now();
        int ok = parse_vix_protocol(context->parsed, q.line.c_str(), grammars->request_parser,
                                    context->request_context) &&
                 read_vix_request(context, grammars, index) == 1 &&
                 evaluate_query_vix(context->result, context->request, index, context) == 1;
        const vix_result* r = context->result;
        for (uint32_t i = 0; ok && i < r->document_count && i < 10; ++i) top[i] = r->documents[i];
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(top);
        if (pass == 0) {
          if (!ok) {
            ++failures;
            continue;
          }
          if (r->document_count == 0) ++no_hits;
          if (q.count < 1000 && r->total != q.count) {
            ++mismatches;
            std::fprintf(stderr, "total differs: %s: %u, full walk %u\n", q.line.c_str(), r->total,
                         q.count);
          }
          if (q.count >= 1000)
            error[q.kind].push_back(std::fabs(static_cast<double>(r->total) - q.count) / q.count);
          continue;
        }
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        latency[q.kind].push_back(us);
        all.push_back(us);
        timed_seconds += us / 1e6;
      }
    }
  }
  state.counters["queries"] = static_cast<double>(qs.size());
  state.counters["all_median_us"] = percentile(all, 50);
  state.counters["all_p99_us"] = percentile(all, 99);
  state.counters["queries_per_s"] = timed_seconds > 0 ? all.size() / timed_seconds : 0;
  for (const auto& [kind, xs] : latency) {
    state.counters[kind + "_median_us"] = percentile(xs, 50);
    state.counters[kind + "_p99_us"] = percentile(xs, 99);
  }
  std::vector<double> every;
  for (const auto& [kind, xs] : error) {
    every.insert(every.end(), xs.begin(), xs.end());
    state.counters[kind + "_estimated"] = static_cast<double>(xs.size());
    state.counters[kind + "_err_median"] = percentile(xs, 50);
    state.counters[kind + "_err_p90"] = percentile(xs, 90);
  }
  state.counters["err_median"] = percentile(every, 50);
  state.counters["err_p90"] = percentile(every, 90);
  state.counters["err_p99"] = percentile(every, 99);
  state.counters["err_max"] = percentile(every, 100);
  state.counters["total_mismatches"] = mismatches;
  state.counters["failures"] = failures;
  state.counters["no_hits"] = no_hits;
  free_vterm_table(table, 0);
  free_bsearch_query_expr_parser(parser);
  free_vix_search_context(context, 0);
  free_vix_search_grammars(grammars);
  free_vix(index, 0);
}
BENCHMARK(BM_FsearchQueries)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
