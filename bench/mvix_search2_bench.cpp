// Search requests, sort methods and merges:
// - request lines read into a vix_request per second on one thread: the
//   1,000 queries of queries.tsv (VIZEV_BENCH_QUERIES, else the corpora's
//   work/queries.tsv, else synthetic pairs) as FSEARCH and as BSEARCH lines,
//   parsed by the request language and read over an index whose dictionary
//   holds their words;
// - ordering 100,000 candidates by each method of the boolean search (sort
//   items through the context's item heap, TO=9) and of the merge (100,000
//   part entries, TO=9);
// - merging the results of eight parts (TO+1 documents each) by method 2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/bounded_heap.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_protocol.h"

namespace {

// (kind, word1, word2) per query.
std::vector<std::vector<std::string>> queries() {
  std::vector<std::vector<std::string>> rows;
  const char* env = std::getenv("VIZEV_BENCH_QUERIES");
  std::ifstream in(env != nullptr ? env : "/work/shared/bench/corpora/work/queries.tsv");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    if (f.size() >= 3) rows.push_back({f[1], f[2], f.size() > 3 ? f[3] : f[2]});
  }
  if (rows.empty()) {
    const char* kinds[] = {"term", "and", "or", "phrase"};
    std::mt19937 rng(66112);
    for (int i = 0; i < 1000; ++i)
      rows.push_back(
          {kinds[i % 4], "w" + std::to_string(rng() % 5000), "w" + std::to_string(rng() % 5000)});
  }
  return rows;
}

// An index with the query words in its dictionary, fields title and body
// and two documents, without postings (for reading requests only).
vix* word_index(const std::vector<std::vector<std::string>>& rows) {
  vix* h = new_vix();
  h->dict = new_vix_alph();
  for (const auto& r : rows)
    for (size_t k = 1; k < 3; ++k) {
      std::string t = r[k];
      lookup_vix_alph(h->dict, t.data(), 1, 1, 1, nullptr);
    }
  h->nb_terms = 0;  // no postings: words are looked up, then read as absent
  h->fields = new_vix_fields();
  add_text_field_vix(h->fields, "title");
  add_text_field_vix(h->fields, "body");
  h->docs = new_vix_docs();
  add_doc_vix_docs(h->docs, {0, 1}, "a", "", 20200101, {});
  add_doc_vix_docs(h->docs, {1}, "b", "", 20200102, {});
  compute_date_break_vix(h->docs);
  return h;
}

void BM_request_lines_to_vix_request(benchmark::State& state) {
  const auto rows = queries();
  std::vector<std::string> lines;
  for (const auto& q : rows) {
    const bool one = q[0] == "term";
    if (state.range(0) == 0) {
      lines.push_back(
          "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" QUERY=\"" +
          (one ? q[1] : q[1] + " " + q[2]) + "\" WEIGHT=1 ENDTYPE ENDRQ");
    } else {
      const std::string a = "^" + q[1] + "^", b = "^" + q[2] + "^";
      const std::string expr = one             ? a
                               : q[0] == "and" ? "(AND, " + a + ", " + b + ")"
                               : q[0] == "or"  ? "(OR, " + a + ", " + b + ")"
                                               : "\"" + q[1] + " " + q[2] + "\"";
      lines.push_back("BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={" +
                      expr + "} ENDRQ");
    }
  }
  vix* index = word_index(rows);
  vix_search_grammars* g = new_vix_search_grammars();
  vix_search_context* c = new_vix_search_context();
  int64_t read = 0;
  for (auto _ : state)
    for (const std::string& line : lines)
      read += parse_vix_protocol(c->parsed, line.c_str(), g->request_parser, c->request_context) &&
              read_vix_request(c, g, index);
  if (read != state.iterations() * static_cast<int64_t>(lines.size()))
    state.SkipWithError("a request did not read");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
  free_vix_search_context(c, 0);
  free_vix_search_grammars(g);
  free_vix(index, 0);
}
BENCHMARK(BM_request_lines_to_vix_request)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr uint32_t kCandidates = 100000;

void drop(void* item, void* list) {
  give_back_sort_item(static_cast<sort_item_list*>(list), static_cast<sort_item*>(item));
}

// The boolean search's ordering: an item per candidate with random keys,
// pushed through the method's comparison into a heap of TO + 1 = 10.
void BM_boolean_order_100k(benchmark::State& state) {
  const auto method = static_cast<uint32_t>(state.range(0));
  vix_search_context* c = new_vix_search_context();
  std::mt19937 rng(method);
  std::vector<sort_item> keys(kCandidates);
  for (uint32_t i = 0; i < kCandidates; ++i)
    keys[i] = {i, static_cast<double>(rng() % 1000) / 7,
               static_cast<uint32_t>(20000101 + rng() % 3000), std::to_string(rng() % 5000),
               static_cast<int32_t>(rng() % 2000) - 10};
  for (auto _ : state) {
    owning_heap_reset(c->item_heap, 10, sort_item_comparisons[method], drop, c->items);
    for (const sort_item& k : keys) {
      sort_item* it = take_sort_item(c->items);
      it->document = k.document;
      it->value = k.value;
      it->date = k.date;
      it->text = k.text;
      it->integer = k.integer;
      owning_heap_push(c->item_heap, it);
    }
    while (void* it = owning_heap_pop(c->item_heap)) drop(it, c->items);
  }
  state.SetItemsProcessed(state.iterations() * kCandidates);
  free_vix_search_context(c, 0);
}
BENCHMARK(BM_boolean_order_100k)
    ->DenseRange(0, 9)
    ->DenseRange(21, 26)
    ->Unit(benchmark::kMillisecond);

// Part results with documents of random columns and info texts.
std::vector<vix_result*> parts(uint32_t count, uint32_t per_part, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<vix_result*> out;
  for (uint32_t p = 0; p < count; ++p) {
    vix_result* r = new_vix_result();
    resize_columns_vix_result(r, per_part);
    for (uint32_t i = 0; i < per_part; ++i) {
      r->counts[i] = rng() % 4;
      r->dates[i] = 20000101 + rng() % 3000;
      r->relevances[i] = static_cast<float>(rng() % 1000) / 7;
      r->integers[i] = static_cast<int32_t>(rng() % 500);
      r->urls[i] = "doc" + std::to_string(i);
      r->infos[i] = "rank=" + std::to_string(rng() % 2000) + "\n";
    }
    r->document_count = per_part;
    r->total = per_part;
    r->state = VIX_RESULT_FILLED;
    out.push_back(r);
  }
  return out;
}

void merge_bench(benchmark::State& state, uint32_t method, uint32_t count, uint32_t per_part,
                 uint32_t to) {
  vix_search_context* c = new_vix_search_context();
  std::vector<vix_result*> ps = parts(count, per_part, method);
  c->request->query->sort = method;
  c->request->query->to = to;
  c->request->query->stfd = "rank";
  for (auto _ : state) {
    reset_vix_result(c->result);
    collect_parts_vix_result(c->result, ps.data(), count);
    benchmark::DoNotOptimize(merge_parts_vix_result(c->result, c->request, c));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count) * per_part);
  for (vix_result* p : ps) free_vix_result(p, 0);
  free_vix_search_context(c, 0);
}

void BM_merge_order_100k(benchmark::State& state) {
  merge_bench(state, static_cast<uint32_t>(state.range(0)), 8, kCandidates / 8, 9);
}
BENCHMARK(BM_merge_order_100k)->DenseRange(0, 4)->DenseRange(6, 26)->Unit(benchmark::kMillisecond);

void BM_merge_eight_parts(benchmark::State& state) {
  const auto keep = static_cast<uint32_t>(state.range(0));
  merge_bench(state, 2, 8, keep, keep - 1);
}
BENCHMARK(BM_merge_eight_parts)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
