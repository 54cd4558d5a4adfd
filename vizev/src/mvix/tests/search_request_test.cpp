// Search requests read from request text: the options table, group weights,
// refusals, the marked-query splitter, index opening through the context's
// opener, and the search context's members.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/bounded_heap.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/marked_query.h"
#include "mvix/search/question_search.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvqa/qa_question.h"
#include "mvqa/question_lei.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using search_request_test::bsearch_line;
using search_request_test::harness;
using search_test::collection;

// Built on the first call and kept for the whole program: neither the directory nor the collection
// is freed, so every test that calls this shares one index and must leave it as found. The tests'
// counts rest on the three documents: alpha is in the first and third, beta in the first and
// second.
collection& small_collection() {
  static mvix_test::scratch* dir = new mvix_test::scratch;
  static collection* c = [] {
    auto* col = new collection;
    col->docs.resize(3);
    col->docs[0] = {20200101, {{{"alpha", "beta"}}, {{"gamma", "well-known"}}}, {"red"}};
    col->docs[1] = {20200102, {{}, {{"beta", "two", "words"}}}, {"blue"}};
    col->docs[2] = {20200103, {{{"alpha"}}, {{"zz"}}}, {}};
    search_test::build(*col, *dir, "small");
    return col;
  }();
  return *c;
}

// A ranked request with fixed range, dates and SORT=2. Both arguments are pasted in as they are,
// so a non-empty one must end in a space, or its last word runs into FROM or ENDRQ. Non-empty
// blocks replace the default alpha block and are not added to it.
std::string fsearch(const std::string& options, const std::string& blocks = "") {
  return "FSEARCH " + options + "FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 " +
         (blocks.empty() ? "TYPE=\"body\" QUERY=\"alpha\" ENDTYPE " : blocks) + "ENDRQ";
}

// An absolute tolerance, which suits the normalised weights compared here, as they lie between 0
// and 1.
bool near(float a, float b) { return std::fabs(a - b) < 1e-6f; }

// Everything a reading leaves in the query, as text (the term dump without
// its addresses).
std::string read_query_text(const vix_search_query* q, int read) {
  std::ostringstream o;
  // The comma follows each value, so an empty list prints "label=" and a list of one empty string
  // prints "label=,": the two stay distinct in the comparison.
  const auto list = [&](const char* label, const auto& values) {
    o << label << "=";
    for (const auto& v : values) o << v << ",";
    o << "\n";
  };
  o << "read=" << read << " type=" << q->type << " internal=" << q->internal << " from=" << q->from
    << " to=" << q->to << " sort=" << q->sort << " stfd=" << q->stfd << " blndisp=" << q->blndisp
    << " maxbln=" << q->maxbln << " lang=" << q->lang << " constrained=" << q->constrained
    << " sampling=" << q->time_sampling << " concept=" << q->concept_return << "/"
    << q->nb_concept_return << " nb_docs=" << q->global_nb_docs << "\n";
  o << "texts=" << q->query_text << "|" << q->request_text << "|" << q->index_prefix << "|"
    << q->session_key << "|" << q->clustering_field << "|" << q->dump_field << "|" << q->dump_term
    << "|" << q->queried_fields << "\n";
  list("blnrtn", q->blnrtn);
  list("blnsort", q->blnsort);
  list("blnfbal", q->blnfbal);
  list("or_terms", q->or_terms);
  list("weights", q->weights);
  list("groups", q->groups);
  list("rel", q->rel);
  list("field_weights", q->field_weights);
  list("global_ft", q->global_ft);
  list("ccd", q->ccd);
  // Read without a check: the query must have its filter even after a refusal, because refused
  // requests are printed here too.
  const doc_filter* f = q->filter;
  list("fields", f->fields);
  list("required", f->required_terms);
  list("constraints", f->constraint_terms);
  list("constraint_groups", f->groups);
  list("excluded", f->excluded_terms);
  // The integer constraints are shown only as set or not. Their address differs between two
  // contexts that read the same request.
  o << "filter=" << f->from_date << "-" << f->to_date << " " << f->group_count << " " << f->x << ","
    << f->y << "," << f->z << " " << f->has_x << f->has_y << f->has_z << " " << f->max_distance2
    << " " << f->distance_on << f->plane_distance << " " << (f->int_constraints != nullptr) << "\n";
  // The dump prints pointers, and two harnesses hold their terms at different addresses. Both the
  // hexadecimal and the "(nil)" form become "()", so that equal queries give equal text.
  std::string dump;
  dump_vix_search_query(q, nullptr, &dump, 0);
  o << std::regex_replace(dump, std::regex("\\(0x[0-9a-f]+\\)|\\(nil\\)"), "()");
  return o.str();
}

// Each row is read twice in separate contexts, once straight after the parse and once after the
// parse tree was asked for, and both queries must print the same. Rows expected to be refused must
// also leave the query in its reset state.
TEST(SearchRequest, OptionTable) {
  collection& col = small_collection();
  ASSERT_NE(col.index, nullptr);
  ASSERT_NE(search_request_test::grammars(), nullptr);
  // A null check leaves a row with two tests: the value that reading answers, and the agreement of
  // the two readings.
  struct row {
    const char* what;
    std::string text;
    int read;  // what reading answers
    std::function<void(const vix_search_query*)> check;
  };
  // The positions of the two fields in the index, used below as subscripts into field_weights.
  const uint32_t title = 0, body = 1;
  const std::vector<row> rows = {
      {"REL cosine and freshness", fsearch("REL=COSINE:1,FRESHNESS:1 "), 1,
       [](const vix_search_query* q) {
         // Weights are divided by their sum: 1 / (1 + 1) = 0.5 for each of the two named, while
         // the methods not named stay at exactly 0.
         EXPECT_TRUE(near(q->rel[VIX_REL_COSINE], 0.5f));
         EXPECT_TRUE(near(q->rel[VIX_REL_FRESHNESS], 0.5f));
         EXPECT_EQ(q->rel[VIX_REL_PROXIMITY] + q->rel[VIX_REL_POSITION] + q->rel[VIX_REL_DENSITY],
                   0.0f);
       }},
      {"REL proximity only before position", fsearch("REL=COSINE:1,POSITION:1,PROXIMITY:1 "), 1,
       [](const vix_search_query* q) {
         // PROXIMITY comes after POSITION here and is left out of the sum as well: the other two
         // get 1/2 each, where three counted weights would have given 1/3.
         EXPECT_TRUE(near(q->rel[VIX_REL_COSINE], 0.5f));
         EXPECT_TRUE(near(q->rel[VIX_REL_POSITION], 0.5f));
         EXPECT_EQ(q->rel[VIX_REL_PROXIMITY], 0.0f);
       }},
      {"REL summing to zero takes cosine 1", fsearch("REL=COSINE:0,DENSITY:0 "), 1,
       [](const vix_search_query* q) {
         // A sum of zero cannot be divided by, so the whole weight goes to cosine.
         EXPECT_EQ(q->rel[VIX_REL_COSINE], 1.0f);
         EXPECT_EQ(q->rel[VIX_REL_DENSITY], 0.0f);
       }},
      {"FIELD_WEIGHTS", fsearch("FIELD_WEIGHTS=\"title:3 body:1\" "), 1,
       [&](const vix_search_query* q) {
         EXPECT_EQ(q->has_field_weights, 1);
         // The subscripts below need this size. A failed ASSERT inside a lambda leaves only the
         // lambda, so the row's remaining comparisons still run.
         ASSERT_GT(q->field_weights.size(), body);
         EXPECT_TRUE(near(q->field_weights[title], 0.75f));
         EXPECT_TRUE(near(q->field_weights[body], 0.25f));
       }},
      {"FIELD_WEIGHTS with an unknown name", fsearch("FIELD_WEIGHTS=\"title:3 nosuch:1\" "), 1,
       [&](const vix_search_query* q) {
         // The unknown name gets no entry, so the list ends at title, yet its weight still counts
         // in the divisor: 3 / (3 + 1) = 0.75, not 1.
         ASSERT_EQ(q->field_weights.size(), title + 1);
         EXPECT_TRUE(near(q->field_weights[title], 0.75f));
       }},
      {"FIELD_WEIGHTS without a colon", fsearch("FIELD_WEIGHTS=\"title\" "), 0, nullptr},
      {"GLOBAL_FT", fsearch("GLOBAL_FT=\"12,0,7\" "), 1,
       [](const vix_search_query* q) {
         // A zero in the list is a value like the others and does not end it.
         EXPECT_EQ(q->global_ft_count, 3u);
         EXPECT_EQ(q->global_ft, (std::vector<uint32_t>{12, 0, 7}));
       }},
      {"GLOBAL_FT stops at a foreign character", fsearch("GLOBAL_FT=\"4,x,5\" "), 1,
       [](const vix_search_query* q) { EXPECT_EQ(q->global_ft, (std::vector<uint32_t>{4})); }},
      {"group weights",
       fsearch("",
               "TYPE=\"title\" QUERY=\"alpha beta\" WEIGHT=3 ENDTYPE TYPE=\"body\" "
               "QUERY=\"gamma\" WEIGHT=1 ENDTYPE "),
       1,
       [](const vix_search_query* q) {
         // The terms come out as gamma, alpha, beta. Weights are shared out between blocks, not
         // terms: gamma has 1 / (3 + 1) = 0.25, and alpha and beta each carry their block's full 3
         // / 4 = 0.75.
         ASSERT_EQ(q->or_count, 3u);
         EXPECT_EQ(q->groups, (std::vector<uint32_t>{1, 0, 0}));  // the nested block is read first
         EXPECT_TRUE(near(q->weights[0], 0.25f));
         EXPECT_TRUE(near(q->weights[1], 0.75f));
         EXPECT_TRUE(near(q->weights[2], 0.75f));
         EXPECT_EQ(q->queried_fields, std::string("11"));
       }},
      {"FROM above TO",
       "FSEARCH FROM=5 TO=4 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
       "TYPE=\"body\" QUERY=\"alpha\" ENDTYPE ENDRQ",
       0, nullptr},
      {"TIMESAMPLING then TIMESAMPLINGBYDAY",
       "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=3 BLNDISP=0 BTERM=\"t1\" "
       "QUERY={^alpha^} TIMESAMPLING TIMESAMPLINGBYDAY ENDRQ",
       1, [](const vix_search_query* q) { EXPECT_EQ(q->time_sampling, 1u); }},
      {"TIMESAMPLING alone",
       "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=3 BLNDISP=0 QUERY={^alpha^} "
       "TIMESAMPLING ENDRQ",
       1, [](const vix_search_query* q) { EXPECT_EQ(q->time_sampling, 2u); }},
      {"a marked query that does not split", fsearch("", "TYPE=\"body\" QUERY=\"^alpha\" ENDTYPE "),
       0, nullptr},
      {"a marked group is no term", fsearch("", "TYPE=\"body\" QUERY=\"&alpha&\" ENDTYPE "), 0,
       nullptr},
      {"words and a phrase", fsearch("", "TYPE=\"body\" QUERY=\"well-known ^two words^\" ENDTYPE "),
       1,
       [](const vix_search_query* q) {
         // The hyphen does not split a word and the marks hold a phrase together, so four words
         // make two terms. The query text keeps its marks.
         EXPECT_EQ(q->or_count, 2u);
         EXPECT_EQ(q->query_text, "well-known ^two words^");
       }},
      {"a distance without a location", bsearch_line("^alpha^", 3, 0, 9, "MAX_DIST_FROM_LOC=5 "), 0,
       nullptr},
      {"a distance with a location",
       bsearch_line("^alpha^", 3, 0, 9, "LOC_X=1 LOC_Y=2 MAX_DIST_FROM_LOC=5 "), 1,
       [](const vix_search_query* q) {
         // The distance is kept squared: 5 * 5 = 25.
         EXPECT_EQ(q->filter->max_distance2, 25.0f);
         EXPECT_EQ(q->filter->has_x, 1u);
       }},
      {"SORT 21 measures in the plane", bsearch_line("^alpha^", 21, 0, 9, "LOC_X=1 LOC_Y=2 "), 1,
       [](const vix_search_query* q) { EXPECT_EQ(q->filter->plane_distance, 1u); }},
      {"an unknown INTCONSTR field", bsearch_line("^alpha^", 3, 0, 9, "INTCONSTR={_rank:[1:2]} "),
       1, nullptr},
      {"an INTCONSTR that does not parse", bsearch_line("^alpha^", 3, 0, 9, "INTCONSTR={(AND} "), 0,
       nullptr},
      // Every other clause, for the two readings' comparison.
      {"boolean display, constraints and excluded terms",
       "FSEARCH CCD_DISP=2 CCD_LINE_WIDTH=30 CCD_PREV_WORDS=1 CCD_NEXT_WORDS=2 CCD_NB_SHOWN=4 "
       "CCD_MAX_LINES=5 CCD_MAX_LINES_PER_WORD=6 SESSION_KEY=\"k\" GLOBAL_NB_DOCS=7 LANG=en "
       "FROM=1 TO=8 FROMDATE=20200101 TODATE=20201231 SORT=6 STFD=date "
       "NORMBOOL=_col:red,_col:blue|_col:red BLNDISP=1 BLNRTN=\"col\",\"x\" BLNSORT=1,2 "
       "BLNFBAL=0.5,1.5 MAXBLN=3 NBTERM=\"beta\",\"gamma\" TYPE=\"body\",\"title\" "
       "QUERY=\"alpha ^two words^\" BTERM=\"alpha\",\"zz\" WEIGHT=2 ENDTYPE TYPE=\"title\" "
       "SQUERY={+alpha -beta \"two words\"} BTERM=\"beta\" ENDTYPE ENDRQ",
       1, nullptr},
      // The embedded expression between \( and \): unescaped, "^beta^)" is a
      // regular expression that does not compile.
      {"boolean constraints", fsearch("", "TYPE=\"body\" SQUERY={alpha \\(OR, ^beta^\\)} ENDTYPE "),
       1, nullptr},
      {"an unescaped expression", fsearch("", "TYPE=\"body\" SQUERY={alpha (OR, ^beta^)} ENDTYPE "),
       0, nullptr},
      {"a BLNCONSTR",
       "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 "
       "BLNCONSTR={_col=\"red\"} BLNDISP=0 TYPE=\"body\" QUERY=\"alpha\" ENDTYPE ENDRQ",
       1, nullptr},
      {"a boolean request with its terms and dump",
       "BSEARCH FIELD_WEIGHTS=\"body:1\" CLUSTERING_FIELD=\"c\" FROM=0 TO=9 FROMDATE=0 "
       "TODATE=30000000 SORT=3 NORMBOOL=_col:red BLNDISP=0 BTERM=\"alpha\",\"beta\" "
       "NBTERM=\"zz\" QUERY={(AND, ^alpha^, (OR, ^beta^, ^gamma^))} DUMP_FIELD=\"body\" "
       "DUMP_TERM=\"alpha\" ENDRQ",
       1, nullptr},
      {"an internal request",
       "_FSEARCH REL=COSINE:3,DENSITY:1 GLOBAL_FT=\"1,2\" FROM=0 TO=9 "
       "FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" QUERY=\"alpha beta\" ENDTYPE "
       "ENDRQ",
       1, nullptr},
      {"a LANG that names no language", fsearch("LANG=nolang "), 0, nullptr},
      {"a SORT that names no sort method", bsearch_line("^alpha^", 27, 0, 9), 0, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    vizev_testing::recording_handler rec;
    harness h;
    const int read = h.read(r.text, col.index.get());
    EXPECT_EQ(read, r.read) << r.text;
    // The guard needs both halves: calling an empty std::function throws. It tests the expected
    // answer, not the actual one, so a row that wrongly fails to read still runs its check and
    // shows what is missing.
    if (r.read == 1 && r.check) r.check(h.q());
    // The request read from the tree, as a caller who asks for the tree
    // first gets it, leaves the query as the reading from the parse's
    // own nodes does.
    harness t;
    ASSERT_EQ(
        parse_vix_protocol(t.c->parsed, r.text.c_str(),
                           search_request_test::grammars()->request_parser, t.c->request_context),
        1);
    // The tree has to be asked for between the parse and the reading, as that order is what sets
    // this context apart from the first.
    ASSERT_NE(tree_vix_protocol_parsed_obj(t.c->parsed), nullptr);
    const int from_tree = read_vix_request(t.c, search_request_test::grammars(), col.index.get());
    // Compared for refused rows too: both ways of reading must refuse alike and leave the same
    // state behind.
    EXPECT_EQ(read_query_text(t.q(), from_tree), read_query_text(h.q(), read));
    if (r.read == 0) {
      // Nothing of a refused request stays: the request is as a reset
      // leaves it.
      EXPECT_EQ(h.q()->type, VIX_QUERY_UNKNOWN);
      EXPECT_EQ(h.q()->or_count, 0u);
      EXPECT_TRUE(h.q()->terms->list.nodes.empty());
      // The reset value is 10, which no refused row asks for (their TO is 9 or 4), so a range left
      // over from the request would show.
      EXPECT_EQ(h.q()->to, 10u);
      EXPECT_TRUE(h.q()->filter->fields.empty());
    }
  }
}

// Reasons arrive by two routes: field weights and locations as warnings seen by the recording
// handler, and a QUERY or SORT that does not read as a line in the context's refused list.
TEST(SearchRequest, RefusalsSayWhy) {
  collection& col = small_collection();
  {
    vizev_testing::recording_handler rec;
    harness h;
    EXPECT_EQ(h.read(fsearch("FIELD_WEIGHTS=\"title\" "), col.index.get()), 0);
    EXPECT_TRUE(rec.saw(MV_WARNING, "wrong field weight format"));
  }
  {
    vizev_testing::recording_handler rec;
    harness h;
    EXPECT_EQ(h.read(bsearch_line("^alpha^", 3, 0, 9, "MAX_DIST_FROM_LOC=5 "), col.index.get()), 0);
    EXPECT_TRUE(rec.saw(MV_WARNING, "Missing location for geographical search"));
  }
  {
    // A boolean query that does not read says why.
    const struct {
      // The first query is balanced, so only its 300 levels of nesting can refuse it. The other
      // two lack closing parentheses. Where why is null, only the common start of the message is
      // compared.
      std::string query;
      const char* why;
    } rows[] = {
        {[] {
           std::string q = "^alpha^";
           for (int i = 0; i < 300; ++i) q = "(AND, " + q + ")";
           return q;
         }(),
         "query nested too deeply"},
        {"(AND, ^alpha^", nullptr},
        {std::string(300, '(') + "^alpha^", nullptr},
    };
    for (const auto& r : rows) {
      // A new context for each row, so the refused list can hold only this row's line.
      harness h;
      EXPECT_EQ(h.read(bsearch_line(r.query, 3), col.index.get()), 0) << r.query;
      ASSERT_EQ(h.c->refused.size(), 1u) << r.query;
      EXPECT_EQ(h.c->refused[0].rfind("request not run: its QUERY does not read", 0), 0u)
          << h.c->refused[0];
      // One line, of bounded length.
      EXPECT_EQ(h.c->refused[0].find('\n'), std::string::npos);
      // The nested query alone is 300 * 7 + 7 = 2107 characters, so a message that quoted it in
      // full would break this bound.
      EXPECT_LT(h.c->refused[0].size(), 200u);
      if (r.why != nullptr) {
        EXPECT_EQ(h.c->refused[0],
                  std::string("request not run: its QUERY does not read: ") + r.why);
      }
    }
  }
  {
    // Its answer would count the matches and list none.
    harness h;
    std::string ranked = fsearch("");
    // Relies on the SORT=2 written by fsearch. If that text changed, find would give npos and
    // replace would throw std::out_of_range.
    ranked.replace(ranked.find("SORT=2"), 6, "SORT=99");
    EXPECT_EQ(h.read(ranked, col.index.get()), 0);
    EXPECT_EQ(h.c->refused,
              std::vector<std::string>{"request not run: SORT=99 names no sort method"});
  }
}

// The rows show three types of term: 0 for a plain word, 1 for a ^phrase^, which loses its marks,
// and 2 for a group in &, | or !, which keeps them. A mark left open yields no terms at all, not
// the terms before it. A ^ inside a word joins its neighbours to the phrase: "ab^cd ef^gh" is the
// one term "abcd efgh".
TEST(SearchRequest, MarkedQuerySplitter) {
  struct row {
    const char* text;
    std::vector<std::string> terms;
    std::vector<int32_t> types;
  };
  const row rows[] = {
      {"well-known ^two words^", {"well-known", "two words"}, {0, 1}},
      {"&word |two words|&", {"&word |two words|&"}, {2}},
      {"^never closed", {}, {}},
      {"&open", {}, {}},
      {"a,b;c", {"a", "b", "c"}, {0, 0, 0}},
      {"ab^cd ef^gh x", {"abcd efgh", "x"}, {1, 0}},
      {"!not this! x", {"!not this!", "x"}, {2, 0}},
      {"|a !b| c", {"|a !b|", "c"}, {2, 0}},
      {"!a |b! c", {"!a |b!", "c"}, {2, 0}},
      {"&a ^b& c^d", {}, {}},
      {"", {}, {}},
      {"  ", {}, {}},
  };
  for (const row& r : rows) {
    // Both outputs start with an old value, so the rows that yield nothing also prove that the
    // splitter clears them.
    std::vector<std::string> terms{"stale"};
    std::vector<int32_t> types{9};
    EXPECT_EQ(split_marked_query(&terms, &types, r.text), r.terms.size()) << r.text;
    EXPECT_EQ(terms, r.terms) << r.text;
    EXPECT_EQ(types, r.types) << r.text;
  }
}

// What the opener was asked for, in order, and the index it may hand out. The index is borrowed:
// the log does not count as a holder of it.
struct opener_log {
  std::vector<std::string> asked;
  vix* give = nullptr;
};

// Answers only the prefix "served", and null means that nothing was opened. The prefix is logged
// before that choice, so refused ones are recorded as well. The count must go up before the index
// is returned, or the context's later release would drop a reference that belongs to the
// collection.
vix* test_opener(void* user, const char* prefix) {
  auto* log = static_cast<opener_log*>(user);
  log->asked.emplace_back(prefix);
  if (log->give == nullptr || std::string(prefix) != "served") return nullptr;
  ++log->give->refcount;  // the context drops this holder when the request ends
  return log->give;
}

TEST(SearchRequest, IndexPrefixGoesThroughTheOpener) {
  collection& col = small_collection();
  const std::string served = bsearch_line("^alpha^", 3, 0, 9, "INDEX_PREFIX=\"served\" ");
  const std::string other = bsearch_line("^alpha^", 3, 0, 9, "INDEX_PREFIX=\"/etc/other\" ");
  {
    // Without an opener nothing is opened: the request reads and finds
    // nothing.
    harness h;
    EXPECT_EQ(h.bsearch(other, nullptr), 1);
    EXPECT_EQ(h.c->result->total, 0u);
    EXPECT_EQ(h.c->result->document_count, 0u);
  }
  opener_log log;
  log.give = col.index.get();
  // Taken before any request is read, to show at the end that the opened index was given back
  // exactly once.
  const uint32_t refs = col.index->refcount;
  harness h;
  set_index_opener_vix_search_context(h.c, test_opener, &log);
  EXPECT_EQ(h.bsearch(other, nullptr), 1);
  EXPECT_EQ(h.c->result->total, 0u);
  EXPECT_EQ(h.c->current_index, nullptr);
  ASSERT_EQ(h.read(served, nullptr), 1);
  ASSERT_NE(h.c->current_index, nullptr);
  // Run directly and not through bsearch, which would pass on its own index argument, null here,
  // instead of the index the opener supplied.
  EXPECT_EQ(run_bsearch_one_vix(h.c->result, h.c->request, h.c->current_index, h.c), 1);
  // alpha is in the first and third documents.
  EXPECT_EQ(h.c->result->total, 2u);
  end_request_vix_search_context(h.c);
  EXPECT_EQ(h.c->current_index, nullptr);
  EXPECT_EQ(col.index->refcount, refs);
  // One entry for each request read with the opener set. The first harness had no opener and left
  // no entry, and running the served request did not ask again.
  EXPECT_EQ(log.asked, (std::vector<std::string>{"/etc/other", "served"}));
}

TEST(SearchContext, SlotsGrowAndNeverShrink) {
  harness h;
  std::vector<vix_result*>& two = vix_context_resize_slots(h.c, 2);
  ASSERT_EQ(two.size(), 2u);
  // A mark in an old slot: growing to three must give back every slot reset, the first two
  // included.
  two[0]->total = 5;
  std::vector<vix_result*>& three = vix_context_resize_slots(h.c, 3);
  ASSERT_EQ(three.size(), 3u);
  for (vix_result* r : three) {
    EXPECT_EQ(r->total, 0u);
    EXPECT_EQ(r->state, VIX_RESULT_RESET);
  }
  three[2]->total = 7;
  // A copy, because the call returns a reference: if it is to the same vector, comparing through
  // the old reference would compare the vector with itself. Asking for fewer slots must keep all
  // three objects and their contents, hence the 7 further down.
  const std::vector<vix_result*> before = three;
  std::vector<vix_result*>& again = vix_context_resize_slots(h.c, 2);
  EXPECT_EQ(again, before);
  EXPECT_EQ(again[2]->total, 7u);
}

// The steps depend on each other, as they all run on one context. More heaps than before bring
// empty ones with the new limit. A call for no more heaps than exist changes nothing, even with a
// larger capacity: after {7, 3}, the step {9, 3} still has limit 7.
TEST(SearchContext, DisplayHeapsGrowAndNeverShrink) {
  harness h;
  struct step {
    uint32_t capacity, n;
    size_t heaps;    // heaps after the call
    uint32_t limit;  // of every heap
    bool same;       // the heaps of the step before
  } steps[] = {
      {5, 0, 0, 0, true}, {5, 2, 2, 5, false}, {7, 3, 3, 7, false},
      {1, 2, 3, 7, true}, {9, 3, 3, 7, true},
  };
  std::vector<bounded_heap*> before;
  for (const step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.capacity << " x " << s.n);
    const std::vector<bounded_heap*>& heaps = vix_context_resize_heaps(h.c, s.capacity, s.n);
    ASSERT_EQ(heaps.size(), s.heaps);
    // The caller gets the context's own list, so a later call can change what this reference
    // shows.
    EXPECT_EQ(&heaps, &h.c->display_heaps);
    for (const bounded_heap* heap : heaps) {
      EXPECT_EQ(heap->limit, s.limit);
      if (!s.same) {
        EXPECT_EQ(heap->count, 0u);
      }
    }
    if (s.same) {
      // Compares pointers: the heaps must be the same objects, not equal new ones.
      EXPECT_EQ(heaps, before);
    }
    before = heaps;
  }
}

// Records of one, two and three 32-bit words, ordered by their first word
// then their last, against std::sort of the same records.
template <size_t N>
void check_record_sort(std::mt19937& rng, uint32_t count) {
  using record = std::array<uint32_t, N>;
  std::vector<record> records(count);
  // Words run from 0 to 6, so large counts are full of equal keys: 500 records share at most 7 * 7
  // = 49 pairs of first and last word.
  for (record& r : records)
    for (uint32_t& w : r) w = static_cast<uint32_t>(rng() % 7);
  const auto less = [](const record& a, const record& b) {
    return a[0] != b[0] ? a[0] < b[0] : a[N - 1] < b[N - 1];
  };
  std::vector<record> expected = records;
  std::sort(expected.begin(), expected.end(), less);
  // The size is in bytes: 4, 8 or 12. The comparator must state the same order as less above, but
  // as negative, zero or positive. With one word per record, the first and last word are the same,
  // and equal records reach the final 0.
  vix_sort_ints(records.data(), count, static_cast<uint32_t>(sizeof(record)),
                [](const void* x, const void* y) {
                  const auto& a = *static_cast<const record*>(x);
                  const auto& b = *static_cast<const record*>(y);
                  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
                  return a[N - 1] < b[N - 1] ? -1 : (a[N - 1] > b[N - 1] ? 1 : 0);
                });
  // Equal keys may come in any order: compare the keys, then the records
  // as multisets.
  ASSERT_EQ(records.size(), expected.size());
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(records[i][0], expected[i][0]) << N << " words, record " << i;
    EXPECT_EQ(records[i][N - 1], expected[i][N - 1]) << N << " words, record " << i;
  }
  // Sorting both sides by whole records removes the free order among equal keys. With three words
  // the middle one is in no key, so only this step would notice it lost or swapped between
  // records.
  std::sort(records.begin(), records.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(records, expected);
}

TEST(SearchContext, RecordSortAgreesWithStdSort) {
  std::mt19937 rng(7);
  // Covers the empty array, whose data pointer may be null, a single record and a pair before the
  // larger sizes. The generator is shared by reference, so each call sorts fresh values, and its
  // fixed seed repeats them on each run.
  for (uint32_t count : {0u, 1u, 2u, 17u, 500u}) {
    check_record_sort<1>(rng, count);
    check_record_sort<2>(rng, count);
    check_record_sort<3>(rng, count);
  }
}

TEST(SearchContext, QuestionAndSpellerMembersOnlyOnFirstUse) {
  collection& col = small_collection();
  // A context that ran nothing frees every member.
  free_vix_search_context(new_vix_search_context(), 0);
  // Nor does one whose only call was the fact-extraction setter.
  {
    vix_search_context* c = new_vix_search_context();
    vix_context_set_qa_fact_setting(c, 1);
    // The setter only stores its value and must not build the work area to hold it.
    EXPECT_EQ(c->qa_work, nullptr);
    free_vix_search_context(c, 0);
  }
  vizev_testing::recording_handler rec;
  harness h;
  vix_context_set_qa_fact_setting(h.c, 1);
  EXPECT_EQ(h.bsearch(bsearch_line("(OR, ^alpha^, ^zz^)", 3), col.index.get()), 1);
  EXPECT_EQ(h.bsearch(bsearch_line("^beta^", 2), col.index.get()), 1);
  // The two searches reported nothing to the handler, and the members checked next are still null:
  // plain boolean searches do not need them.
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(h.c->hit_table, nullptr);
  EXPECT_EQ(h.c->qa_work, nullptr);
  EXPECT_EQ(h.c->spelling, nullptr);
  EXPECT_EQ(h.c->speller_context, nullptr);
  // Reading a question request makes nothing of the question search yet.
  EXPECT_EQ(h.read("QASEARCH FROM_A=0 TO_A=5 FROM_D=0 TO_D=10 FIELDS=\"body\" QUERY={who is} ENDRQ",
                   col.index.get()),
            1);
  EXPECT_EQ(h.c->request->kind, VIX_REQUEST_QUESTION);
  EXPECT_EQ(h.c->qa_work, nullptr);
}

TEST(SearchContext, FactExtractionRecordOnFirstUse) {
  harness h;
  // The setting waits in the context until the record exists.
  vix_context_set_qa_fact_setting(h.c, 3);
  EXPECT_EQ(h.c->qa_fact_setting, 3);
  EXPECT_EQ(h.c->qa_work, nullptr);
  // Pairs a public getter with the member of the record it should expose. Both sides return const
  // void* so that three different pointer types fit in one table.
  struct getter {
    const char* name;
    std::function<const void*()> get;
    std::function<const void*(const question_lei*)> member;
  } getters[] = {
      {"result", [&] { return vix_context_qa_fact_result(h.c); },
       [](const question_lei* l) -> const void* { return l->result; }},
      {"context", [&] { return vix_context_qa_fact_context(h.c); },
       [](const question_lei* l) -> const void* { return l->context; }},
      {"options", [&] { return vix_context_qa_fact_options(h.c); },
       [](const question_lei* l) -> const void* { return l->options; }},
  };
  for (const getter& g : getters) {
    SCOPED_TRACE(g.name);
    const void* got = g.get();
    ASSERT_NE(got, nullptr);
    // Only the first getter finds the work area missing and creates it. The later rows must work
    // with the one already there.
    ASSERT_NE(h.c->qa_work, nullptr);
    const vix_qa_work* work = h.c->qa_work;
    const question_lei* lei = work->search->lei;
    EXPECT_EQ(got, g.member(lei));
    // Later calls give the same member of the same work area.
    EXPECT_EQ(g.get(), got);
    EXPECT_EQ(h.c->qa_work, work);
    // The 3 set before the record existed was handed over when it was created.
    EXPECT_EQ(lei->trace, 3);
  }
  // Once the record exists the setter reaches both.
  for (int32_t v : {0, 1, 0}) {
    // The value is now kept in two places, the context and the record, and they must agree after
    // each call. Going 0, 1, 0 shows that it can be switched off again as well as on.
    vix_context_set_qa_fact_setting(h.c, v);
    EXPECT_EQ(h.c->qa_fact_setting, v);
    EXPECT_EQ(h.c->qa_work->search->lei->trace, v);
  }
}

TEST(SearchRequest, DumpAndInternalMark) {
  collection& col = small_collection();
  harness h;
  ASSERT_EQ(h.read(bsearch_line("(AND, ^alpha^, ^beta^)", 3), col.index.get()), 1);
  std::string dump;
  dump_vix_search_query(h.q(), col.index.get(), &dump, 1);
  // A depth of 1 indents the first line by three spaces, and each nested level adds three more, as
  // the next check shows with six and nine.
  EXPECT_EQ(dump.rfind("   (VIX_SEARCH_QUERY)(", 0), 0u) << dump;
  EXPECT_NE(dump.find("\n      type = BSEARCH\n      root_vt =\n         (VTERM)("),
            std::string::npos)
      << dump;
  // Marked twice on purpose: the second call must not add another underscore, so the text starts
  // with "_BSEARCH " and not "__BSEARCH ".
  mark_internal_vix_search_query(h.q());
  mark_internal_vix_search_query(h.q());
  EXPECT_EQ(h.q()->request_text.rfind("_BSEARCH ", 0), 0u);
  EXPECT_EQ(h.q()->internal, 1);
  // An underscore that arrives with the text has the same effect as the mark, and the type is
  // still that of the plain request.
  ASSERT_EQ(h.read("_" + bsearch_line("^alpha^", 3), col.index.get()), 1);
  EXPECT_EQ(h.q()->internal, 1);
  EXPECT_EQ(h.q()->type, VIX_QUERY_BSEARCH);
}

}  // namespace

namespace {

// Request lines with random bytes changed, cut or repeated, and overlong
// lines: reading and running never crash, and a request that does not read
// keeps nothing.
TEST(SearchRequest, MangledAndOverlongLinesNeverCrash) {
  collection& col = small_collection();
  const std::vector<std::string> seeds = {
      bsearch_line("(AND, ^alpha^, (OR, ^beta^, \"ab*\"))", 2, 0, 9, "LOC_X=1 LOC_Y=1 "),
      bsearch_line("_tag=\"red\"", 6, 1, 5, "INTCONSTR={_rank:[1:]} ", "rank"),
      fsearch("REL=COSINE:1,PROXIMITY:2 FIELD_WEIGHTS=\"title:3 body:1\" GLOBAL_FT=\"1,2\" ",
              "TYPE=\"title\" QUERY=\"alpha ^beta gamma^\" WEIGHT=3 ENDTYPE TYPE=\"body\" "
              "SQUERY={+alpha -beta \\(OR, ^zz^\\)} ENDTYPE "),
  };
  std::mt19937 rng(search_test::test_seed(66112));
  // Mostly the marks, brackets and separators of the request language, so that changes hit its
  // structure. The "- 1" where a character is drawn leaves out the closing NUL, which would end
  // the text early, as it is parsed as a C string.
  const char alphabet[] = "^&|!\"{}()\\,=: _-aZ9";
  vizev_testing::recording_handler rec;
  // One context for all rounds, so anything a round leaves behind can disturb the next and be
  // noticed.
  harness h;
  for (int round = 0; round < 600; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    // One to four changes. The test for empty text matters because an erase can remove everything,
    // and the modulo by size would then divide by zero.
    for (uint32_t k = 0, n = 1 + rng() % 4; k < n && !text.empty(); ++k) {
      const size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = alphabet[rng() % (sizeof alphabet - 1)];
          break;
        case 1:
          text.erase(at, 1 + rng() % 8);
          break;
        default:
          text.insert(at, text.substr(at, rng() % 40));
          break;
      }
    }
    const int read = h.read(text, col.index.get());
    // Only 0 promises a reset query. At -1 the parse failed before the request was touched, so the
    // query may still be that of an earlier round and is not checked.
    if (read == 0) {
      EXPECT_EQ(h.q()->type, VIX_QUERY_UNKNOWN) << text;
      EXPECT_TRUE(h.q()->terms->list.nodes.empty()) << text;
      EXPECT_EQ(h.c->current_index, nullptr) << text;
    } else if (read == 1 && h.q()->type == VIX_QUERY_BSEARCH) {
      (void)run_bsearch_one_vix(h.c->result, h.c->request, col.index.get(), h.c);
      // TO is inclusive: with TO=9 at most ten documents may be listed.
      EXPECT_LE(h.c->result->document_count, h.q()->to + 1) << text;
    }
  }
  // Longer than the request language takes: refused before reading.
  std::string terms;
  while (terms.size() <= VIX_PROTOCOL_MAX_REQUEST) terms += "^alpha^, ";
  EXPECT_EQ(h.read(bsearch_line("(OR, " + terms + "^beta^)", 2), col.index.get()), -1);
  // Long but within bounds: thousands of terms read and run, with a TO far
  // beyond the documents.
  terms.resize(VIX_PROTOCOL_MAX_REQUEST / 2);
  // The cut to half the limit can fall inside a term. Going back to just after the last separator
  // leaves whole terms, ready for the closing ^beta^ to follow.
  terms.resize(terms.rfind(", ") + 2);
  ASSERT_EQ(
      h.bsearch(bsearch_line("(OR, " + terms + "^beta^)", 2, 0, 4000000000u), col.index.get()), 1);
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so a signed step on the way
  // would spoil it.
  EXPECT_EQ(h.q()->to, 4000000000u);  // kept as its 32-bit value
  // Repeated terms do not add matches: alpha gives the first and third documents and beta the
  // first and second, three in all. The documents listed are bounded by these matches and not by
  // the huge TO.
  EXPECT_EQ(h.c->result->total, 3u);
  EXPECT_EQ(h.c->result->document_count, 3u);
}

}  // namespace
