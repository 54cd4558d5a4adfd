// The search service's request language and the boolean operator node:
// building the request lexer and grammar; requests parsed per second on the
// shapes of the request table and on 1,000 queries written as FSEARCH and
// BSEARCH lines; an OR of 64 children over 1 M postings walked position by
// position through the node's heap, and an AND stepping over documents,
// each against a plain linear merge of the same lists.
//
// Queries come from VIZEV_BENCH_QUERIES (the queries.tsv that the peers'
// make_queries.py writes: index, type, word1, word2); without it, 1,000
// pairs of words drawn from the licence texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_text.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vterm_bool.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"

namespace {

// Members are initialised in declaration order, which this relies on: the lexer needs the context,
// and the parser needs both. The destructor frees in the reverse order, so nothing outlives what
// it was built from.
struct parser_set {
  regex_context* context = new_regex_context();
  tlex* lexer = vix_protocol_lexer_new(context);
  ty* parser = vix_protocol_parser_new(lexer, context);
  ty_context* run = new_ty_context();
  vix_protocol_parsed_obj* parsed = new_vix_protocol_parsed_obj();
  ~parser_set() {
    free_vix_protocol_parsed_obj(parsed);
    free_ty_context(run, 0);
    free_ty(parser, 0);
    free_tlex(lexer, 0);
    free_regex_context(context, 0);
  }
};

void BM_build_request_parser(benchmark::State& state) {
  for (auto _ : state) {
    // The set dies at the end of each pass, so the time measured covers freeing the lexer, grammar
    // and contexts as well as building them.
    parser_set p;
    benchmark::DoNotOptimize(p.parser);
  }
}
BENCHMARK(BM_build_request_parser)->Unit(benchmark::kMillisecond);

const std::vector<std::string> kShapes = {
    "PING ENDRQ",
    "FSEARCH REL=0.5,0.2 FROM=10 TO=19 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
    "TYPE=\"body\" SQUERY={market share} WEIGHT=1 ENDTYPE ENDRQ",
    "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={(AND, a, b)} ENDRQ",
    "FSEARCH REL=x NB_CONCEPT_RETURN=3 FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 STFD=date "
    "NORMBOOL=a|b,c|d BLNDISP=01 NBTERM=\"n1\",\"n2\" TYPE=\"body\",\"title\" QUERY=\"x y\" "
    "BTERM=\"b1\" WEIGHT=2 ENDTYPE TYPE=\"abstract\" SQUERY={(OR, a {b}) c} ENDTYPE ENDRQ",
    "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 BTERM=\"t1\" QUERY={a} "
    "DUMP_FIELD=\"f\" DUMP_TERM=\"t\" TIMESAMPLING ENDRQ",
    "QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"a,b,c\" QUERY={who is} ENDRQ",
    "CSEARCH MAX_CONCEPTS=\"7\" BQUERY={a} SQUERY={b c} CONCEPT_SET=\"p,q\" ENDRQ",
    "ISEARCH TERMS=\"a b c\" ENDRQ",
    "GETDOC http://a b/c d",
    "RELDOC INDEX_PREFIX=\"p\" FROM=1 TO=9 FROMDATE=0 TODATE=99999999 BOOL_FIELD=\"f1/2/a/b\" "
    "QUERY_FIELD=\"body\" QUERY=\"q\" BLNCONSTR={x>1} ",
};

void parse_all(benchmark::State& state, const std::vector<std::string>& requests) {
  // Built on the first call and then shared by all benchmarks that come through here, so grammar
  // construction stays out of the timed loop. The parsed object is reused from one request to the
  // next.
  static parser_set p;
  int64_t accepted = 0;
  for (auto _ : state)
    for (const auto& r : requests)
      accepted += parse_vix_protocol(p.parsed, r.c_str(), p.parser, p.run);
  // Adds up the parser's return values and expects 1 per request: 3 iterations over the 10 table
  // shapes must give 30. A refusal turns the run into an error, so that fast failures are not
  // reported as throughput.
  if (accepted != static_cast<int64_t>(state.iterations() * requests.size()))
    state.SkipWithError("a request was refused");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
}

void BM_parse_table_shapes(benchmark::State& state) { parse_all(state, kShapes); }
BENCHMARK(BM_parse_table_shapes);

// (type, word1, word2) rows.
std::vector<std::vector<std::string>> query_rows() {
  std::vector<std::vector<std::string>> rows;
  // The leading index column is dropped, and a line with only three columns gets an empty second
  // word. A path that cannot be opened yields no rows and so ends in the fallback below, just as
  // an unset variable does.
  if (const char* path = std::getenv("VIZEV_BENCH_QUERIES")) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string x;
      while (std::getline(ss, x, '\t')) f.push_back(x);
      if (f.size() >= 3) rows.push_back({f[1], f[2], f.size() > 3 ? f[3] : ""});
    }
  }
  if (rows.empty()) {
    std::vector<std::string> words;
    std::string w;
    for (char ch : bench_text::licence_text()) {
      // Only lower-case ASCII letters build a word; anything else, capitals included, ends it.
      // "License" therefore gives "icense", while "The" leaves "he", which is dropped for having
      // fewer than three letters.
      if (ch >= 'a' && ch <= 'z') {
        w += ch;
      } else if (w.size() >= 3) {
        words.push_back(w), w.clear();
      } else {
        w.clear();
      }
    }
    // The fixed seed and the left-to-right evaluation of the braced row below give the same pairs
    // on every run over the same text. The kinds rotate, so there are 250 queries of each.
    std::mt19937 rng(20261217);
    const char* kinds[] = {"term", "and", "or", "phrase"};
    for (int i = 0; i < 1000; ++i)
      rows.push_back({kinds[i % 4], words[rng() % words.size()], words[rng() % words.size()]});
  }
  return rows;
}

void BM_parse_queries(benchmark::State& state) {
  std::vector<std::string> requests;
  for (const auto& q : query_rows()) {
    const std::string& kind = q[0];
    // In the FSEARCH form, "and", "or" and "phrase" queries all become the same two plain words;
    // only the BSEARCH branch turns the kind into an operator.
    std::string text = kind == "term" ? q[1] : q[1] + " " + q[2];
    if (state.range(0) == 0) {
      requests.push_back(
          "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" SQUERY={" +
          text + "} WEIGHT=1 ENDTYPE ENDRQ");
    } else {
      // For the words a and b, an "and" row gives (AND, a, b) and an "or" row (OR, a, b). Any
      // other two-word kind falls through to (ORDDIST 1, a, b).
      std::string expr = kind == "term"  ? q[1]
                         : kind == "and" ? "(AND, " + q[1] + ", " + q[2] + ")"
                         : kind == "or"  ? "(OR, " + q[1] + ", " + q[2] + ")"
                                         : "(ORDDIST 1, " + q[1] + ", " + q[2] + ")";
      requests.push_back("BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 QUERY={" +
                         expr + "} ENDRQ");
    }
  }
  parse_all(state, requests);
}
BENCHMARK(BM_parse_queries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the operator node over in-memory postings ----

// A leaf over a sorted list of (document, context, position) postings with
// a cursor that only moves forward between prepares (as a postings reader).
struct list_leaf {
  std::vector<vterm_position> postings;
  size_t cursor = 0;
};
// Valid only for nodes created with kListLeaf, whose part pointer is a heap-allocated list_leaf.
list_leaf* leaf_of(VTERM* n) { return static_cast<list_leaf*>(n->part); }

// Gallops forward from the cursor (starts only move forward, as a postings
// reader with skips assumes).
uint32_t leaf_next_match(uint32_t* doc, VTERM* n, vterm_context*, uint32_t start) {
  list_leaf* l = leaf_of(n);
  const auto& v = l->postings;
  // Doubles the step while the probed context is still below start, then searches only the last
  // gap. With contexts 2, 5, 9, 14, 20, 31, the cursor at 0 and start 15, lo goes 0, 1, 3; the
  // next probe would be index 7, past the end, so indexes 3 to 5 are searched and 20 is found.
  size_t lo = l->cursor, step = 1;
  while (lo + step < v.size() && v[lo + step].context < start) lo += step, step *= 2;
  auto it =
      std::lower_bound(v.begin() + static_cast<std::ptrdiff_t>(lo),
                       v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), lo + step + 1)),
                       start, [](const vterm_position& p, uint32_t s) { return p.context < s; });
  // Stored before the end test, so an exhausted leaf stays at the end and keeps answering MV_NONE
  // until it is prepared again.
  l->cursor = static_cast<size_t>(it - v.begin());
  if (it == v.end()) return MV_NONE;
  *doc = it->document;
  return it->context;
}
uint32_t leaf_next_position(vterm_position* out, VTERM* n, vterm_context*, const vterm_position* s,
                            const vterm_flags* f) {
  list_leaf* l = leaf_of(n);
  // The cursor stops on the posting it returns, not after it, so asking again with the same start
  // gives the same posting. The caller has to raise start to make progress.
  while (l->cursor < l->postings.size() && !satisfies_vterm(&l->postings[l->cursor], s, f, 0))
    ++l->cursor;
  if (l->cursor == l->postings.size()) return MV_NONE;
  *out = l->postings[l->cursor];
  return out->context;
}
uint32_t leaf_none(uint32_t*, VTERM*, vterm_context*, uint32_t) { return MV_NONE; }
uint32_t leaf_no_position(vterm_position*, VTERM*, vterm_context*, const vterm_position*,
                          const vterm_flags*) {
  return MV_NONE;
}
uint32_t leaf_count(VTERM* n, vterm_context*) {
  return static_cast<uint32_t>(leaf_of(n)->postings.size());
}
double leaf_score(VTERM*, uint32_t, vterm_context*) { return 1.0; }
uint32_t leaf_count_at(VTERM*, uint32_t) { return 0; }
void leaf_terms(VTERM*, std::vector<uint32_t>*) {}
void leaf_prepare(VTERM* n) { leaf_of(n)->cursor = 0; }
void leaf_dump(VTERM*, alph_o*, std::string*, int) {}
// The node owns its list_leaf: the benchmarks allocate it with new and never delete it themselves.
void leaf_free(VTERM* n) { delete leaf_of(n); }

// leaf_prepare fills two slots, so either call rewinds the cursor. The leaf_none and
// leaf_no_position slots find nothing, so a list can be walked only through the two leaf_next
// functions.
const vterm_kind kListLeaf = {leaf_next_match, leaf_none,    leaf_next_position, leaf_no_position,
                              leaf_count,      leaf_score,   leaf_count_at,      leaf_terms,
                              leaf_prepare,    leaf_prepare, leaf_dump,          leaf_free,
                              nullptr};

// Document d owns contexts 4d to 4d + 3; document 3, for example, has 12 to 15.
constexpr uint32_t kContextsPerDoc = 4;

struct postings_set {
  std::vector<uint32_t> first;
  vterm_collection view{};
  std::vector<std::vector<vterm_position>> lists;
};

// count lists over docs documents; list i holds a posting in a document with
// probability density[i].
postings_set make_postings(uint32_t docs, const std::vector<double>& density) {
  postings_set s;
  for (uint32_t d = 0; d < docs; ++d) s.first.push_back(d * kContextsPerDoc);
  // Taken only once first is full, because growing the vector could move its array. The view
  // borrows that array: moving a postings_set keeps it valid, but the view in a copy would still
  // point into the source.
  s.view = {docs, docs * kContextsPerDoc, s.first.data(), nullptr, 0};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  s.lists.resize(density.size());
  for (size_t i = 0; i < density.size(); ++i)
    for (uint32_t d = 0; d < docs; ++d)
      if (u(rng) < density[i]) {
        // Each context has its own band of 50 positions, so position order within a document
        // agrees with context order. Document 3 with k = 2 and an offset of 17 gives context 14,
        // position 117. A list gets at most one posting per document, so it comes out sorted.
        uint32_t k = static_cast<uint32_t>(rng() % kContextsPerDoc);
        uint32_t p = k * 50 + static_cast<uint32_t>(rng() % 50);
        s.lists[i].push_back({d, d * kContextsPerDoc + k, 0, 0, p});
      }
  return s;
}

// Both OR benchmarks read this one set, built on first use and fetched before their timed loops.
const postings_set& or_postings() {
  // 64 lists of about 15,600 postings each: 1 M postings.
  static const postings_set s = make_postings(250000, std::vector<double>(64, 0.0625));
  return s;
}

void BM_or64_heap(benchmark::State& state) {
  const postings_set& s = or_postings();
  size_t total = 0;
  for (auto _ : state) {
    vterm_list list;
    VTERM* node = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_OR, 0);
    // Each leaf gets its own copy of the postings, so the time per iteration includes copying
    // about 1 M of them, building the node and freeing it, besides the walk.
    for (const auto& l : s.lists)
      add_child_vterm_bool(node, new_vterm(&list, 0, &kListLeaf, new list_leaf{l, 0}));
    vterm_context c{&s.view, 0};
    prepare_vterm(node);
    vterm_position start{0, 0, 0, 0, 0}, m{};
    const vterm_flags flags{{1, 1, 0, 0, 1}};
    size_t n = 0;
    while (next_position_vterm(&m, node, &c, &start, &flags) != MV_NONE) {
      ++n;
      // Restarts one position past the match, in the same document and context; with an unchanged
      // start the leaves would return the same posting again.
      start = {m.document, m.context, 0, 0, m.p4 + 1};
    }
    total = n;
    free_vterm_list(&list);
  }
  state.counters["positions"] = static_cast<double>(total);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_or64_heap)->Unit(benchmark::kMillisecond);

// The same walk as a linear merge: the smallest head among 64 found by
// looking at every head (distinct positions, as the node gives them).
void BM_or64_linear_merge(benchmark::State& state) {
  const postings_set& s = or_postings();
  size_t total = 0;
  for (auto _ : state) {
    std::vector<size_t> head(s.lists.size(), 0);
    size_t n = 0;
    // No real key can equal this, since documents stay below 250,000, so the first position is
    // always counted.
    uint64_t last = UINT64_MAX;
    for (;;) {
      size_t best = s.lists.size();
      uint64_t key = UINT64_MAX;
      for (size_t i = 0; i < s.lists.size(); ++i) {
        if (head[i] == s.lists[i].size()) continue;
        const auto& p = s.lists[i][head[i]];
        // Document in the high half and position in the low half, so a single comparison orders by
        // document first and then by position.
        uint64_t k = (uint64_t{p.document} << 32) | p.p4;
        if (k < key) key = k, best = i;
      }
      // best keeps its out-of-range value only when every list is used up.
      if (best == s.lists.size()) break;
      ++head[best];
      // Equal keys in several lists come out in consecutive rounds, one list at a time, and only
      // the first is counted.
      if (key != last) ++n, last = key;
    }
    total = n;
  }
  state.counters["positions"] = static_cast<double>(total);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_or64_linear_merge)->Unit(benchmark::kMillisecond);

// A rare term (in 1% of the documents, or 0.1% with rare_permille 1), a
// common one (50%) and a frequent one (80%) over 1 M documents.
const postings_set& and_postings(int64_t rare_permille) {
  // The first call builds both sets, whichever is asked for. With independent draws, about 400
  // documents (1,000,000 x 0.001 x 0.5 x 0.8) match all three lists here, and about 4,000 in the
  // set below.
  static const postings_set one = make_postings(1000000, {0.001, 0.5, 0.8});
  static const postings_set ten = make_postings(1000000, {0.01, 0.5, 0.8});
  return rare_permille == 1 ? one : ten;
}

void BM_and_leapfrog(benchmark::State& state) {
  const postings_set& s = and_postings(state.range(0));
  size_t total = 0;
  for (auto _ : state) {
    vterm_list list;
    VTERM* node = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_AND, 0);
    for (const auto& l : s.lists)
      add_child_vterm_bool(node, new_vterm(&list, 0, &kListLeaf, new list_leaf{l, 0}));
    vterm_context c{&s.view, 0};
    prepare_vterm(node);
    uint32_t start = 0, doc = 0;
    size_t n = 0;
    while (next_match_vterm(&doc, node, &c, start) != MV_NONE) {
      ++n;
      // The last document has no following entry in first, so the walk must stop before reading
      // it.
      if (doc + 1 >= s.view.nb_documents) break;
      // start is a context number, not a document number: after a match in document 7 the walk
      // resumes at context 32, past all four contexts of that document.
      start = s.first[doc + 1];
    }
    total = n;
    free_vterm_list(&list);
  }
  state.counters["documents"] = static_cast<double>(total);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_and_leapfrog)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

// The same documents by a linear merge that walks every posting of the
// three lists.
void BM_and_linear_merge(benchmark::State& state) {
  const postings_set& s = and_postings(state.range(0));
  size_t total = 0;
  for (auto _ : state) {
    std::vector<size_t> head(s.lists.size(), 0);
    size_t n = 0;
    for (;;) {
      // top is the largest document among the heads, and no smaller one can be in all the lists.
      // Heads 5, 2 and 3 give 5; if the others then advance to 5 and 8, the round fails and the
      // next one aims at 8.
      uint32_t top = 0;
      bool end = false;
      for (size_t i = 0; i < s.lists.size(); ++i) {
        if (head[i] == s.lists[i].size())
          end = true;
        else
          top = std::max(top, s.lists[i][head[i]].document);
      }
      // One exhausted list is enough to stop, since no later document can be in all of them.
      if (end) break;
      bool all = true;
      for (size_t i = 0; i < s.lists.size(); ++i) {
        while (head[i] < s.lists[i].size() && s.lists[i][head[i]].document < top) ++head[i];
        if (head[i] == s.lists[i].size() || s.lists[i][head[i]].document != top) all = false;
      }
      if (all) {
        ++n;
        // Moves every head off the matched document; otherwise the next round would find and count
        // it again.
        for (size_t i = 0; i < s.lists.size(); ++i)
          while (head[i] < s.lists[i].size() && s.lists[i][head[i]].document == top) ++head[i];
      }
    }
    total = n;
  }
  state.counters["documents"] = static_cast<double>(total);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(total));
}
BENCHMARK(BM_and_linear_merge)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
