// Boolean display of the ranked and boolean searches, and the concept
// tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "mvix/proto/vix_answer.h"
#include "mvix/search/bool_display.h"
#include "mvix/search/concept_tree.h"
#include "mvix/search/ranked_search.h"
#include "mvix/search/search_context.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/bin_io.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using search_test::collection;

// Ten documents with tag values: "kwa" in three, "kwdx" in five, "kwdy"
// in five, "kwz" in two, "other" in all.
collection& tagged() {
  static mvix_test::scratch* dir = new mvix_test::scratch;
  static collection* c = [] {
    auto* col = new collection;
    col->docs.resize(10);
    for (uint32_t i = 0; i < 10; ++i) {
      search_test::model_doc& d = col->docs[i];
      d.date = 20200101 + i;
      d.fields = {{{"t"}}, {{"body"}}};
      if (i < 3) d.kw.push_back("kwa");
      if (i < 5) d.kw.push_back("kwdx");
      if (i >= 5) d.kw.push_back("kwdy");
      if (i >= 8) d.kw.push_back("kwz");
      d.kw.push_back("other");
    }
    search_test::build(*col, *dir, "tagged");
    return col;
  }();
  return *c;
}

struct shown {
  std::string value;
  uint32_t count;
  bool operator==(const shown&) const = default;
};
void PrintTo(const shown& s, std::ostream* os) { *os << s.value << ":" << s.count; }

// The display over the ten documents, in the context given or a new one.
std::vector<shown> display(collection& col, const std::vector<std::string>& prefixes,
                           std::vector<int32_t> methods, uint32_t maxbln, uint32_t total,
                           vix_search_context* shared = nullptr) {
  vix_search_query* q = new_vix_search_query();
  std::string t;
  for (const std::string& p : prefixes) {
    make_xybt_term_vix(t, "tag", p.c_str());
    q->blnrtn.push_back(t);
  }
  q->blnsort = std::move(methods);
  q->blnfbal.assign(q->blnrtn.size(), 1.0f);
  q->maxbln = maxbln;
  vix_result* r = new_vix_result();
  r->total = total;
  std::vector<uint32_t> docs;
  for (uint32_t i = 0; i < 10; ++i) docs.push_back(i);
  vix_search_context* context = shared != nullptr ? shared : new_vix_search_context();
  EXPECT_EQ(compute_blndisp_documents_vix(r, docs.data(), 10, q, col.index.get(), context), 1);
  if (shared == nullptr) free_vix_search_context(context, 0);
  std::vector<shown> out;
  for (uint32_t i = 0; i < r->display_count; ++i)
    for (const char* v : {"kwa", "kwdx", "kwdy", "kwz", "other"}) {
      make_xybt_term_vix(t, "tag", v);
      if (t == r->display_values[i]) out.push_back({v, r->display_counts[i]});
    }
  free_vix_result(r, 0);
  free_vix_search_query(q, 0);
  return out;
}

TEST(SearchDisplay, Table) {
  collection& col = tagged();
  ASSERT_NE(col.index, nullptr);
  struct display_case {
    const char* name;
    std::vector<std::string> prefixes;
    std::vector<int32_t> methods;
    uint32_t maxbln, total;
    std::vector<shown> expected;
  } cases[] = {
      // 10 documents out of 200: 3 of them show 60.
      {"scaled", {"kwa"}, {0}, 5, 200, {{"kwa", 60}}},
      // kwd terms belong to kw, the shorter prefix, in either order.
      {"kw first",
       {"kw", "kwd"},
       {0, 0},
       10,
       10,
       {{"kwdy", 5}, {"kwdx", 5}, {"kwa", 3}, {"kwz", 2}}},
      {"kwd first",
       {"kwd", "kw"},
       {0, 0},
       10,
       10,
       {{"kwdy", 5}, {"kwdx", 5}, {"kwa", 3}, {"kwz", 2}}},
      // MAXBLN 2 over counts 5, 5, 3: the later of the equal first.
      {"ties", {"kw"}, {0}, 2, 10, {{"kwdy", 5}, {"kwdx", 5}}},
  };
  for (const display_case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(display(col, k.prefixes, k.methods, k.maxbln, k.total), k.expected);
  }
  // One context reused for every case, forth and back: its heaps grow from
  // one prefix to two and are resized to each MAXBLN, and its term map is
  // left clean after each display.
  vix_search_context* shared = new_vix_search_context();
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < std::size(cases); ++i) {
      const display_case& k = cases[pass == 0 ? i : std::size(cases) - 1 - i];
      SCOPED_TRACE(std::string(k.name) + " in a shared context");
      EXPECT_EQ(display(col, k.prefixes, k.methods, k.maxbln, k.total, shared), k.expected);
    }
  EXPECT_EQ(shared->display_heaps.size(), 2u);
  EXPECT_TRUE(std::all_of(shared->display_slot_of.begin(), shared->display_slot_of.end(),
                          [](uint32_t s) { return s == MV_NONE; }));
  free_vix_search_context(shared, 0);
}

// A boolean term without text (a damaged index, here a lowered term count)
// stops the display with a raise; the context is left clean, so the next
// display in it is whole.
TEST(SearchDisplay, DamagedTermLeavesTheContextClean) {
  collection& col = tagged();
  ASSERT_NE(col.index, nullptr);
  const uint32_t* ids = nullptr;
  const uint32_t n = get_bterms_vix_docs(&ids, col.index->docs, 0);
  ASSERT_GE(n, 2u);
  const uint32_t highest = *std::max_element(ids, ids + n);
  vix_search_query* q = new_vix_search_query();
  q->blnrtn = {"xybt-"};
  q->blnsort = {0};
  q->blnfbal = {1.0f};
  q->maxbln = 10;
  vix_search_context* shared = new_vix_search_context();
  vix_result* r = new_vix_result();
  r->total = 1;
  const uint32_t document = 0;
  {
    vizev_testing::recording_handler rec;
    const uint32_t terms = col.index->nb_terms;
    col.index->nb_terms = highest;
    EXPECT_EQ(compute_blndisp_documents_vix(r, &document, 1, q, col.index.get(), shared), 0);
    col.index->nb_terms = terms;
    EXPECT_TRUE(rec.saw(MV_ERROR, "the index corrupt\n"));
  }
  EXPECT_EQ(r->display_count, 0u);
  EXPECT_TRUE(std::all_of(shared->display_slot_of.begin(), shared->display_slot_of.end(),
                          [](uint32_t s) { return s == MV_NONE; }));
  free_vix_result(r, 0);
  free_vix_search_query(q, 0);
  EXPECT_EQ(display(col, {"kw"}, {0}, 2, 10, shared),
            (std::vector<shown>{{"kwdy", 5}, {"kwdx", 5}}));
  free_vix_search_context(shared, 0);
}

// Boolean requests sent as text with a display: the values and numbers are
// those of a count over the model documents the result holds, raised by
// the ratio of the total to the documents held, the largest MAXBLN per
// prefix (cases without ties at the cut).
TEST(SearchDisplay, BooleanRequestTextAgainstACount) {
  collection& col = tagged();
  ASSERT_NE(col.index, nullptr);
  struct display_case {
    const char* query;
    uint32_t to;
    std::vector<std::string> prefixes;
    uint32_t maxbln;
  } cases[] = {
      {"^body^", 9, {"kwa", "kwz", "oth"}, 2},
      {"(OR, _tag=\"kwa\", _tag=\"kwz\")", 9, {"kwd", "kwz", "kwa"}, 1},
      {"(OR, _tag=\"kwa\", _tag=\"kwz\")", 2, {"kw", "other"}, 3},
      {"_tag=\"kwdy\"", 9, {"kw"}, 1},
  };
  search_request_test::harness h;
  for (const display_case& k : cases) {
    SCOPED_TRACE(k.query);
    std::string prefixes, sorts, term;
    for (const std::string& p : k.prefixes) {
      make_xybt_term_vix(term, "tag", p.c_str());
      prefixes += (prefixes.empty() ? "\"" : ",\"") + term + "\"";
      sorts += sorts.empty() ? "0" : ",0";
    }
    const std::string line = "BSEARCH FROM=0 TO=" + std::to_string(k.to) +
                             " FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=1 BLNRTN=" + prefixes +
                             " BLNSORT=" + sorts + " MAXBLN=" + std::to_string(k.maxbln) +
                             " QUERY={" + k.query + "} ENDRQ";
    ASSERT_EQ(h.bsearch(line, col.index.get()), 1) << line;
    const vix_result* r = h.c->result;
    ASSERT_GT(r->document_count, 0u);
    // Per prefix, the values of the held documents that it is the shortest
    // prefix of, with their counts.
    std::vector<std::map<std::string, uint32_t>> counted(k.prefixes.size());
    for (uint32_t i = 0; i < r->document_count; ++i)
      for (const std::string& v : col.docs[r->documents[i]].kw) {
        size_t best = k.prefixes.size();
        for (size_t p = 0; p < k.prefixes.size(); ++p)
          if (v.rfind(k.prefixes[p], 0) == 0 &&
              (best == k.prefixes.size() || k.prefixes[p].size() < k.prefixes[best].size()))
            best = p;
        if (best < k.prefixes.size()) ++counted[best][v];
      }
    const float ratio = static_cast<float>(r->total) / static_cast<float>(r->document_count);
    std::vector<shown> expected;
    for (const auto& values : counted) {
      std::vector<std::pair<uint32_t, std::string>> order;
      for (const auto& [v, n] : values) order.push_back({n, v});
      std::sort(order.begin(), order.end(), std::greater<>());
      if (order.size() > k.maxbln) {
        ASSERT_NE(order[k.maxbln - 1].first, order[k.maxbln].first) << "a tie at the cut";
        order.resize(k.maxbln);
      }
      for (const auto& [n, v] : order)
        expected.push_back(
            {v, static_cast<uint32_t>(std::nearbyint(static_cast<float>(n) * ratio))});
    }
    ASSERT_FALSE(expected.empty());
    std::vector<shown> got;
    ASSERT_EQ(r->display_count, r->display_values.size());
    for (uint32_t i = 0; i < r->display_count; ++i) {
      std::string value = "?";
      for (const char* v : {"kwa", "kwdx", "kwdy", "kwz", "other"}) {
        make_xybt_term_vix(term, "tag", v);
        if (term == r->display_values[i]) value = v;
      }
      got.push_back({value, r->display_counts[i]});
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(SearchDisplay, Methods) {
  collection& col = tagged();
  // Every normalisation gives a finite value; method 3 over a df of 1 (a
  // ln of 0) and an unknown twin give 0.
  for (int32_t m = 0; m <= 6; ++m) {
    SCOPED_TRACE(m);
    const std::vector<shown> got = display(col, {"kw"}, {m}, 10, 10);
    ASSERT_EQ(got.size(), 4u);
  }
  vix_search_query* q = new_vix_search_query();
  q->blnsort = {3};
  q->blnfbal = {1.0f};
  // A word that is no boolean term has no twin.
  std::string word = "t";
  const uint32_t id = lookup_vix_alph(col.index->dict, word.data(), 0, 0, 0, nullptr);
  ASSERT_NE(id, MV_NONE);
  EXPECT_EQ(normalize_blndisp_vix(id, 4, 0, 4, 10, col.index.get(), q), 0u);
  q->blnsort = {0};
  EXPECT_EQ(normalize_blndisp_vix(id, 4, 0, 4, 10, col.index.get(), q), 4u);
  free_vix_search_query(q, 0);
  const uint32_t a = 3, b = 3, c = 4;
  EXPECT_EQ(compare_blndisp_values(&c, &a), 1);
  EXPECT_EQ(compare_blndisp_values(&a, &a), 0);
  EXPECT_NE(compare_blndisp_values(&a, &b), 0);
}

struct tree_deleter {
  void operator()(vix_concept_tree* t) const { free_vix_concept_tree(t); }
};

TEST(SearchConceptTree, Table) {
  mvix_test::scratch dir;
  // a:b, b:c (plus an ignored line): ids 1, 2, 3 and paths a, a/b, a/b/c.
  {
    const std::string file = dir.write("chain.txt", "a:b\n:x\nb:c\n");
    std::unique_ptr<vix_concept_tree, tree_deleter> t(
        build_vix_concept_tree(file.c_str(), nullptr));
    ASSERT_NE(t, nullptr);
    struct row {
      const char* name;
      uint32_t id;
      const char* path;
    } rows[] = {{"a", 1, "a"}, {"b", 2, "a/b"}, {"c", 3, "a/b/c"}};
    for (const row& r : rows) {
      EXPECT_EQ(id_of_name_vix_concept_tree(t.get(), r.name), r.id);
      EXPECT_STREQ(name_of_id_vix_concept_tree(t.get(), r.id), r.name);
      EXPECT_STREQ(path_of_id_vix_concept_tree(t.get(), r.id), r.path);
      EXPECT_EQ(id_of_path_vix_concept_tree(t.get(), r.path), r.id);
    }
    EXPECT_EQ(id_of_name_vix_concept_tree(t.get(), "x"), MV_NONE);
    EXPECT_EQ(id_of_path_vix_concept_tree(t.get(), "b"), MV_NONE);
    EXPECT_STREQ(path_of_id_vix_concept_tree(t.get(), 9), "");
  }
  // c with the parents a and b: refused.
  {
    const std::string file = dir.write("two.txt", "a:c\nb:c\n");
    vizev_testing::recording_handler rec;
    EXPECT_EQ(build_vix_concept_tree(file.c_str(), nullptr), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "not a tree structure for concept\n"));
  }
  // Terms "prefix:name:rest" map to their concept; others do not.
  {
    vix_alph* dict = new_vix_alph();
    for (const char* text : {"p:a:1", "p:b", "q:c:z", "p:zz:1"}) {
      std::string t = text;
      lookup_vix_alph(dict, t.data(), 1, 0, 1, nullptr);
    }
    const std::string path = dir.path("terms.alph");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write_vix_alph(dict, f), 1);
    std::fclose(f);
    release_vix_alph(dict, 0);
    const std::string file = dir.write("chain2.txt", "a:b\nb:c\n");
    std::unique_ptr<vix_concept_tree, tree_deleter> t(
        build_vix_concept_tree(file.c_str(), path.c_str()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(concept_of_term_vix_concept_tree(t.get(), 0), 1u);
    EXPECT_EQ(concept_of_term_vix_concept_tree(t.get(), 1), 0u);
    EXPECT_EQ(concept_of_term_vix_concept_tree(t.get(), 2), 3u);
    EXPECT_EQ(concept_of_term_vix_concept_tree(t.get(), 3), 0u);
    // The binary form reads back to the same tree and writes the same bytes.
    const std::string bytes = stream_bytes::written(
        [&](FILE* out) { EXPECT_EQ(write_vix_concept_tree(out, t.get()), 1); });
    ASSERT_FALSE(bytes.empty());
    FILE* in = stream_bytes::stream_of(bytes);
    ASSERT_NE(in, nullptr);
    std::unique_ptr<vix_concept_tree, tree_deleter> back(read_vix_concept_tree(in));
    fclose_file(in);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->next_id, t->next_id);
    EXPECT_EQ(back->term_map, t->term_map);
    EXPECT_EQ(back->name_ids, t->name_ids);
    EXPECT_EQ(back->path_ids, t->path_ids);
    EXPECT_EQ(back->names, t->names);
    EXPECT_EQ(back->paths, t->paths);
    EXPECT_EQ(back->children, t->children);
    EXPECT_EQ(back->parents, t->parents);
    EXPECT_EQ(stream_bytes::written([&](FILE* out) { write_vix_concept_tree(out, back.get()); }),
              bytes);
    const std::string saved = dir.write("tree.bin", bytes);
    std::unique_ptr<vix_concept_tree, tree_deleter> loaded(load_vix_concept_tree(saved.c_str()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(path_of_id_vix_concept_tree(loaded.get(), 3), "a/b/c");
    EXPECT_EQ(load_vix_concept_tree(dir.path("missing.bin").c_str()), nullptr);
    // Every cut of the form is refused.
    prefix_cuts::expect_all_refused(prefix_cuts::check(
        bytes, [](FILE* stream) { return read_vix_concept_tree(stream); },
        [](vix_concept_tree* x) { free_vix_concept_tree(x); }));
    // A concept given a second parent, or an id past the concepts, is
    // refused.
    vix_concept_tree* bad = new_vix_concept_tree();
    *bad = *t;
    bad->parents[3].push_back(1);
    bad->children[1].push_back(3);
    const std::string two =
        stream_bytes::written([&](FILE* out) { write_vix_concept_tree(out, bad); });
    bad->parents[3].pop_back();
    bad->children[1].pop_back();
    bad->term_map[0] = 7;
    const std::string far =
        stream_bytes::written([&](FILE* out) { write_vix_concept_tree(out, bad); });
    free_vix_concept_tree(bad);
    for (const std::string* b : {&two, &far}) {
      vizev_testing::recording_handler rec;
      FILE* g = stream_bytes::stream_of(*b);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(read_vix_concept_tree(g), nullptr);
      fclose_file(g);
      EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect concept tree file\n"));
    }
  }
}

}  // namespace

namespace {

// Concept counts of ranked searches against a count over the candidate
// documents' boolean terms: concepts colors > warm, cold; tag values
// "warm:red" and the like map to their middle name.
TEST(SearchConceptTree, CountsOfRankedSearches) {
  mvix_test::scratch dir;
  collection col;
  const std::vector<std::vector<std::string>> tags = {
      {"warm:red"}, {"warm:red", "cold:blue"}, {"cold:blue"}, {"warm:orange"}, {}, {"plain"}};
  for (size_t i = 0; i < tags.size(); ++i) {
    search_test::model_doc d;
    d.date = 20200101;
    d.fields = {{}, {{"body", i % 2 == 0 ? "even" : "odd"}}};
    d.kw = tags[i];
    col.docs.push_back(d);
  }
  search_test::build(col, dir, "colors");
  const std::string concepts = dir.write("concepts.txt", "colors:warm\ncolors:cold\n");
  // The term file: a dictionary of the index's ids whose boolean terms
  // read "field:value" ("tag:warm:red"), every other term a text of its
  // own.
  {
    vix_alph* terms = new_vix_alph();
    std::string text;
    for (uint32_t id = 0; id < col.index->nb_terms; ++id) {
      const char* stored = get_term_vix_alph(col.index->dict, id);
      if (stored == nullptr || parse_bterm_vix(text, stored) != 1)
        text = "term" + std::to_string(id);
      ASSERT_EQ(lookup_vix_alph(terms, text.data(), 1, 0, 1, nullptr), id);
    }
    FILE* f = std::fopen(dir.path("terms.alph").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(write_vix_alph(terms, f), 1);
    ASSERT_EQ(fclose_file(f), 0);
    release_vix_alph(terms, 0);
  }
  col.index->concepts = build_vix_concept_tree(concepts.c_str(), dir.path("terms.alph").c_str());
  ASSERT_NE(col.index->concepts, nullptr);
  const vix_concept_tree* tree = col.index->concepts;
  const uint32_t warm = id_of_name_vix_concept_tree(tree, "warm");
  std::string red;
  make_xybt_term_vix(red, "tag", "warm:red");
  const uint32_t red_id = lookup_vix_alph(col.index->dict, red.data(), 0, 0, 0, nullptr);
  ASSERT_NE(red_id, MV_NONE);
  ASSERT_EQ(concept_of_term_vix_concept_tree(tree, red_id), warm);

  struct count_case {
    const char* word;
    const char* concept_path;
    std::vector<size_t> documents;  // the candidates
  } cases[] = {{"body", "colors", {0, 1, 2, 3, 4, 5}},
               {"even", "colors", {0, 2, 4}},
               {"odd", "colors/warm", {1, 3, 5}}};
  for (const count_case& k : cases) {
    SCOPED_TRACE(k.word);
    // The reference: per tag value its documents among the candidates, and
    // per concept 1 + the values counted at or below it.
    std::map<std::string, uint32_t> values;
    for (size_t d : k.documents)
      for (const std::string& v : tags[d]) ++values[v];
    const bool whole = std::string(k.concept_path) == "colors";
    uint32_t n_warm = 0, n_cold = 0;
    for (const auto& [v, n] : values) {
      if (v.rfind("warm:", 0) == 0) n_warm += n;
      if (whole && v.rfind("cold:", 0) == 0) n_cold += n;
    }
    std::string expected = "ALERT=CONCEPT\n";
    if (whole && n_warm + n_cold > 0) expected += std::to_string(n_warm + n_cold) + ",colors\n";
    if (n_warm > 0) expected += std::to_string(n_warm) + ",colors/warm\n";
    if (n_cold > 0) expected += std::to_string(n_cold) + ",colors/cold\n";
    std::vector<std::pair<uint32_t, std::string>> counted;
    for (const auto& [v, n] : values)
      if (v.rfind("warm:", 0) == 0 || (whole && v.rfind("cold:", 0) == 0))
        counted.push_back({n, v});
    // Largest first; equal counts in term order (ids follow first use).
    std::stable_sort(counted.begin(), counted.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      std::string ta, tb;
      make_xybt_term_vix(ta, "tag", a.second.c_str());
      make_xybt_term_vix(tb, "tag", b.second.c_str());
      return lookup_vix_alph(col.index->dict, ta.data(), 0, 0, 0, nullptr) <
             lookup_vix_alph(col.index->dict, tb.data(), 0, 0, 0, nullptr);
    });
    if (counted.size() > 2) counted.resize(2);
    for (const auto& [n, v] : counted) expected += std::to_string(n) + ",tag:" + v + "\n";
    expected += "END_ALERT\n";

    search_request_test::harness h;
    const std::string line = std::string("FSEARCH CONCEPT_RETURN=\"") + k.concept_path +
                             "\" NB_CONCEPT_RETURN=2 FROM=0 TO=99 FROMDATE=0 TODATE=30000000 "
                             "SORT=0 BLNDISP=0 TYPE=\"body\" QUERY=\"" +
                             k.word + "\" ENDTYPE ENDRQ";
    ASSERT_EQ(h.read(line, col.index.get()), 1);
    EXPECT_EQ(h.q()->concept_return, id_of_path_vix_concept_tree(tree, k.concept_path));
    ASSERT_EQ(evaluate_query_vix(h.c->result, h.c->request, col.index.get(), h.c), 1);
    std::string answer;
    ASSERT_EQ(write_vix_answer(&answer, h.c->result, col.index.get(), h.c->request, nullptr, h.c),
              1);
    const size_t at = answer.find("ALERT=CONCEPT\n");
    ASSERT_NE(at, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(at, answer.find("END_ALERT\n", at) + 10 - at), expected);
  }
  // Without concepts on the index the option is read over: no alert.
  search_request_test::harness h;
  vix_concept_tree* kept = col.index->concepts;
  col.index->concepts = nullptr;
  ASSERT_EQ(h.read("FSEARCH CONCEPT_RETURN=\"colors\" NB_CONCEPT_RETURN=2 FROM=0 TO=99 "
                   "FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 TYPE=\"body\" QUERY=\"body\" "
                   "ENDTYPE ENDRQ",
                   col.index.get()),
            1);
  EXPECT_EQ(h.q()->concept_return, MV_NONE);
  ASSERT_EQ(evaluate_query_vix(h.c->result, h.c->request, col.index.get(), h.c), 1);
  std::string answer;
  write_vix_answer(&answer, h.c->result, col.index.get(), h.c->request, nullptr, h.c);
  EXPECT_EQ(answer.find("ALERT=CONCEPT"), std::string::npos);
  col.index->concepts = kept;
}

}  // namespace
