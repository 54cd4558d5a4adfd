// The boolean query language: parse cases as canonical trees, and queries
// over random collections against brute-force evaluation of their text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/vterm_word.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vterm_bool.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using search_test::collection;

// Bundles the grammar, the parser state and the table a parsed tree is built in. Each parse resets
// the table first, so finish with one tree before parsing the next text. Don't copy it: the
// destructor frees the raw pointers.
struct parser {
  bsearch_query_grammar* grammar = build_bsearch_query_grammar();
  bsearch_query_expr_parser* state = new_bsearch_query_expr_parser();
  vterm_table* table = new_vterm_table();
  ~parser() {
    free_vterm_table(table, 0);
    free_bsearch_query_expr_parser(state);
    free_bsearch_query_grammar(grammar);
  }
  VTERM* parse(const std::string& text, const vix* index, const doc_filter* filter = nullptr) {
    reset_vterm_table(table);
    return parse_bsearch_expr(grammar, state, text.c_str(), table, filter, index);
  }
};

// Built on first use and never freed, so several tests share one index; treat it as read-only.
collection& fixed_collection() {
  static mvix_test::scratch* dir = new mvix_test::scratch;
  static collection* c = [] {
    auto* col = new collection;
    col->docs.resize(3);
    // Each document gives its date, then for each field lists of words, then its tag values. Field
    // 0 is the title, field 1 the body; tags are searched as field 2.
    col->docs[0] = {20200101, {{{"alpha", "beta"}}, {{"Gamma", "ab1", "ab2"}}}, {"red"}};
    col->docs[1] = {20200102, {{}, {{"beta", "{Exact}", "a*b"}}}, {"blue", "red"}};
    col->docs[2] = {20200103, {{{"abc"}}, {{"zz"}}}, {}};
    search_test::build(*col, *dir, "fixed");
    search_test::cut_queries_at_blanks(*col);
    return col;
  }();
  return *c;
}

// One parser serves all rows. The refused texts come last, and the filtered parses after them show
// that a refusal leaves the parser usable.
TEST(SearchBsearch, ParseCases) {
  collection& c = fixed_collection();
  ASSERT_NE(c.index, nullptr);
  parser p;
  ASSERT_NE(p.grammar, nullptr);
  struct row {
    const char* text;
    const char* want;  // null: refused
  };
  // In the wanted trees w() is a word, p() a phrase, NONE a word the dictionary lacks, and the
  // digits after @ are the allowed fields, with X for an unknown one. A tag value is spelled in
  // decimal character codes: red is 114, 101, 100.
  const row rows[] = {
      {"^alpha^", "w(alpha)"},
      {"\"alpha\"", "w(alpha)"},  // caret and quotes build the same node
      {"\"ALPHA\"", "w(alpha)"},
      {"\"alpha beta\"", "p(alpha beta)"},
      {"\"{Exact}\"", "w(NONE)"},  // a group keeps its case: not in the dictionary as such
      {"\"nothere\"", "w(NONE)"},
      {"_title:\"alpha\"", "w(alpha)@0"},
      {"_nofield:\"alpha\"", "w(alpha)@X"},
      {"(AND, ^alpha^, ^beta^)", "AND(w(alpha),w(beta))"},
      {"(OR,^alpha^,(NOT, ^beta^))", "OR(w(alpha),NOT(w(beta)))"},
      {"(NOT, (AND, ^a^, ^b^))", "NOT(AND(w(NONE),w(NONE)))"},
      {"(MIN_2, ^alpha^, ^beta^, ^zz^)", "MIN 2(w(alpha),w(beta),w(zz))"},
      {"(MINOC_1, ^alpha^)", "MINOC 1(w(alpha))"},
      {"(DIST_3, ^alpha^, ^beta^)", "DIST 3(w(alpha),w(beta))"},
      {"(NOTDIST_3, ^alpha^, ^beta^)", "NOTDIST 3(w(alpha),w(beta))"},
      {"(ORD, ^alpha^, ^beta^)", "ORD(w(alpha),w(beta))"},
      {"(ORDDIST_2, ^alpha^, ^beta^)", "ORDDIST 2(w(alpha),w(beta))"},
      {"(START_1, ^alpha^)", "START 1(w(alpha))"},
      {"(END_1, ^alpha^)", "END 1(w(alpha))"},
      {"(SENT, ^alpha^, ^beta^)", "SENT(w(alpha),w(beta))"},
      {"(NOTSENT, ^alpha^, ^beta^)", "NOTSENT(w(alpha),w(beta))"},
      {"(PAR, ^alpha^, ^beta^)", "PAR(w(alpha),w(beta))"},
      {"(NOTPAR, ^alpha^, ^beta^)", "NOTPAR(w(alpha),w(beta))"},
      {"(NOTIN, ^alpha^, ^beta^)", "NOTIN(w(alpha),w(beta))"},
      {"\"ab*\"", "OR(w(ab1),w(ab2),w(abc))"},  // ^ab.*$ over the dictionary
      {"\"abc*\"", "w(abc)"},                   // one match: a plain word
      {"\"q*\"", "w(NONE)"},                    // none: matches nothing
      {"\"^ab[12]$\"", "OR(w(ab1),w(ab2))"},    // a regular expression as written
      {"\"a\\*b\"", "w(a*b)"},                  // an escaped star is no wildcard
      {"_tag=\"red\"", "w(stbt-tag-x114x101x100)@2"},
      {"(DIST3, ^alpha^, ^beta^)", nullptr},  // the number needs its underscore
      {"(NOTIN, ^alpha^)", nullptr},
      {"(NOTIN, ^alpha^, ^beta^, ^zz^)", nullptr},
      {"(AND ^alpha^)", nullptr},
      {"(AND, ^alpha^", nullptr},
      {"alpha", nullptr},
      {"", nullptr},
      {"^alpha", nullptr},
  };
  for (const row& r : rows) {
    VTERM* root = p.parse(r.text, c.index.get());
    if (r.want == nullptr) {
      EXPECT_EQ(root, nullptr) << r.text;
      continue;
    }
    ASSERT_NE(root, nullptr) << r.text << ": " << error_message_ty_context(p.state->context);
    EXPECT_EQ(search_test::canon(root, c.index.get()), r.want) << r.text;
  }
  // A boolean term adds its field to those the query allows; a fielded term
  // allows only its own.
  doc_filter* f = new_doc_filter();
  // The filter allows the body, field 1. The tag term then shows @12, fields 1 and 2, while _title
  // shows @0 without the 1.
  add_field_doc_filter(f, 1);
  EXPECT_EQ(search_test::canon(p.parse("_tag=\"red\"", c.index.get(), f), c.index.get()),
            "w(stbt-tag-x114x101x100)@12");
  EXPECT_EQ(search_test::canon(p.parse("_title:\"alpha\"", c.index.get(), f), c.index.get()),
            "w(alpha)@0");
  free_doc_filter(f, 0);
}

// Without a bare star or a leading caret a term is only folded to lower case outside braces, and
// regex is 0. A bare star makes an anchored expression whose other special characters are escaped:
// a.b* becomes ^a\.b.*$. A leading caret marks an expression already, which gets no anchors or dot
// escapes added.
TEST(SearchBsearch, NormalizedTerms) {
  struct row {
    const char* in;
    const char* out;
    int regex;
  };
  const row rows[] = {
      {"AbC", "abc", 0},
      {"a\\{b\\}", "a\\{b\\}", 0},
      {"{AbC} D", "{AbC} d", 0},
      {"a\\^b\\\\", "a^b\\\\", 0},
      {"AB*", "^ab.*$", 1},
      {"a.b*", "^a\\.b.*$", 1},
      {"a\\*b*", "^a\\*b.*$", 1},
      {"^A\\^B", "^a^b", 1},
      {"ab\\", "ab", 0},
      // Wildcards and expressions meet the dictionary's terms, folded
      // beyond ASCII too.
      {"ÜBERSICH*", "^übersich.*$", 1},
      {"^Élé.*", "^élé.*", 1},
  };
  for (const row& r : rows) {
    std::string out;
    // Starts at a value that no row wants, so a call that leaves it unset fails.
    int regex = -1;
    normalize_bsearch_term(&out, r.in, &regex);
    EXPECT_EQ(out, r.out) << r.in;
    EXPECT_EQ(regex, r.regex) << r.in;
  }
}

TEST(SearchBsearch, LimitsRefuseWithAMessage) {
  collection& c = fixed_collection();
  parser p;
  // Nesting beyond the limit.
  std::string deep;
  // The two nestings lie on either side of the limit: five levels over must be refused, one NOT
  // fewer than the limit must parse.
  for (uint32_t i = 0; i < BSEARCH_MAX_DEPTH + 5; ++i) deep += "(NOT, ";
  deep += "^alpha^";
  for (uint32_t i = 0; i < BSEARCH_MAX_DEPTH + 5; ++i) deep += ")";
  EXPECT_EQ(p.parse(deep, c.index.get()), nullptr);
  EXPECT_STREQ(error_message_ty_context(p.state->context), "query nested too deeply");
  std::string ok;
  for (uint32_t i = 0; i < BSEARCH_MAX_DEPTH - 1; ++i) ok += "(NOT, ";
  ok += "^alpha^";
  for (uint32_t i = 0; i < BSEARCH_MAX_DEPTH - 1; ++i) ok += ")";
  EXPECT_NE(p.parse(ok, c.index.get()), nullptr);
  // A wildcard over more dictionary terms than the limit allows.
  mvix_test::scratch dir;
  collection big;
  big.docs.resize(1);
  big.docs[0].fields.resize(2);
  big.docs[0].fields[1].push_back({});
  // The <= makes one term more than the limit: t0 to t50 for a limit of 50.
  for (uint32_t i = 0; i <= BSEARCH_MAX_EXPANSIONS; ++i)
    big.docs[0].fields[1][0].push_back("t" + std::to_string(i));
  search_test::build(big, dir, "big");
  // A failed ASSERT in a called function ends only that function, so the test has to stop here
  // itself.
  if (HasFatalFailure()) return;
  EXPECT_EQ(p.parse("\"t*\"", big.index.get()), nullptr);
  // The message spells out the number, so this text must change along with BSEARCH_MAX_EXPANSIONS.
  EXPECT_STREQ(error_message_ty_context(p.state->context),
               "t* matches more than 50 index terms, the most one word may stand for");
  // Matches t1 and t10 to t19, 11 terms, and so stays below the limit.
  EXPECT_NE(p.parse("\"t1*\"", big.index.get()), nullptr);
}

TEST(SearchBsearch, SentencesNeedContextNumbers) {
  mvix_test::scratch dir;
  collection c;
  c.docs.resize(1);
  c.docs[0] = {20200101, {{}, {{"alpha", "beta"}}}, {}};
  // The "0" builds the index without sentence numbers. DIST needs only word positions and still
  // works; SENT has to fail with a message.
  search_test::build(c, dir, "noctx", "0");
  if (HasFatalFailure()) return;
  parser p;
  // The members are document, vdoc, one that stays 0 in these tests, sentence and position.
  vterm_position start{0, 0, 0, 0, 0}, out{};
  // With the second flag set the walk answers by vdoc; the first flag, used for MIN below, makes
  // it answer by document.
  vterm_flags f{{0, 1, 0, 0, 0}};
  VTERM* dist = p.parse("(DIST_1, ^alpha^, ^beta^)", c.index.get());
  ASSERT_NE(dist, nullptr);
  // A parsed tree can't be walked yet: every node in the table has to be prepared first.
  for (VTERM* n : p.table->list.nodes) prepare_vterm(n);
  EXPECT_EQ(next_position_vterm(&out, dist, &c.context, &start, &f), 0u);
  vizev_testing::recording_handler rec;
  VTERM* sent = p.parse("(SENT, ^alpha^, ^beta^)", c.index.get());
  ASSERT_NE(sent, nullptr);
  for (VTERM* n : p.table->list.nodes) prepare_vterm(n);
  // MV_NONE is also the answer when nothing matches; only context.failed tells an error from an
  // empty result.
  EXPECT_EQ(next_position_vterm(&out, sent, &c.context, &start, &f), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "you need to build the index with context level >=1"));
  EXPECT_EQ(c.context.failed, 1);
}

// ---- brute force over the collection's text ----

struct expr {
  // Otherwise a VTERM_BOOL_OPERATOR_ value, with the operands in kids.
  int32_t op = -1;  // -1: a leaf
  // 0 means the operator takes no number, and query_text then writes no suffix.
  int32_t number = 0;
  std::string text;                                         // the query text of a leaf
  std::function<bool(const search_test::model_occ&)> word;  // one-word leaf test
  // If not empty, it is tested instead of word, which then stays unset and must not be called.
  std::vector<std::string> phrase;                          // phrase leaf words
  // -1 allows every field.
  int field = -1;
  std::vector<expr> kids;
};

// The date range of the query's filter, applied to every leaf.
struct date_range {
  // Both ends are included, and the defaults let every date through.
  uint32_t from = 0, to = MV_NONE;
};
// Read by leaf_occ, so it must hold the same range as the parsed query's filter before any eval_
// function runs.
date_range g_dates;

// The positions (vdoc, sentence, position) of a leaf.
std::vector<vterm_position> leaf_occ(const collection& c, const expr& e) {
  // Vdocs are visited in rising order, and a phrase is reported at its first word.
  std::vector<vterm_position> out;
  for (uint32_t v = 0; v < c.vdocs.size(); ++v) {
    const auto& vd = c.vdocs[v];
    if (e.field >= 0 && vd.field != static_cast<uint32_t>(e.field)) continue;
    const uint32_t date = c.docs[vd.document].date;
    if (date < g_dates.from || date > g_dates.to) continue;
    for (const auto& o : vd.occ) {
      if (e.phrase.empty()) {
        if (e.word(o)) out.push_back({o.document, v, 0, o.sentence, o.position});
        continue;
      }
      // Word k must stand k positions after the first in the same vdoc: a phrase starting at 4
      // needs its second word at 5. Sentences are not compared.
      bool all = o.word == e.phrase[0];
      for (size_t k = 1; k < e.phrase.size() && all; ++k)
        all = std::any_of(vd.occ.begin(), vd.occ.end(), [&](const search_test::model_occ& x) {
          return x.position == o.position + k && x.word == e.phrase[k];
        });
      if (all) out.push_back({o.document, v, 0, o.sentence, o.position});
    }
  }
  return out;
}

std::set<uint32_t> docs_of(const std::vector<vterm_position>& occ) {
  std::set<uint32_t> d;
  for (const auto& o : occ) d.insert(o.document);
  return d;
}

// Documents matching a document-level expression.
std::set<uint32_t> eval_docs(const collection& c, const expr& e) {
  // Only leaves look at the text; operators combine the sets of their operands.
  if (e.op < 0) return docs_of(leaf_occ(c, e));
  std::vector<std::set<uint32_t>> k;
  for (const auto& x : e.kids) k.push_back(eval_docs(c, x));
  std::set<uint32_t> out;
  for (uint32_t d = 0; d < c.docs.size(); ++d) {
    uint32_t in = 0;
    for (const auto& s : k) in += s.count(d) ? 1 : 0;
    // If two of three operands hold a document, OR takes it and AND does not. The date range works
    // on leaves alone, so a document outside it matches no leaf and a NOT over a leaf includes it.
    const bool hit = e.op == VTERM_BOOL_OPERATOR_AND   ? in == k.size()
                     : e.op == VTERM_BOOL_OPERATOR_OR  ? in > 0
                     : e.op == VTERM_BOOL_OPERATOR_NOT ? in == 0
                                                       : in >= static_cast<uint32_t>(e.number);
    if (hit) out.insert(d);
  }
  return out;
}

// Documents where MIN n (n children present) or MINOC n (n pairs of a
// child and a vdoc holding it) holds over leaves.
std::set<uint32_t> eval_min(const collection& c, const expr& e) {
  std::set<uint32_t> out;
  std::vector<std::vector<vterm_position>> k;
  for (const auto& x : e.kids) k.push_back(leaf_occ(c, x));
  for (uint32_t d = 0; d < c.docs.size(); ++d) {
    uint32_t count = 0;
    for (const auto& occ : k) {
      // A set, so several occurrences in one vdoc count once.
      std::set<uint32_t> vdocs;
      for (const auto& o : occ)
        if (o.document == d) vdocs.insert(o.context);
      // With one child in vdocs 4 and 5 and another in 5 only, MIN counts 2 and MINOC counts 3.
      count += e.op == VTERM_BOOL_OPERATOR_MIN ? (vdocs.empty() ? 0 : 1)
                                               : static_cast<uint32_t>(vdocs.size());
    }
    if (count >= static_cast<uint32_t>(e.number)) out.insert(d);
  }
  return out;
}

// Vdocs where a positional operator over leaves holds.
std::set<uint32_t> eval_vdocs(const collection& c, const expr& e) {
  std::set<uint32_t> out;
  std::vector<std::vector<vterm_position>> k;
  for (const auto& x : e.kids) k.push_back(leaf_occ(c, x));
  for (uint32_t v = 0; v < c.vdocs.size(); ++v) {
    std::vector<std::vector<vterm_position>> in(k.size());
    bool any_empty = false;
    for (size_t i = 0; i < k.size(); ++i) {
      // Keeps the occurrences in this vdoc, one list for each child.
      for (const auto& o : k[i])
        if (o.context == v) in[i].push_back(o);
      any_empty |= in[i].empty();
    }
    // The loop below reads an element of each list, so none may be empty.
    if (any_empty) continue;
    bool hit = false;
    // Every choice of one occurrence per child.
    std::vector<size_t> idx(k.size(), 0);
    // Tries the combinations one by one until one fits; slow, but free of the index's own logic.
    for (;;) {
      uint32_t lo = MV_NONE, hi = 0;
      bool ordered = true, one_sentence = true;
      for (size_t i = 0; i < k.size(); ++i) {
        const auto& o = in[i][idx[i]];
        lo = std::min(lo, o.p4);
        hi = std::max(hi, o.p4);
        // Positions must rise strictly, so the same occurrence chosen for two equal words is not
        // in order.
        if (i > 0 && o.p4 <= in[i - 1][idx[i - 1]].p4) ordered = false;
        if (o.p3 != in[0][idx[0]].p3) one_sentence = false;
      }
      const uint32_t first = in[0][idx[0]].p4, last = in.back()[idx.back()].p4;
      switch (e.op) {
        case VTERM_BOOL_OPERATOR_DIST:
          // The span runs from the lowest to the highest position in any order: 9, 3 and 5 span 6,
          // too far for DIST_3.
          hit |= hi - lo <= static_cast<uint32_t>(e.number);
          break;
        case VTERM_BOOL_OPERATOR_ORD:
          hit |= ordered;
          break;
        case VTERM_BOOL_OPERATOR_ORDDIST:
          // Once the choice is ordered, first and last are also its lowest and highest positions.
          hit |= ordered && last - first <= static_cast<uint32_t>(e.number);
          break;
        case VTERM_BOOL_OPERATOR_SENT:
          hit |= one_sentence;
          break;
        // An operator without a case here never hits and gives an empty set.
        default:
          break;
      }
      // Counts up like an odometer: the first index moves, and one that reaches its end returns to
      // 0 and moves the next. Lists of 2 and 3 give (0,0), (1,0), (0,1) and so on, six choices;
      // when the last index wraps, i equals k.size() and all have been tried.
      size_t i = 0;
      while (i < k.size() && ++idx[i] == in[i].size()) idx[i++] = 0;
      if (i == k.size() || hit) break;
    }
    if (hit) out.insert(v);
  }
  return out;
}

// Writes the tree in the query language: DIST with number 2 over two words gives (DIST_2, ^w1^,
// "w3").
std::string query_text(const expr& e) {
  if (e.op < 0) return e.text;
  std::string s = std::string("(") + vterm_bool_operator_name(e.op);
  if (e.number) s += "_" + std::to_string(e.number);
  for (const auto& k : e.kids) s += ", " + query_text(k);
  return s + ")";
}

// Makes a leaf twice over, as query text for the parser and as a test on the words for the brute
// force. The two must mean the same, or the comparison fails without an error in the index.
expr random_leaf(std::mt19937& rng, const collection& c, uint32_t words) {
  expr e;
  // 5 has no branch of its own and falls to the boolean value at the end.
  const uint32_t kind = static_cast<uint32_t>(rng() % 8);
  const std::string w = "w" + std::to_string(rng() % words);
  if (kind == 0 || kind == 1) {  // a word, between carets or quotes
    e.text = kind ? "^" + w + "^" : "\"" + w + "\"";
    e.word = [w](const search_test::model_occ& o) { return o.word == w; };
  } else if (kind == 2) {  // a fielded word
    e.field = static_cast<int>(rng() % 2);
    e.text = std::string("_") + (e.field ? "body" : "title") + ":\"" + w + "\"";
    e.word = [w](const search_test::model_occ& o) { return o.word == w; };
  } else if (kind == 3) {  // a phrase taken from the text
    const auto& vd = c.vdocs[rng() % c.vdocs.size()];
    // Tag vdocs and those of a single word have no pair to offer, so a new leaf of any kind is
    // drawn.
    if (vd.field == 2 || vd.occ.size() < 2) return random_leaf(rng, c, words);
    const size_t at = rng() % (vd.occ.size() - 1);
    e.phrase = {vd.occ[at].word, vd.occ[at + 1].word};
    e.text = "\"" + e.phrase[0] + " " + e.phrase[1] + "\"";
  } else if (kind == 4) {  // a wildcard
    // w1* can match w1 and also w10 to w12, whereas w2* finds at most w2, since the caller uses 13
    // words at most.
    const std::string stem = "w" + std::to_string(1 + rng() % 2);
    e.text = "\"" + stem + "*\"";
    e.word = [stem](const search_test::model_occ& o) { return o.word.rfind(stem, 0) == 0; };
  } else if (kind == 6) {  // a regular expression over the dictionary
    // Exactly one more digit is needed: w10 fits, w1 alone does not. With the stem w2 nothing can
    // match, which covers the empty case.
    const std::string stem = "w" + std::to_string(1 + rng() % 2);
    e.text = "\"^" + stem + "[0-4]$\"";
    e.word = [stem](const search_test::model_occ& o) {
      return o.word.size() == stem.size() + 1 && o.word.rfind(stem, 0) == 0 &&
             o.word.back() >= '0' && o.word.back() <= '4';
    };
  } else if (kind == 7) {  // a word in braces: one dictionary term as it stands
    e.text = "\"{" + w + "}\"";
    e.word = [w](const search_test::model_occ& o) { return o.word == w; };
  } else {  // a boolean value
    static const char* const kValues[] = {"red", "green", "blue"};
    const std::string v = kValues[rng() % 3];
    e.text = "_tag=\"" + v + "\"";
    std::string t;
    // The test compares with the term made from name and value, not with the bare word red.
    make_stbt_term_vix(t, "tag", v.c_str());
    e.word = [t](const search_test::model_occ& o) { return o.word == t; };
    e.field = 2;
  }
  return e;
}

// Every level lowers depth, and at 0 only a leaf is possible, so the recursion ends; one time in
// three it stops sooner.
expr random_doc_expr(std::mt19937& rng, const collection& c, uint32_t words, int depth) {
  if (depth == 0 || rng() % 3 == 0) return random_leaf(rng, c, words);
  static const int32_t kOps[] = {VTERM_BOOL_OPERATOR_AND, VTERM_BOOL_OPERATOR_OR,
                                 VTERM_BOOL_OPERATOR_NOT};
  expr e;
  e.op = kOps[rng() % 3];
  // NOT gets a single operand. AND and OR get one to three, so an operator over just one is tried
  // too.
  const size_t n = e.op == VTERM_BOOL_OPERATOR_NOT ? 1 : 1 + rng() % 3;
  for (size_t i = 0; i < n; ++i) e.kids.push_back(random_doc_expr(rng, c, words, depth - 1));
  return e;
}

// Compares walks over the index with the brute force for random queries. All choices come from one
// generator, so the printed seed repeats a failure, but adding or removing a draw changes every
// query after it.
TEST(SearchBsearch, QueriesAgreeWithTheText) {
  const uint32_t seed = search_test::test_seed(65124);
  std::mt19937 rng(seed);
  parser p;
  ASSERT_NE(p.grammar, nullptr);
  for (int round = 0; round < 5; ++round) {
    mvix_test::scratch dir;
    collection c;
    const uint32_t words = 4 + static_cast<uint32_t>(rng() % 10);
    c.docs = search_test::random_docs(rng, 20 + static_cast<uint32_t>(rng() % 20), words);
    search_test::build(c, dir, "q" + std::to_string(round));
    if (HasFatalFailure()) return;
    for (int q = 0; q < 40; ++q) {
      const bool positional = rng() % 3 == 0;
      expr e;
      if (positional) {
        static const int32_t kOps[] = {VTERM_BOOL_OPERATOR_DIST,    VTERM_BOOL_OPERATOR_ORD,
                                       VTERM_BOOL_OPERATOR_ORDDIST, VTERM_BOOL_OPERATOR_SENT,
                                       VTERM_BOOL_OPERATOR_MIN,     VTERM_BOOL_OPERATOR_MINOC};
        e.op = kOps[rng() % 6];
        if (e.op == VTERM_BOOL_OPERATOR_DIST || e.op == VTERM_BOOL_OPERATOR_ORDDIST ||
            e.op == VTERM_BOOL_OPERATOR_MIN || e.op == VTERM_BOOL_OPERATOR_MINOC)
          e.number = static_cast<int32_t>(1 + rng() % 3);
        for (size_t i = 0, n = 2 + rng() % 2; i < n; ++i) {
          expr leaf = random_leaf(rng, c, words);
          // Wildcards and expressions can turn into an OR of several words, and tag values have a
          // field of their own. These leaves are drawn again, which leaves words and phrases as
          // operands.
          if (leaf.field == 2 || leaf.text.find('*') != std::string::npos ||
              leaf.text.rfind("\"^", 0) == 0) {
            // Cancels the loop's ++i. At 0 the unsigned index wraps around and the increment
            // brings it back to 0.
            --i;
            continue;
          }
          e.kids.push_back(leaf);
        }
      } else {
        e = random_doc_expr(rng, c, words, 3);
      }
      const std::string text = query_text(e);
      const std::string what =
          "seed " + std::to_string(seed) + " round " + std::to_string(round) + " query " + text;
      // A date range on the query's filter, copied into every leaf.
      doc_filter* filter = new_doc_filter();
      // Without this reset the range of the query before would carry over.
      g_dates = date_range{};
      if (rng() % 3 == 0) {
        g_dates.from = c.docs[rng() % c.docs.size()].date;
        g_dates.to = g_dates.from + static_cast<uint32_t>(rng() % 15);
      }
      filter->from_date = g_dates.from;
      filter->to_date = g_dates.to;
      VTERM* root = p.parse(text, c.index.get(), filter);
      free_doc_filter(filter, 0);
      const std::string dated =
          what + " dates " + std::to_string(g_dates.from) + ".." + std::to_string(g_dates.to);
      ASSERT_NE(root, nullptr) << dated << ": " << error_message_ty_context(p.state->context);
      for (VTERM* n : p.table->list.nodes) prepare_vterm(n);
      // Asked before positional, which is also true for these two: they are answered by document,
      // not by vdoc.
      if (e.op == VTERM_BOOL_OPERATOR_MIN || e.op == VTERM_BOOL_OPERATOR_MINOC) {
        std::vector<uint32_t> got;
        for (uint32_t d = 0; d < c.docs.size();) {
          // Goes on at the first vdoc of document d, so a document is reported once however many
          // of its vdocs match.
          vterm_position start{d, first_vdoc_vix_docs(c.index->docs, d), 0, 0, 0}, out{};
          vterm_flags f{{1, 0, 0, 0, 0}};
          if (next_position_vterm(&out, root, &c.context, &start, &f) == MV_NONE) break;
          got.push_back(out.document);
          d = out.document + 1;
        }
        const auto want = eval_min(c, e);
        EXPECT_EQ(got, std::vector<uint32_t>(want.begin(), want.end())) << dated;
      } else if (positional) {
        std::vector<uint32_t> got;
        for (uint32_t v = 0; v < c.vdocs.size();) {
          // Here the start moves on by one vdoc after each hit, and the returned number is the
          // vdoc itself.
          vterm_position start{c.vdocs[v].document, v, 0, 0, 0}, out{};
          vterm_flags f{{0, 1, 0, 0, 0}};
          const uint32_t m = next_position_vterm(&out, root, &c.context, &start, &f);
          if (m == MV_NONE) break;
          got.push_back(m);
          v = m + 1;
        }
        const auto want = eval_vdocs(c, e);
        EXPECT_EQ(got, std::vector<uint32_t>(want.begin(), want.end())) << dated;
      }
      {
        // Every query also walks documents, as the boolean search does: the
        // documents of the positional matches, or of the text's evaluation.
        std::set<uint32_t> want_docs;
        if (e.op == VTERM_BOOL_OPERATOR_MIN || e.op == VTERM_BOOL_OPERATOR_MINOC) {
          for (uint32_t d : eval_min(c, e)) want_docs.insert(d);
        } else if (positional) {
          for (uint32_t v : eval_vdocs(c, e)) want_docs.insert(c.vdocs[v].document);
        } else {
          for (uint32_t d : eval_docs(c, e)) want_docs.insert(d);
        }
        const std::vector<uint32_t> want(want_docs.begin(), want_docs.end());
        // The walk above has moved the nodes, so they are reset and prepared again before starting
        // from the front.
        for (VTERM* n : p.table->list.nodes) reset_vterm(n), prepare_vterm(n);
        std::vector<uint32_t> fwd, back;
        uint32_t d = 0;
        for (uint32_t v = next_match_vterm(&d, root, &c.context, 0); v != MV_NONE;) {
          fwd.push_back(d);
          // The last document has no successor whose first vdoc could be asked for.
          if (d + 1 >= c.docs.size()) break;
          // Skips the remaining vdocs of document d, or it would appear in the list twice.
          v = next_match_vterm(&d, root, &c.context, first_vdoc_vix_docs(c.index->docs, d + 1));
        }
        EXPECT_EQ(fwd, std::vector<uint32_t>(want.begin(), want.end())) << dated << " forward";
        for (VTERM* n : p.table->list.nodes) reset_vterm(n), prepare_vterm(n);
        // MV_NONE as the start means from the very end.
        for (uint32_t v = prev_match_vterm(&d, root, &c.context, MV_NONE); v != MV_NONE;) {
          back.push_back(d);
          // Nothing lies before document 0, and the - 1 below would wrap around.
          if (d == 0) break;
          v = prev_match_vterm(&d, root, &c.context, first_vdoc_vix_docs(c.index->docs, d) - 1);
        }
        // Found from last to first, while the wanted list rises.
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, std::vector<uint32_t>(want.begin(), want.end())) << dated << " backward";
      }
      // A walk that broke off with an error could pass for one with few matches; this tells them
      // apart.
      EXPECT_EQ(c.context.failed, 0) << dated;
      // Stops at the first query that disagrees, so the output is about that one alone.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
