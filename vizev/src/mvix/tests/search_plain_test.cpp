// The plain query language: the alternatives each text builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/constraint_languages.h"
#include "mvix/search/plain_query.h"
#include "mvix/tests/search_fixture.h"
#include "mvltk/ty.h"

namespace {

// Parses each query text against a one-document index and compares the alternatives it builds,
// rendered by canon and joined into one string, with the expected text. One grammar, parser state
// and term table serve every row, so the table is reset before each parse. Refused texts take a
// separate path that checks for an empty result and a message. The end of the test reuses the
// reset table to check AND nodes created directly.
TEST(SearchPlain, AlternativesOfEachText) {
  mvix_test::scratch dir;
  search_test::collection c;
  c.docs.resize(1);
  c.docs[0] = {20200101,
               {{}, {{"alpha", "beta", "gamma", "ab1", "ab2", "abc", "well-known", "-alpha"}}},
               {}};
  search_test::build(c, dir, "plain");
  // A fatal assertion inside a helper returns only from that helper, so the test has to check for
  // it here before going on with a half-built collection.
  if (HasFatalFailure()) return;
  search_test::cut_queries_at_blanks(c);
  if (HasFatalFailure()) return;
  constraint_grammar* grammar = build_plain_query_grammar();
  ASSERT_NE(grammar, nullptr);
  plain_query_parser* state = new_plain_query_parser();
  bsearch_query_grammar* bgrammar = build_bsearch_query_grammar();
  bsearch_query_expr_parser* bstate = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  struct row {
    const char* text;
    const char* want;  // alternatives joined by " | "; null: refused
    // A flag rather than a tally: the row with two embedded expressions still expects 1. Refused
    // rows do not compare it.
    int expressions;
  };
  // Optional parts each become an alternative, and required or excluded parts are joined to each
  // of them: in "alpha beta +gamma", gamma is ANDed once with alpha and once with beta. Embedded
  // expressions come after plain words, whatever their place in the text. An empty want differs
  // from null: "-gamma -beta" parses but yields no alternatives.
  const row rows[] = {
      {"alpha beta gamma", "w(alpha) | w(beta) | w(gamma)", 0},
      {"alpha beta +gamma", "AND(w(alpha),w(gamma)) | AND(w(beta),w(gamma))", 0},
      {"+gamma", "w(gamma)", 0},
      {"-gamma -beta", "", 0},
      {"alpha -beta", "AND(w(alpha),NOT(w(beta)))", 0},
      {"+alpha +beta", "AND(w(alpha),w(beta))", 0},
      {"+alpha -beta", "AND(w(alpha),NOT(w(beta)))", 0},
      {"\"alpha beta\" gamma", "p(alpha beta) | w(gamma)", 0},
      {"well-known", "w(well-known)", 0},  // a minus inside a word is part of it
      {"\\-alpha", "w(-alpha)", 0},        // escaped: a word that starts with a minus
      {"ab*", "w(ab1) | w(ab2) | w(abc)", 0},
      {"\\(OR, ^alpha^, ^beta^\\) gamma", "w(gamma) | OR(w(alpha),w(beta))", 1},
      {"+\\(AND, ^alpha^, ^beta^\\)", "AND(w(alpha),w(beta))", 1},
      {"+\\(AND, ^alpha^\\) -\\(OR, ^beta^\\)", "AND(AND(w(alpha)),NOT(OR(w(beta))))", 1},
      {"alpha \\(AND, ^alpha^\\)", "w(alpha) | AND(w(alpha))", 1},
      {"alpha \\(AND ^alpha^\\)", nullptr, 0},  // an embedded text that does not parse
      {"\"alpha", nullptr, 0},
      {"+", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const row& r : rows) {
    reset_vterm_table(table);
    std::vector<plain_query_alternative> out;
    int expressions = 0;
    const int ok = parse_plain_query(grammar, state, r.text, table, nullptr, 2.0, c.index.get(),
                                     bgrammar, bstate, &out, &expressions);
    if (r.want == nullptr) {
      EXPECT_EQ(ok, 0) << r.text;
      EXPECT_TRUE(out.empty()) << r.text;
      EXPECT_FALSE(state->message.empty()) << r.text;
      continue;
    }
    ASSERT_EQ(ok, 1) << r.text << ": " << state->message;
    std::string got;
    // With no alternatives the loop leaves got empty, which is what a want of "" matches.
    for (const auto& a : out) {
      got += (got.empty() ? "" : " | ") + search_test::canon(a.tree, c.index.get());
      // The 2.0 handed to the parser must reach every alternative unchanged, including each word
      // that ab* expands to.
      EXPECT_EQ(a.weight, 2.0);
      EXPECT_EQ(a.group, 0u);
    }
    EXPECT_EQ(got, r.want) << r.text;
    EXPECT_EQ(expressions, r.expressions) << r.text;
  }
  // An AND node of its own: numbered by the table's count, appended, empty.
  reset_vterm_table(table);
  VTERM* first = new_and_vterm(table);
  VTERM* second = new_and_vterm(table);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, 0u);
  EXPECT_EQ(second->id, 1u);
  EXPECT_EQ(get_vterm_table(table, 1), second);
  EXPECT_EQ(search_test::canon(second, c.index.get()), "AND()");
  free_vterm_table(table, 0);
  free_bsearch_query_expr_parser(bstate);
  free_bsearch_query_grammar(bgrammar);
  free_plain_query_parser(state);
  free_plain_query_grammar(grammar);
}

}  // namespace
