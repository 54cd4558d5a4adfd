// Boolean display of the ranked and boolean searches, and the concept
// tree.
#include <gtest/gtest.h>

#include <fstream>

#include "mvix/search/bool_display.h"
#include "mvix/search/concept_tree.h"
#include "mvix/search/ranked_search.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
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

std::vector<shown> display(collection& col, const std::vector<std::string>& prefixes,
                           std::vector<int32_t> methods, uint32_t maxbln, uint32_t total) {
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
  EXPECT_EQ(compute_blndisp_documents_vix(r, docs, q, col.index.get()), 1);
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
