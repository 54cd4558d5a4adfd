// Boolean search over the en-large corpus, set beside the Xapian peer
// (bench/mvix_search_bench.sh runs both in paired alternating runs).
//
// The corpus (columns id,text) is cut into words the way the peer's term
// generator does for the fixed queries (runs of letters, digits, "_" and
// apostrophes, lower-cased) and indexed as one "body" field with positions;
// the index is built once and kept (MVIX_SEARCH_BENCH_INDEX, default
// /tmp/mvix_search_bench/ix). The AND and phrase queries of
// corpora/work/queries.tsv become BSEARCH expressions "(AND, ^a^, ^b^)" and
// "\"a b\"". One untimed pass, then PASSES (MVIX_SEARCH_BENCH_PASSES,
// default 5) timed passes; a query's latency is the parse and the walk over
// every matching document, keeping the first 10. Reported: median and p99
// per type, the allocations per query in the timed passes, and the queries
// whose document count differs from a count made from the words themselves
// (an in-memory inverted list, independent of the index files).
//
// The same queries then run as BSEARCH request lines through one search
// context, the road a query server takes: the request language, the
// request's options and query, and the boolean search filling the result
// (SORT=5, TO=9). Reported: its median and p99, its allocations per request
// in the timed passes, and the requests whose total differs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_csv.h"
#include "mvdt/string_pair_table.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_protocol.h"
#include "mvstd/base.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/counting_allocator.h"

namespace {

std::string env_or(const char* name, const char* otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? v : otherwise;
}

// Runs of ASCII letters, digits, '_' and apostrophes (UTF-8 bytes of other
// letters kept inside a word), lower-cased.
std::vector<std::string> words_of(const std::string& t) {
  std::vector<std::string> out;
  std::string w;
  for (unsigned char c : t) {
    if (std::isalnum(c) || c == '_' || c == '\'' || c >= 0x80) {
      w.push_back(static_cast<char>(std::tolower(c)));
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

struct query {
  std::string kind, a, b, text;
  uint32_t expected;
};

double pct(std::vector<double> xs, double p) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(xs.size() - 1) + 0.5);
  return xs[std::min(xs.size() - 1, i)];
}

void BM_BsearchQueries(benchmark::State& state) {
  const std::string bench = "/work/shared/bench";
  const std::string corpus = env_or("MVIX_BENCH_CORPUS", (bench + "/corpora/en-large.csv").c_str());
  const std::string queries_path =
      env_or("MVIX_BENCH_QUERIES", (bench + "/corpora/work/queries.tsv").c_str());
  const std::string prefix = env_or("MVIX_SEARCH_BENCH_INDEX", "/tmp/mvix_search_bench/ix");
  const int passes = std::atoi(env_or("MVIX_SEARCH_BENCH_PASSES", "5").c_str());
  const std::vector<std::string> texts = bench_csv::read_texts(corpus);
  // The words of every document, and an inverted list for the counts.
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> inverted;  // (doc, position)
  std::vector<std::vector<std::string>> doc_words;
  doc_words.reserve(texts.size());
  uint32_t docs = 0;
  for (const std::string& t : texts) {
    std::vector<std::string> w = words_of(t);
    if (w.empty()) continue;  // no vdoc: the index does not number it
    for (uint32_t p = 0; p < w.size(); ++p) {
      auto [it, fresh] = ids.emplace(w[p], static_cast<uint32_t>(inverted.size()));
      if (fresh) inverted.emplace_back();
      inverted[it->second].push_back({docs, p});
    }
    doc_words.push_back(std::move(w));
    ++docs;
  }
  if (!std::filesystem::exists(prefix + ".idx")) {
    std::filesystem::create_directories(std::filesystem::path(prefix).parent_path());
    const std::string fields = prefix + ".config";
    std::ofstream(fields) << "std:body:body\n";
    string_pair_table* options = new_string_pair_table();
    string_pair_set(options, "-prefix", prefix.c_str());
    string_pair_set(options, "-fields", fields.c_str());
    string_pair_set(options, "-ctx", "0");
    string_pair_set(options, "-ccd", "0");
    string_pair_set(options, "-log_level", "1");
    string_pair_set(options, "-chunk_size", "10000000");
    vix_builder* b = new_options_vix_builder(0, options);
    b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);  // stored with the index
    open_files_vix_builder(b);
    vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
    for (size_t d = 0; d < doc_words.size(); ++d) {
      set_id_vix_doc(doc, std::to_string(d).c_str());
      for (const std::string& w : doc_words[d]) set_field_vix_doc(doc, "body", w.c_str());
      index_doc_vix_builder(b, doc, nullptr);
      reset_vix_doc(doc);
    }
    vix* h = finish_vix_builder(b);
    write_idx_vix(prefix.c_str(), h);
    free_vix(h, 0);
    free_vix_doc(doc, 0);
    free_vix_builder(b, 0);
    free_string_pair_table(options, 0);
  }
  vix* index = load_vix_prefix(prefix.c_str(), 1);
  if (index == nullptr) {
    state.SkipWithError("index does not open");
    return;
  }
  // The queries and their expected document counts.
  std::vector<query> qs;
  std::ifstream qin(queries_path);
  std::string line;
  while (std::getline(qin, line)) {
    std::stringstream ls(line);
    std::string i, kind, a, b;
    std::getline(ls, i, '\t');
    std::getline(ls, kind, '\t');
    std::getline(ls, a, '\t');
    std::getline(ls, b, '\t');
    if (kind != "and" && kind != "phrase") continue;
    query q{kind, a, b,
            kind == "and" ? "(AND, ^" + a + "^, ^" + b + "^)" : "\"" + a + " " + b + "\"", 0};
    auto ia = ids.find(a), ib = ids.find(b);
    if (ia != ids.end() && ib != ids.end()) {
      const auto& la = inverted[ia->second];
      const auto& lb = inverted[ib->second];
      uint32_t last = UINT32_MAX;
      for (const auto& [d, p] : la) {
        if (d == last) continue;
        const bool hit = std::any_of(lb.begin(), lb.end(), [&, &d = d, &p = p](const auto& e) {
          return e.first == d && (kind == "and" || e.second == p + 1);
        });
        if (hit) {
          ++q.expected;
          last = d;
        }
      }
    }
    qs.push_back(q);
  }
  bsearch_query_grammar* grammar = build_bsearch_query_grammar();
  bsearch_query_expr_parser* parser = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  vterm_collection view = collection_of_vix(index);
  vterm_context context{&view, 0};
  std::vector<double> lat_and, lat_phrase;
  uint32_t mismatches = 0, top[10];
  uint64_t allocations = 0, timed = 0;
  for (auto _ : state) {
    for (int pass = 0; pass <= passes; ++pass) {
      for (const query& q : qs) {
        const uint64_t a0 = counting_allocator::count();
        const auto t0 = std::chrono::steady_clock::now();
        reset_vterm_table(table);
        VTERM* root = parse_bsearch_expr(grammar, parser, q.text.c_str(), table, nullptr, index);
        uint32_t count = 0, doc = 0;
        if (root != nullptr) {
          for (VTERM* n : table->list.nodes) prepare_vterm(n);
          for (uint32_t v = next_match_vterm(&doc, root, &context, 0); v != MV_NONE;) {
            if (count < 10) top[count] = doc;
            ++count;
            if (doc + 1 >= view.nb_documents) break;
            v = next_match_vterm(&doc, root, &context, view.first_context[doc + 1]);
          }
        }
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(top);
        if (pass == 0) {
          if (count != q.expected) {
            ++mismatches;
            std::fprintf(stderr, "count differs: %s: %u, words give %u\n", q.text.c_str(), count,
                         q.expected);
          }
          continue;
        }
        allocations += counting_allocator::count() - a0;
        ++timed;
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        (q.kind == "and" ? lat_and : lat_phrase).push_back(us);
      }
    }
  }
  // The request road.
  vix_search_grammars* grammars = new_vix_search_grammars();
  vix_search_context* sc = new_vix_search_context();
  std::vector<std::string> lines;
  for (const query& q : qs)
    lines.push_back("BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=5 BLNDISP=0 QUERY={" +
                    q.text + "} ENDRQ");
  std::vector<double> lat_request;
  uint64_t request_allocations = 0, request_timed = 0;
  uint32_t request_mismatches = 0;
  for (int pass = 0; grammars != nullptr && sc != nullptr && pass <= passes; ++pass) {
    for (size_t i = 0; i < qs.size(); ++i) {
      const uint64_t a0 = counting_allocator::count();
      const auto t0 = std::chrono::steady_clock::now();
      uint32_t total = MV_NONE;
      if (parse_vix_protocol(sc->parsed, lines[i].c_str(), grammars->request_parser,
                             sc->request_context) &&
          read_vix_request(sc, grammars, index) == 1 &&
          run_bsearch_one_vix(sc->result, sc->request, index, sc) == 1)
        total = sc->result->total;
      const auto t1 = std::chrono::steady_clock::now();
      if (pass == 0) {
        if (total != qs[i].expected) {
          ++request_mismatches;
          std::fprintf(stderr, "request total differs: %s: %u, words give %u\n", lines[i].c_str(),
                       total, qs[i].expected);
        }
        continue;
      }
      request_allocations += counting_allocator::count() - a0;
      ++request_timed;
      lat_request.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  free_vix_search_context(sc, 0);
  free_vix_search_grammars(grammars);
  state.counters["request_median_us"] = pct(lat_request, 50);
  state.counters["request_p99_us"] = pct(lat_request, 99);
  state.counters["request_allocs_per_query"] =
      request_timed ? static_cast<double>(request_allocations) / static_cast<double>(request_timed)
                    : 0;
  state.counters["request_mismatches"] = request_mismatches;
  state.counters["queries"] = static_cast<double>(qs.size());
  state.counters["and_median_us"] = pct(lat_and, 50);
  state.counters["and_p99_us"] = pct(lat_and, 99);
  state.counters["phrase_median_us"] = pct(lat_phrase, 50);
  state.counters["phrase_p99_us"] = pct(lat_phrase, 99);
  state.counters["allocs_per_query"] =
      timed ? static_cast<double>(allocations) / static_cast<double>(timed) : 0;
  state.counters["count_mismatches"] = mismatches;
  free_vterm_table(table, 0);
  free_bsearch_query_expr_parser(parser);
  free_bsearch_query_grammar(grammar);
  free_vix(index, 0);
}
BENCHMARK(BM_BsearchQueries)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
