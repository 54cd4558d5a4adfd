// LXUTIL's boolean queries as a user runs them: one step per query on a
// stored context that holds an opened full-text index, timed step by step
// (the step's parse, the search, the OUTPUT DOC= rows), each followed by an
// untimed SEARCH UNDO step. The per-query median and 99th percentile are
// reported per query form, beside the mean.
//
// LXUTIL_QUERY_DOCS names a CSV of _document_,text rows and LXUTIL_QUERIES
// the queries (index, kind, word1, word2 per line; kinds term, and, or,
// phrase, written as "w", "+a +b", "a b" and "\"a b\""): see
// bench/lxutil_query_bench.sh, which makes both and runs this beside Xapian.
// QELROOT must name the English resources (the index tokenizer and
// vix.config).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "job.h"
#include "session.h"

namespace {

struct query {
  std::string kind, text;
};

std::vector<query> read_queries(const char* path) {
  std::vector<query> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    if (f.size() < 4) continue;
    const std::string& a = f[2];
    const std::string& b = f[3];
    std::string text = f[1] == "term"  ? a
                       : f[1] == "and" ? "+" + a + " +" + b
                       : f[1] == "or"  ? a + " " + b
                                       : "\"" + a + " " + b + "\"";
    out.push_back({f[1], text});
  }
  return out;
}

double percentile(std::vector<double> xs, double p) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(xs.size() - 1) + 0.5);
  return xs[std::min(i, xs.size() - 1)];
}

void BM_LxutilQuerySteps(benchmark::State& state) {
  const char* docs = std::getenv("LXUTIL_QUERY_DOCS");
  const char* queries_path = std::getenv("LXUTIL_QUERIES");
  if (!docs || !queries_path || !std::getenv("QELROOT")) {
    state.SkipWithError("set LXUTIL_QUERY_DOCS, LXUTIL_QUERIES and QELROOT");
    return;
  }
  const std::vector<query> queries = read_queries(queries_path);
  if (queries.empty()) {
    state.SkipWithError("no queries");
    return;
  }
  qel::session s;
  s.log.capture(false, true);
  const char* dir = std::getenv("QEL_MODULE_DIR");
  s.module_dir = dir && *dir ? dir : QEL_BENCH_MODULE_DIR;
  const char* folder = std::getenv("LXUTIL_QUERY_INDEX_DIR");
  const std::string index_dir = folder && *folder ? folder : "/tmp";
  if (qel::run_job_text(s, "options encoding=utf-8; proc import file=\"" + std::string(docs) +
                               "\" out=work.docs; run;"
                               "proc lxutil doc=work.docs text=text;"
                               " control initial memloc='q';"
                               " search build load indexpath=\"" +
                               index_dir + "\" indexname='lxqbench'; run;") != 0) {
    state.SkipWithError("the index build failed");
    return;
  }
  std::map<std::string, std::vector<double>> by_kind;
  std::vector<double> all;
  size_t next = 0;
  for (auto _ : state) {
    const query& q = queries[next++ % queries.size()];
    const std::string step = "proc lxutil; control memloc='q'; search stobsearch='" + q.text +
                             "' to=10; output doc=work.hits; run;";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = qel::run_job_text(s, step);
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (rc != 0 ||
        qel::run_job_text(s, "proc lxutil; control memloc='q'; search undo; run;") != 0) {
      state.SkipWithError("a query step failed");
      break;
    }
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    all.push_back(us);
    by_kind[q.kind].push_back(us);
  }
  qel::run_job_text(s, "proc lxutil; control memloc='q' release; run;");
  state.counters["median_us"] = percentile(all, 50);
  state.counters["p99_us"] = percentile(all, 99);
  for (const auto& [kind, xs] : by_kind) {
    state.counters[kind + "_median_us"] = percentile(xs, 50);
    state.counters[kind + "_p99_us"] = percentile(xs, 99);
  }
}
BENCHMARK(BM_LxutilQuerySteps)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
