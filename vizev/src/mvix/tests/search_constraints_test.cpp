// INTCONSTR and BLNCONSTR: parse cases, evaluation against a brute-force
// reading of random formulas, pool reuse and limits.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mvix/search/constraint_languages.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/search_context.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"

namespace {

// An index with only a document table (int fields "rank" and "year"), a
// field table and a dictionary holding the boolean values a, b, c, d of
// field kw.
struct int_index {
  vix* h = new_vix();
  std::vector<std::vector<uint32_t>> values;  // per document: rank, year
  explicit int_index(std::mt19937& rng, uint32_t docs = 12) {
    h->fields = new_vix_fields();
    add_int_field_vix(h->fields, "rank");
    add_int_field_vix(h->fields, "year");
    h->docs = new_vix_docs();
    for (uint32_t d = 0; d < docs; ++d)
      add_doc_vix_docs(h->docs, {0}, ("d" + std::to_string(d)).c_str(), "", 20200101, {});
    h->docs->nb_int_fields = 2;
    for (uint32_t d = 0; d < docs; ++d) {
      values.push_back({static_cast<uint32_t>(rng() % 10), static_cast<uint32_t>(rng() % 10)});
      h->docs->int_values.push_back(values.back()[0]);
      h->docs->int_values.push_back(values.back()[1]);
    }
    h->dict = new_vix_alph();
    for (const char* v : {"a", "b", "c", "d"}) {
      std::string t;
      make_xybt_term_vix(t, "kw", v);
      lookup_vix_alph(h->dict, t.data(), 1, 0, 1, nullptr);
    }
  }
  ~int_index() { free_vix(h, 0); }
  int_index(const int_index&) = delete;
};

struct int_parser {
  constraint_grammar* grammar = build_int_constraints_grammar();
  int_constraint_node_pool* pool = new_int_constraint_node_pool();
  int_constraints_expr_parser* state = new_int_constraints_expr_parser(pool);
  ~int_parser() {
    free_int_constraints_expr_parser(state);
    free_int_constraint_node_pool(pool);
    free_int_constraints_grammar(grammar);
  }
};

// A random formula as text, with its meaning as a function of the values.
using meaning = std::function<bool(const std::vector<uint32_t>&)>;
std::string random_int_expr(std::mt19937& rng, int depth, meaning* m) {
  if (depth == 0 || rng() % 3 == 0) {
    const uint32_t col = static_cast<uint32_t>(rng() % 3);  // 2: an unknown field
    const char* name = col == 0 ? "rank" : col == 1 ? "year" : "nothere";
    const uint32_t lo = static_cast<uint32_t>(rng() % 10),
                   hi = lo + static_cast<uint32_t>(rng() % 4);
    const std::string f = std::string("_") + name + ":";
    switch (rng() % 4) {
      case 0:
        *m = [=](const std::vector<uint32_t>& v) { return col < 2 && v[col] == lo; };
        return f + std::to_string(lo);
      case 1:
        *m = [=](const std::vector<uint32_t>& v) { return col < 2 && v[col] >= lo; };
        return f + "[" + std::to_string(lo) + ":]";
      case 2:
        *m = [=](const std::vector<uint32_t>& v) { return col < 2 && v[col] <= hi; };
        return f + "[:" + std::to_string(hi) + "]";
      default:
        *m = [=](const std::vector<uint32_t>& v) {
          return col < 2 && v[col] >= lo && v[col] <= hi;
        };
        return f + "[" + std::to_string(lo) + ":" + std::to_string(hi) + "]";
    }
  }
  const uint32_t op = static_cast<uint32_t>(rng() % 3);
  if (op == 2) {  // NOT takes a term only
    meaning k;
    const std::string t = random_int_expr(rng, 0, &k);
    *m = [k](const std::vector<uint32_t>& v) { return !k(v); };
    return "(NOT, " + t + ")";
  }
  std::vector<meaning> kids(1 + rng() % 3);
  std::string s = op == 0 ? "(AND" : "(OR";
  for (auto& k : kids) s += ", " + random_int_expr(rng, depth - 1, &k);
  *m = [kids, op](const std::vector<uint32_t>& v) {
    for (const auto& k : kids)
      if (k(v) != (op == 0)) return op != 0;
    return op == 0;
  };
  return s + ")";
}

// The request languages hold no constraint language until a request asks
// for one; threads that ask at once share one build (the request tests
// parse every constraint through it).
TEST(SearchConstraints, ConstraintLanguagesAreBuiltOnceAtTheirFirstUse) {
  vix_search_grammars* g = new_vix_search_grammars();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->int_constraints, nullptr);
  EXPECT_EQ(g->boolean_constraints, nullptr);
  std::vector<const constraint_grammar*> ints(4), booleans(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ints.size(); ++i)
    threads.emplace_back([&, i] {
      ints[i] = int_constraints_grammar(g);
      booleans[i] = boolean_constraints_grammar(g);
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(ints[0], nullptr);
  ASSERT_NE(booleans[0], nullptr);
  for (size_t i = 0; i < ints.size(); ++i) {
    EXPECT_EQ(ints[i], ints[0]);
    EXPECT_EQ(booleans[i], booleans[0]);
  }
  EXPECT_EQ(int_constraints_grammar(g), ints[0]);
  EXPECT_EQ(g->int_constraints, ints[0]);
  free_vix_search_grammars(g);
}

TEST(SearchConstraints, IntConstraintsAgreeWithTheirMeaning) {
  const uint32_t seed = search_test::test_seed(65123);
  std::mt19937 rng(seed);
  int_index ix(rng);
  int_parser p;
  ASSERT_NE(p.grammar, nullptr);
  for (int q = 0; q < 300; ++q) {
    meaning m;
    const std::string text = random_int_expr(rng, 3, &m);
    int_constraint_node* tree =
        parse_int_constraints_expr(p.grammar, p.state, text.c_str(), ix.h->fields);
    ASSERT_NE(tree, nullptr) << text << ": " << error_message_ty_context(p.state->context);
    int_constraint_node* copy = copy_int_constraint_tree(tree);
    for (uint32_t d = 0; d < ix.values.size(); ++d) {
      EXPECT_EQ(match_int_constraints(tree, d, ix.h), m(ix.values[d]) ? 1 : 0)
          << "seed " << seed << " " << text << " document " << d;
      EXPECT_EQ(match_int_constraints(copy, d, ix.h), match_int_constraints(tree, d, ix.h));
    }
    release_int_constraint_tree(nullptr, tree, 1);
    release_int_constraint_tree(p.pool, copy, 1);
    if (HasFailure()) return;
  }
}

TEST(SearchConstraints, IntConstraintParseCases) {
  std::mt19937 rng(1);
  int_index ix(rng);
  int_parser p;
  const char* const accepted[] = {"_rank:7",        "_rank:[7:]",
                                  "_rank:[:7]",     "_rank:[2:7]",
                                  "(AND, _rank:1)", "(OR, _rank:1, (AND, _year:2))",
                                  "(NOT, _rank:1)", "_ rank : 3"};
  for (const char* t : accepted) {
    int_constraint_node* tree = parse_int_constraints_expr(p.grammar, p.state, t, ix.h->fields);
    EXPECT_NE(tree, nullptr) << t;
    release_int_constraint_tree(nullptr, tree, 1);
  }
  const char* const refused[] = {"(NOT, (AND, _rank:1))",
                                 "(AND)",
                                 "(NOT, _rank:1, _year:1)",
                                 "_rank:[:]",
                                 "_rank:x",
                                 "rank:1",
                                 ""};
  for (const char* t : refused)
    EXPECT_EQ(parse_int_constraints_expr(p.grammar, p.state, t, ix.h->fields), nullptr) << t;
  // A valid, an invalid and a valid text in one context: the nodes the
  // failed parse took are back in the pool, which keeps its size, and the
  // third parse succeeds.
  const char* invalid = "(AND, _rank:1, _year:2, (NOT, _x:1)";
  int_constraint_node* a =
      parse_int_constraints_expr(p.grammar, p.state, "(AND, _rank:1, _year:2)", ix.h->fields);
  ASSERT_NE(a, nullptr);
  // Once: the pool grows to what the failing text needs beside a.
  parse_int_constraints_expr(p.grammar, p.state, invalid, ix.h->fields);
  const size_t before = p.pool->free_nodes.size();
  EXPECT_EQ(parse_int_constraints_expr(p.grammar, p.state, invalid, ix.h->fields), nullptr);
  EXPECT_EQ(p.pool->free_nodes.size(), before);
  int_constraint_node* b =
      parse_int_constraints_expr(p.grammar, p.state, "_rank:[1:]", ix.h->fields);
  EXPECT_NE(b, nullptr);
  release_int_constraint_tree(nullptr, a, 1);
  release_int_constraint_tree(nullptr, b, 1);
  // Nesting beyond the limit.
  std::string deep;
  for (uint32_t i = 0; i < CONSTRAINT_MAX_DEPTH + 3; ++i) deep += "(AND, ";
  deep += "_rank:1";
  for (uint32_t i = 0; i < CONSTRAINT_MAX_DEPTH + 3; ++i) deep += ")";
  EXPECT_EQ(parse_int_constraints_expr(p.grammar, p.state, deep.c_str(), ix.h->fields), nullptr);
  EXPECT_STREQ(error_message_ty_context(p.state->context), "constraint nested too deeply");
  // The filter evaluates its tree and copies it with itself.
  doc_filter* f = new_doc_filter();
  set_int_constraints_doc_filter(
      f, parse_int_constraints_expr(p.grammar, p.state, "_rank:[5:]", ix.h->fields));
  doc_filter* g = new_doc_filter();
  copy_doc_filter(g, f);
  free_doc_filter(f, 0);
  int stop = 0;
  for (uint32_t d = 0; d < ix.values.size(); ++d)
    EXPECT_EQ(accept_vdoc_doc_filter(&stop, 0, g, first_vdoc_vix_docs(ix.h->docs, d), 0, ix.h),
              ix.values[d][0] >= 5 ? 1 : 0);
  free_doc_filter(g, 0);
}

TEST(SearchConstraints, DistancesInThePlaneAndOnTheSphere) {
  std::mt19937 rng(1);
  int_index ix(rng, 3);
  vix_docs* t = ix.h->docs;
  t->has_x = t->has_y = 1;
  t->x = {1.5f, 3.0f, 0.01f};  // latitude (or plane x) per document
  t->y = {0.0f, 0.0f, 0.0f};
  doc_filter* f = new_doc_filter();
  f->distance_on = 1;
  f->has_x = f->has_y = 1;
  f->max_distance2 = 2.0f * 2.0f;  // MAX_DIST_FROM_LOC 2
  struct row {
    uint32_t plane;
    std::vector<int> want;  // per document
  };
  // In the plane the numbers are units: 1.5 passes, 3 does not. On the
  // sphere they are degrees and the limit is miles: only 0.01 degrees
  // (about 0.7 miles) passes.
  const row rows[] = {{1, {1, 0, 1}}, {0, {0, 0, 1}}};
  for (const row& r : rows) {
    f->plane_distance = r.plane;
    int stop = 0;
    for (uint32_t d = 0; d < 3; ++d)
      EXPECT_EQ(accept_vdoc_doc_filter(&stop, 0, f, first_vdoc_vix_docs(t, d), 0, ix.h), r.want[d])
          << "plane " << r.plane << " document " << d;
  }
  free_doc_filter(f, 0);
}

TEST(SearchConstraints, BooleanConstraintCases) {
  std::mt19937 rng(1);
  int_index ix(rng);
  constraint_grammar* grammar = build_boolean_constraints_grammar();
  ASSERT_NE(grammar, nullptr);
  boolean_constraints_expr_parser* state = new_boolean_constraints_expr_parser();
  auto id = [&](const char* v) {
    std::string t;
    make_xybt_term_vix(t, "kw", v);
    return lookup_vix_alph(ix.h->dict, t.data(), 0, 0, 0, nullptr);
  };
  // Canonical text of the compiled filter: "id:group ... / excluded ids",
  // with the values' letters in place of their ids.
  auto name = [&](uint32_t t) {
    for (const char* v : {"a", "b", "c", "d"})
      if (id(v) == t) return std::string(v);
    return std::string(t == MV_NONE ? "?" : "#");
  };
  auto dump = [&](const doc_filter* f) {
    std::string s;
    for (size_t i = 0; i < f->constraint_terms.size(); ++i)
      s += name(f->constraint_terms[i]) + ":" + std::to_string(f->groups[i]) + " ";
    s += "G" + std::to_string(f->group_count) + " /";
    for (uint32_t t : f->excluded_terms) s += " " + name(t);
    return s;
  };
  struct row {
    const char* text;
    const char* want;  // null: refused
  };
  // Ids are sorted, so the order of the dump follows the dictionary (a..d).
  const row rows[] = {
      {"_kw:^a^", "a:0 G1 /"},
      {"_kw=\"a\"", "a:0 G1 /"},  // carets or quotes, colon or equals: the same
      {"(NOT, _kw=\"b\")", "G0 / b"},
      {"(OR, _kw=\"a\", _kw:^c^)", "a:0 c:0 G1 /"},
      {"(AND, _kw=\"a\", (OR, _kw=\"b\", _kw=\"c\"), (NOT, _kw=\"d\"))", "a:0 b:1 c:1 G2 / d"},
      {"(AND, _kw=\"zz\")", "?:0 G1 /"},  // an unknown value alone: nothing passes
      {"(OR, _kw=\"a\", (AND, _kw=\"b\"))", nullptr},
      {"(AND, (AND, _kw=\"a\"))", nullptr},
      {"(NOT, (OR, _kw=\"a\"))", nullptr},
      {"_kw:^a{b}^", nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) {
    doc_filter* f = new_doc_filter();
    const int ok = parse_boolean_constraints_expr(grammar, state, r.text, f, ix.h);
    if (r.want == nullptr) {
      EXPECT_EQ(ok, 0) << r.text;
      EXPECT_EQ(dump(f), "G0 /") << r.text;
    } else {
      EXPECT_EQ(ok, 1) << r.text;
      EXPECT_EQ(dump(f), r.want) << r.text;
    }
    free_doc_filter(f, 0);
  }
  free_boolean_constraints_expr_parser(state);
  free_boolean_constraints_grammar(grammar);
}

}  // namespace
