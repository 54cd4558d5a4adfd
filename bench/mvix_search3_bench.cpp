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
//
// Snippets: the same requests over an index of the same corpus that keeps
// each document's text in a concordance (MVIX_SNIPPET_BENCH_INDEX, default
// /tmp/mvix_search_bench/ixccd, built on the first run from the corpus
// MVIX_BENCH_CORPUS: the words as above and each ".", "!" and "?" as a word
// of its own, so that texts have sentences). Each request runs as a query
// server runs it: parse, search, and the answer written with its
// concordance lines (CCD_DISP 1, the default) or, in a pass of its own
// after it, without them (CCD_DISP=0). Reported: both medians and p99s; with
// MVIX_SNIPPET_ANSWERS every answer with snippets of the first pass is
// written to that file, so that two builds can be compared byte for byte;
// with MVIX_SNIPPET_TIMES each query's median times with and without them
// (tab-separated, in query order), to see which queries the medians hold.
// The cost of the snippets: per query its mean time with them less its mean
// time without, as a median and a mean over the queries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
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

#include "bench_csv.h"
#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_protocol.h"
#include "mvstd/base.h"
#include "mvtkzo/tokenizer_o_2.h"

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

// Runs of ASCII letters, digits, '_' and apostrophes (other UTF-8 bytes
// kept inside a word), lower-cased; ".", "!" and "?" each a word.
std::vector<std::string> snippet_words_of(const std::string& t) {
  std::vector<std::string> out;
  std::string w;
  for (unsigned char c : t) {
    if (std::isalnum(c) || c == '_' || c == '\'' || c >= 0x80) {
      w.push_back(static_cast<char>(std::tolower(c)));
      continue;
    }
    if (!w.empty()) out.push_back(w);
    w.clear();
    if (c == '.' || c == '!' || c == '?') out.emplace_back(1, static_cast<char>(c));
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

bool build_snippet_index(const std::string& prefix, const std::string& corpus) {
  std::filesystem::create_directories(std::filesystem::path(prefix).parent_path());
  const std::string fields = prefix + ".config";
  std::ofstream(fields) << "std:body:body\n";
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-prefix", prefix.c_str());
  string_pair_set(options, "-fields", fields.c_str());
  string_pair_set(options, "-ctx", "0");
  string_pair_set(options, "-ccd", "1");
  string_pair_set(options, "-log_level", "1");
  string_pair_set(options, "-chunk_size", "10000000");
  vix_builder* b = new_options_vix_builder(0, options);
  free_string_pair_table(options, 0);
  if (b == nullptr) return false;
  b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  if (!open_files_vix_builder(b)) return false;
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  uint32_t d = 0;
  for (const std::string& t : bench_csv::read_texts(corpus)) {
    const std::vector<std::string> words = snippet_words_of(t);
    if (words.empty()) continue;
    set_id_vix_doc(doc, std::to_string(d++).c_str());
    for (const std::string& w : words) set_field_vix_doc(doc, "body", w.c_str());
    index_doc_vix_builder(b, doc, nullptr);
    reset_vix_doc(doc);
  }
  vix* h = finish_vix_builder(b);
  const bool ok = h != nullptr && write_idx_vix(prefix.c_str(), h) == 1;
  free_vix(h, 0);
  free_vix_doc(doc, 0);
  free_vix_builder(b, 0);
  return ok;
}

void BM_FsearchSnippets(benchmark::State& state) {
  const std::string prefix = env_value("MVIX_SNIPPET_BENCH_INDEX", "/tmp/mvix_search_bench/ixccd");
  const std::string corpus =
      env_value("MVIX_BENCH_CORPUS", "/work/shared/bench/corpora/en-large.csv");
  const std::string queries_path =
      env_value("MVIX_BENCH_QUERIES", "/work/shared/bench/corpora/work/queries.tsv");
  const std::string answers_path = env_value("MVIX_SNIPPET_ANSWERS", "");
  const int passes = std::atoi(env_value("MVIX_SEARCH_BENCH_PASSES", "5").c_str());
  if (!std::filesystem::exists(prefix + ".idx") && !build_snippet_index(prefix, corpus)) {
    state.SkipWithError("the snippet index was not built");
    return;
  }
  vix* index = load_vix_prefix(prefix.c_str(), 1);
  if (index == nullptr) {
    state.SkipWithError("index does not open");
    return;
  }
  vix_protocol* protocol = new_vix_request_protocol();
  vix_search_grammars* grammars = new_vix_search_grammars();
  vix_search_context* context = new_vix_search_context();
  std::vector<std::string> with, without;
  std::ifstream in(queries_path);
  for (std::string line; std::getline(in, line);) {
    std::stringstream ls(line);
    std::string id, kind, a, b;
    std::getline(ls, id, '\t');
    std::getline(ls, kind, '\t');
    std::getline(ls, a, '\t');
    std::getline(ls, b, '\t');
    const std::string plain = kind == "term"  ? a
                              : kind == "and" ? "+" + a + " +" + b
                              : kind == "or"  ? a + " " + b
                                              : "\"" + a + " " + b + "\"";
    const std::string tail =
        "FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
        "TYPE=\"body\" SQUERY={" +
        plain + "} ENDTYPE ENDRQ";
    with.push_back("FSEARCH " + tail);
    without.push_back("FSEARCH CCD_DISP=0 " + tail);
  }
  std::string answer;
  std::vector<double> lat_with, lat_without;
  // Per query: the sum over the timed passes of its time with snippets less
  // its time without.
  std::vector<double> cost(with.size(), 0.0);
  uint32_t failures = 0;
  uint64_t snippet_bytes = 0;
  std::FILE* answers = answers_path.empty() ? nullptr : std::fopen(answers_path.c_str(), "wb");
  auto run = [&](const std::string& line) {
    return parse_vix_protocol(context->parsed, line.c_str(), grammars->request_parser,
                              context->request_context) &&
           read_vix_request(context, grammars, index) == 1 &&
           evaluate_query_vix(context->result, context->request, index, context) == 1 &&
           write_vix_answer(&answer, context->result, index, context->request, protocol, context) ==
               1;
  };
  for (auto _ : state) {
    for (int pass = 0; pass <= passes; ++pass) {
      // Each mode over all the queries in turn, so that neither finds the
      // other's postings of the same query in the cache.
      for (int snippets = 1; snippets >= 0; --snippets) {
        for (size_t i = 0; i < with.size(); ++i) {
          const auto t0 = std::chrono::steady_clock::now();
          const bool ok = run(snippets ? with[i] : without[i]);
          const auto t1 = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(answer.data());
          if (pass == 0) {
            if (!ok) ++failures;
            if (snippets) snippet_bytes += answer.size();
            if (snippets && answers != nullptr) {
              if (std::fwrite(answer.data(), 1, answer.size(), answers) != answer.size() ||
                  std::fputs("\n=====\n", answers) == EOF)
                ++failures;
            }
            continue;
          }
          const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
          (snippets ? lat_with : lat_without).push_back(us);
          if (snippets)
            cost[i] += us;
          else
            cost[i] -= us;
        }
      }
    }
  }
  if (answers != nullptr && std::fclose(answers) != 0) ++failures;
  // MVIX_SNIPPET_TIMES: per query, its median time with snippets and
  // without over the timed passes (tab-separated, in query order).
  const std::string times_path = env_value("MVIX_SNIPPET_TIMES", "");
  if (!times_path.empty() && passes > 0) {
    std::ofstream times(times_path);
    const size_t n = with.size();
    for (size_t i = 0; i < n; ++i) {
      std::vector<double> w, p;
      for (int pass = 0; pass < passes; ++pass) {
        w.push_back(lat_with[pass * n + i]);
        p.push_back(lat_without[pass * n + i]);
      }
      times << i << '\t' << percentile(w, 50) << '\t' << percentile(p, 50) << '\n';
    }
    if (!times) ++failures;
  }
  state.counters["queries"] = static_cast<double>(with.size());
  state.counters["snippets_median_us"] = percentile(lat_with, 50);
  state.counters["snippets_p99_us"] = percentile(lat_with, 99);
  state.counters["plain_median_us"] = percentile(lat_without, 50);
  state.counters["plain_p99_us"] = percentile(lat_without, 99);
  state.counters["answer_bytes"] = static_cast<double>(snippet_bytes);
  state.counters["failures"] = failures;
  double cost_sum = 0;
  for (double& c : cost) {
    c /= std::max(passes, 1);
    cost_sum += c;
  }
  state.counters["snippet_cost_median_us"] = percentile(cost, 50);
  state.counters["snippet_cost_mean_us"] = cost.empty() ? 0 : cost_sum / cost.size();
  free_vix_search_context(context, 0);
  free_vix_search_grammars(grammars);
  free_vix_protocol(protocol, 0);
  free_vix(index, 0);
}
BENCHMARK(BM_FsearchSnippets)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
