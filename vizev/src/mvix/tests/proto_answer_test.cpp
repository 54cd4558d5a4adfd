// Answer texts written from results and read back; the bounds of the answer
// reader; the client's request lines and its answer record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

// Owns one request for the length of a test, so an ASSERT that returns early still frees it. A
// copy would share r and free it twice, so holders stay plain locals.
struct request_holder {
  vix_request* r = new_vix_request();
  ~request_holder() { free_vix_request(r, 0); }
};
struct result_holder {
  vix_result* r = new_vix_result();
  ~result_holder() { free_vix_result(r, 0); }
};

// One expected document. Its members end up in parallel columns of the result: bln in displays,
// ccd in concordances, info in infos. The member order matters, because docs_n fills the struct by
// position.
struct doc {
  std::string url;
  float rel;
  uint32_t count, date;
  std::string bln, ccd, info;
};

// Turns rows into the result's columns, which have to be sized before they are indexed. The total
// is passed separately from the rows, so a test can claim 57 hits while holding 3 documents.
void fill(vix_result* r, uint32_t total, const std::vector<doc>& docs) {
  reset_vix_result(r);
  resize_columns_vix_result(r, static_cast<uint32_t>(docs.size()));
  for (size_t k = 0; k < docs.size(); ++k) {
    r->urls[k] = docs[k].url;
    r->relevances[k] = docs[k].rel;
    r->counts[k] = docs[k].count;
    r->dates[k] = docs[k].date;
    r->displays[k] = docs[k].bln;
    r->concordances[k] = docs[k].ccd;
    r->infos[k] = docs[k].info;
  }
  r->document_count = static_cast<uint32_t>(docs.size());
  r->total = total;
  r->state = VIX_RESULT_FILLED;
}

// Writes with no index, protocol or context, so the text depends on result and request alone. The
// check is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
std::string write(vix_result* result, vix_request* request) {
  std::string answer;
  EXPECT_EQ(write_vix_answer(&answer, result, nullptr, request, nullptr, nullptr), 1);
  return answer;
}

// Builds n predictable rows: row 1 is u1 with relevance 1.5, count 2 and date 20200101. Odd rows
// get a two-line concordance and even rows a one-line one, so two rows are enough to meet both
// written forms.
std::vector<doc> docs_n(uint32_t n) {
  std::vector<doc> d;
  for (uint32_t k = 0; k < n; ++k)
    d.push_back({"u" + std::to_string(k), 1.5f * static_cast<float>(k), k + 1, 20200100 + k,
                 "tag:red;tag:blue", k % 2 ? "a\nb" : "ab", ""});
  return d;
}

uint32_t count_of(const std::string& text, const std::string& what) {
  uint32_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The protocol object over compiled languages has the request protocol's
// slots and frees the languages with itself.
TEST(ProtoAnswer, ProtocolObjectOverItsLanguages) {
  EXPECT_EQ(new_vix_protocol(nullptr), nullptr);
  vix_protocol* made = new_vix_request_protocol();
  vix_protocol* p = new_vix_protocol(new_vix_search_grammars());
  ASSERT_NE(made, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->data, nullptr);
  // The slots are function pointers, so equality means both ways of building the object install
  // the very same functions; a slot set in only one of them fails here.
  EXPECT_EQ(p->free, made->free);
  EXPECT_EQ(p->read_request_file, made->read_request_file);
  EXPECT_EQ(p->read_request_buffer, made->read_request_buffer);
  EXPECT_EQ(p->read_request_socket, made->read_request_socket);
  EXPECT_EQ(p->read_answer, made->read_answer);
  EXPECT_EQ(p->write_answer, made->write_answer);
  EXPECT_EQ(p->getdoc_allowed, 0);
  free_vix_protocol(p, 0);
  free_vix_protocol(made, 0);
}

TEST(ProtoAnswer, DocumentAnswerForms) {
  request_holder rq;
  result_holder rs;
  vix_search_query* q = rq.r->query;
  // FROM=0 TO=9 over 3 documents: 3 listed, the full total kept.
  fill(rs.r, 57, docs_n(3));
  q->from = 0;
  q->to = 9;
  std::string a = write(rs.r, rq.r);
  // Calling rfind with position 0 can only match at the very start, which makes this a "begins
  // with" test. The same idiom recurs below.
  EXPECT_EQ(a.rfind("NB_DOC=57\n", 0), 0u);
  EXPECT_EQ(count_of(a, "url="), 3u);
  EXPECT_EQ(a.substr(a.size() - 3), "OK\n");
  // One-line concordance after "ccd=", several lines after a bare line feed.
  EXPECT_NE(a.find("bln=tag:red;tag:blue\nccd=ab\n"), std::string::npos);
  EXPECT_NE(a.find("bln=tag:red;tag:blue\na\nb\n"), std::string::npos);
  EXPECT_NE(a.find("url=u0\nrel=0.000000\ncnt=1\ndate=20200100\n"), std::string::npos);

  // FROM=10 TO=19: the ordinary verb starts at rank 10, "_FSEARCH" at 0.
  fill(rs.r, 30, docs_n(20));
  // Both bounds are inclusive, so 10 to 19 lists 19 - 10 + 1 = 10 of the twenty rows.
  q->from = 10;
  q->to = 19;
  a = write(rs.r, rq.r);
  EXPECT_EQ(count_of(a, "url="), 10u);
  // Equal positions mean the first document listed is u10. Two failed searches would also compare
  // equal, as npos, so this check relies on the count before it.
  EXPECT_EQ(a.find("url=u10\n"), a.find("url="));
  // An internal request keeps the ranks before FROM, because whoever merges several parts can only
  // tell which documents fall before FROM once the lists are joined. Ranks 0 to 19 give twenty
  // rows.
  q->internal = 1;
  a = write(rs.r, rq.r);
  EXPECT_EQ(count_of(a, "url="), 20u);
  EXPECT_EQ(a.find("url=u0\n"), a.find("url="));
}

TEST(ProtoAnswer, ShortFormsAndAlerts) {
  request_holder rq;
  result_holder rs;
  vix_search_query* q = rq.r->query;
  // The result's own fields choose the short form; the request is untouched here. A ping answer
  // carries neither NB_DOC nor the closing OK.
  rs.r->ping_version = 1;
  EXPECT_EQ(write(rs.r, rq.r), "ping_version=1\n");

  // GETDOC is off unless the protocol object allows it.
  reset_vix_result(rs.r);
  rs.r->getdoc = 1;
  rs.r->getdoc_name = "/etc/passwd";
  // The protocol argument is null, so nothing grants permission. The reply is then just the end
  // mark, without a line feed, and not an error.
  EXPECT_EQ(write(rs.r, rq.r), "_END_DOC");

  reset_vix_result(rs.r);
  rs.r->has_global_stats = 1;
  // The members are the number of OR terms, one count for each term, and the document total. The
  // zero is still written on its line, so that line n keeps belonging to term n.
  rs.r->global_stats = vix_global_stats{2, {7, 0}, 150};
  EXPECT_EQ(write(rs.r, rq.r), "NB_GLOBAL_DOCS=150\nNB_ORS=2\n7\n0\n");

  // Boolean and time-sampling alerts, named alerts, then OK.
  fill(rs.r, 0, {});
  // A coded value holds the name, then each byte as x and its decimal code: 114, 101, 100 spell
  // "red", hence "tag:red" in the alert. A text not in that form is written as it stands.
  rs.r->display_values = {"xybt-tag-x114x101x100", "plain:text"};
  rs.r->display_counts = {3, 1};
  rs.r->display_count = 2;
  q->time_sampling = VIX_TIME_DAY;
  rs.r->time_unit = VIX_TIME_DAY;
  // The same day added twice becomes one line with count 2, not two lines.
  add_time_sample_vix_result(rs.r, 20240314);
  add_time_sample_vix_result(rs.r, 20240314);
  add_vix_alert(rs.r->alerts, "MAPPING", "mapped");
  EXPECT_EQ(write(rs.r, rq.r),
            "NB_DOC=0\nALERT=BOOLEAN\n3,tag:red\n1,plain:text\nEND_ALERT\n"
            "ALERT=TIMESAMPLING\n20240314: 2\nEND_ALERT\nALERT=MAPPING\nmapped\nEND_ALERT\nOK\n");

  // A counted boolean term without its text: raised, nothing written.
  {
    vizev_testing::recording_handler rec;
    // The writer goes by display_count, not by the length of the vectors: it now claims three
    // terms while only two texts are held.
    rs.r->display_count = 3;
    std::string none;
    EXPECT_EQ(write_vix_answer(&none, rs.r, nullptr, rq.r, nullptr, nullptr), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "error, index corrupt\n"));
    rs.r->display_count = 2;
  }

  // A question request gets the question answer form (no answer here).
  rq.r->kind = VIX_REQUEST_QUESTION;
  // The string starts non-empty to show that the writer replaces its contents; appending would
  // leave the "x" in front.
  std::string answer = "x";
  EXPECT_EQ(write_vix_answer(&answer, rs.r, nullptr, rq.r, nullptr, nullptr), 1);
  EXPECT_EQ(answer, "NB_ANSWERS 0 0\n");
}

TEST(ProtoAnswer, WrittenAnswerReadsBack) {
  request_holder rq;
  result_holder rs, back;
  // TO must be at least 11 for all twelve rows to be listed and read back.
  rq.r->query->to = 99;
  std::vector<doc> d = docs_n(12);
  // This value has more digits than six decimals keep: it is printed as 0.123457. The loop
  // therefore compares with the printed text read back, not with the original float.
  d[3].rel = 0.1234567f;
  fill(rs.r, 4321, d);
  rs.r->display_values = {"xybt-tag-x114x101x100"};
  rs.r->display_counts = {4};
  rs.r->display_count = 1;
  const std::string a = write(rs.r, rq.r);
  ASSERT_EQ(read_vix_answer_text(back.r, a.data(), a.size()), 1);
  EXPECT_EQ(back.r->state, VIX_RESULT_FILLED);
  EXPECT_EQ(back.r->total, 4321u);
  // The count is asserted because the loop indexes the columns up to twelve.
  ASSERT_EQ(back.r->document_count, 12u);
  for (uint32_t k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(back.r->urls[k], d[k].url);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%f", static_cast<double>(d[k].rel));
    EXPECT_FLOAT_EQ(back.r->relevances[k], std::strtof(printed, nullptr));
    EXPECT_EQ(back.r->counts[k], d[k].count);
    EXPECT_EQ(back.r->dates[k], d[k].date);
    EXPECT_EQ(back.r->displays[k], d[k].bln);
    // A several-line concordance travels as info lines.
    if (d[k].ccd.find('\n') == std::string::npos) {
      EXPECT_EQ(back.r->concordances[k], d[k].ccd);
    }
  }
  ASSERT_EQ(back.r->display_count, 1u);
  // The value went in coded and comes back in its readable form, so display values do not survive
  // the trip byte for byte.
  EXPECT_EQ(back.r->display_values[0], "tag:red");
  EXPECT_EQ(back.r->display_counts[0], 4u);

  const std::string stats = "NB_GLOBAL_DOCS=150\nNB_ORS=3\n1\n2\n3\n";
  // The record still holds the previous answer when it is read into again. Statistics end after
  // the announced number of lines, here three, and need no OK.
  ASSERT_EQ(read_vix_answer_text(back.r, stats.data(), stats.size()), 1);
  EXPECT_EQ(back.r->has_global_stats, 1);
  EXPECT_EQ(back.r->global_stats.total, 150u);
  EXPECT_EQ(back.r->global_stats.values, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(ProtoAnswer, ReaderRefusesBadAnswers) {
  result_holder rs;
  const std::string long_line(VIX_ANSWER_MAX_LINE + 1, 'x');
  // Each text breaks one rule of the format. The count 4000000000 still fits an unsigned 32-bit
  // integer, so the width of the type alone would not refuse it; the cap has to.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no OK", "NB_DOC=2\nurl=a\nrel=1.0\n"},
      {"empty", ""},
      {"NB_ORS missing", "NB_GLOBAL_DOCS=5\n1\n"},
      {"NB_ORS 0", "NB_GLOBAL_DOCS=5\nNB_ORS=0\n"},
      {"NB_ORS absurd", "NB_GLOBAL_DOCS=5\nNB_ORS=4000000000\n1\n"},
      {"NB_ORS above the cap",
       "NB_GLOBAL_DOCS=5\nNB_ORS=" + std::to_string(VIX_ANSWER_MAX_ORS + 1) + "\n1\n"},
      {"counted line not a number", "NB_GLOBAL_DOCS=5\nNB_ORS=2\n1\nx\n"},
      {"fewer counted lines", "NB_GLOBAL_DOCS=5\nNB_ORS=3\n1\n2\n"},
      {"boolean line without comma", "NB_DOC=1\nALERT=BOOLEAN\n3 tag:red\nEND_ALERT\nOK\n"},
      {"boolean line without colon", "NB_DOC=1\nALERT=BOOLEAN\n3,tagred\nEND_ALERT\nOK\n"},
      {"boolean alert unended", "NB_DOC=1\nALERT=BOOLEAN\n3,tag:red\n"},
      {"overlong line", "NB_DOC=1\nurl=" + long_line + "\nOK\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One record serves all rows. A refusal has to leave it empty even when documents were already
    // met, as in the "no OK" row, where url=a comes before the text breaks off.
    EXPECT_EQ(read_vix_answer_text(rs.r, c.text.data(), c.text.size()), 0);
    EXPECT_EQ(rs.r->document_count, 0u);
    EXPECT_EQ(rs.r->state, VIX_RESULT_RESET);
  }
}

struct client {
  vix_client_request* r = new_vix_client_request();
  ~client() { free_vix_client_request(r); }
  // Renders the record afresh at each call. The text ends with a line feed, since a request is one
  // line.
  std::string line() const {
    std::string t;
    write_vix_request(&t, r);
    return t;
  }
};

TEST(ProtoClient, RequestLines) {
  // The lambdas capture nothing, so they convert to plain function pointers. Note that a new
  // record and a reset one differ in TODATE: 99999999 against 30000000. COSINE alone writes no REL
  // item, while a non-zero FRESHNESS brings out all five weights, zeros included.
  const struct {
    const char* name;
    void (*set)(vix_client_request*);
    const char* line;
  } cases[] = {
      {"new record", [](vix_client_request*) {},
       "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=99999999 SORT=0 BLNDISP=0 ENDRQ\n"},
      {"after a reset", [](vix_client_request* r) { reset_vix_client_request(r); },
       "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 ENDRQ\n"},
      {"only COSINE",
       [](vix_client_request* r) { set_weights_vix_client_request(r, 3, 0, 0, 0, 0); },
       "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=99999999 SORT=0 BLNDISP=0 ENDRQ\n"},
      {"FRESHNESS writes all five",
       [](vix_client_request* r) { set_weights_vix_client_request(r, 1, 0, 0, 0, 1); },
       "FSEARCH REL=COSINE:1,PROXIMITY:0,POSITION:0,DENSITY:0,FRESHNESS:1 FROM=0 TO=9 "
       "FROMDATE=0 TODATE=99999999 SORT=0 BLNDISP=0 ENDRQ\n"},
      {"a quote written as a caret",
       [](vix_client_request* r) {
         // The text is written between quotes, so an inner quote would end it early; the caret
         // takes its place.
         add_type_block_vix_client_request(r, {"body"}, "say \"hi\"", {}, 1);
       },
       "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=99999999 SORT=0 BLNDISP=0 TYPE=\"body\" "
       "QUERY=\"say ^hi^\" WEIGHT=1 ENDTYPE ENDRQ\n"},
      {"a type block after a BSEARCH query",
       [](vix_client_request* r) {
         // Call order decides the verb: the type block added afterwards turns the record back into
         // an FSEARCH, and "a AND b" is not written.
         set_bsearch_query_vix_client_request(r, "a AND b");
         add_type_block_vix_client_request(r, {"title", "body"}, "x", {{"tag", "r"}}, 2);
       },
       "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=99999999 SORT=0 BLNDISP=0 TYPE=\"title\",\"body\" "
       "QUERY=\"x\" BTERM=\"xybt-tag-x114\" WEIGHT=2 ENDTYPE ENDRQ\n"},
      {"two NORMBOOL groups",
       [](vix_client_request* r) {
         add_normbool_group_vix_client_request(r, {{"f", "a"}, {"f", "b"}});
         add_normbool_group_vix_client_request(r, {{"f", "c"}});
         // An empty group adds nothing, not even a bar. Commas join the terms within a group and
         // bars separate groups.
         add_normbool_group_vix_client_request(r, {});
       },
       "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=99999999 SORT=0 "
       "NORMBOOL=xybt-f-x97,xybt-f-x98|xybt-f-x99 BLNDISP=0 ENDRQ\n"},
      {"BSEARCH with prefix, key, constraints and sampling",
       [](vix_client_request* r) {
         set_index_prefix_vix_client_request(r, "/idx/a");
         set_session_key_vix_client_request(r, "k1");
         // Here the closing brace is escaped on writing, whereas the balanced braces of the QUERY
         // below go out unchanged.
         set_blnconstr_vix_client_request(r, "tag:{x}");
         set_bsearch_query_vix_client_request(r, "_body:{a b}");
         set_time_sampling_vix_client_request(r, 1);
       },
       "BSEARCH INDEX_PREFIX=\"/idx/a\" SESSION_KEY=\"k1\" FROM=0 TO=9 FROMDATE=0 "
       "TODATE=99999999 SORT=0 BLNCONSTR={tag:{x\\}} BLNDISP=0 QUERY={_body:{a b}} "
       "TIMESAMPLINGBYDAY ENDRQ\n"},
      {"ISEARCH", [](vix_client_request* r) { set_isearch_terms_vix_client_request(r, "a,b"); },
       "ISEARCH TERMS=\"a,b\" ENDRQ\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client cl;
    c.set(cl.r);
    EXPECT_EQ(cl.line(), c.line);
  }
}

TEST(ProtoClient, UnsafeValuesRefused) {
  client cl;
  // All refusals act on this one record. Comparing its line at the end shows that no refused call
  // left a partial change behind, such as a half-added type block.
  const std::string before = cl.line();
  EXPECT_EQ(set_index_prefix_vix_client_request(cl.r, "a\" FROM=\"1"), 0);
  EXPECT_EQ(set_session_key_vix_client_request(cl.r, "k\nPING ENDRQ"), 0);
  EXPECT_EQ(set_stfd_vix_client_request(cl.r, "f BLNDISP=1"), 0);
  EXPECT_EQ(add_type_block_vix_client_request(cl.r, {"body"}, "a\nPING", {}, 1), 0);
  EXPECT_EQ(add_type_block_vix_client_request(cl.r, {"bo\"dy"}, "a", {}, 1), 0);
  EXPECT_EQ(add_type_block_vix_client_request(cl.r, {"body"}, "a", {{"t\"g", "v"}}, 1), 0);
  // The braces balance in number but not in order: the first one closes the item, and the rest
  // would read as a second QUERY.
  EXPECT_EQ(add_squery_block_vix_client_request(cl.r, {"body"}, "a} QUERY={b", {}, 1), 0);
  EXPECT_EQ(set_bsearch_query_vix_client_request(cl.r, "a} ENDRQ"), 0);
  // A trailing backslash would escape the closing brace that the writer puts after the value.
  EXPECT_EQ(set_bsearch_query_vix_client_request(cl.r, "a\\"), 0);
  EXPECT_EQ(set_blnconstr_vix_client_request(cl.r, "a\\"), 0);
  EXPECT_EQ(add_field_weight_vix_client_request(cl.r, "body:3 title", 1), 0);
  // The bar is refused in the name, which is written plainly, but accepted in a value, where it
  // becomes x124.
  EXPECT_EQ(add_normbool_group_vix_client_request(cl.r, {{"a|b", "c"}}), 0);
  EXPECT_EQ(set_isearch_terms_vix_client_request(cl.r, "a\" ENDRQ"), 0);
  EXPECT_EQ(cl.line(), before);
  // Boolean values are coded, so any byte but a control one is safe.
  EXPECT_EQ(add_normbool_group_vix_client_request(cl.r, {{"tag", "a\"b|c,d"}}), 1);
  // The blank at the end of the searched text makes sure the value stops after x100.
  EXPECT_NE(cl.line().find("NORMBOOL=xybt-tag-x97x34x98x124x99x44x100 "), std::string::npos);
}

TEST(ProtoClient, AnswerRecord) {
  vix_client_answer* a = new_vix_client_answer();
  parse_vix_client_answer(
      a,
      "NB_DOC=2500\nurl=a\nrel=1.0\nbln=tag:red\nccd=x\n\nurl=b\nrel=0.5\n"
      "bln=\nccd=\n\nALERT=BOOLEAN\n2,tag:red\n1,tag:blue\n1,kw:z\nEND_ALERT\nOK\n");
  EXPECT_EQ(a->nb_doc, 2500u);
  EXPECT_EQ(excess_vix_client_answer(a), 150u);
  // Each blank line ended a document block, giving two. The count is asserted since both blocks
  // are indexed next.
  ASSERT_EQ(a->doc_count, 2u);
  EXPECT_EQ(a->docs[0].rfind("url=a\n", 0), 0u);
  EXPECT_EQ(a->docs[1].rfind("url=b\n", 0), 0u);
  ASSERT_EQ(a->alert_count, 1u);
  EXPECT_EQ(a->alert_names[0], "BOOLEAN");
  std::string v;
  EXPECT_EQ(get_key_answer_doc(a, 0, "rel", &v), 1);
  EXPECT_EQ(v, "1.0");
  EXPECT_EQ(get_key_answer_doc(a, 1, "nothing", &v), 0);
  std::vector<std::string> list;
  // The block has four key=value lines, and the split yields eight entries.
  EXPECT_EQ(split_answer_doc(a, 0, &list), 8u);
  std::vector<std::string> values;
  std::vector<uint32_t> counts;
  // Only entries named "tag" are returned, in alert order and without the name, so kw:z is left
  // out. Values and counts run in parallel.
  EXPECT_EQ(get_boolean_alert_values(&values, &counts, "tag", a), 2u);
  EXPECT_EQ(values, (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1}));
  free_vix_client_answer(a);
}

}  // namespace

// Relevances and counts are written without printf: the text is printf's
// own, checked against it over awkward values (halfway cases at the sixth
// decimal, the smallest and largest floats, negative zero, no numbers) and
// random float bit patterns.
TEST(ProtoAnswer, NumbersAreWrittenAsPrintfWritesThem) {
  auto printf_text = [](const char* format, auto value) {
    // The longest text is the largest double, with 309 digits before the point, six after it and
    // perhaps a sign, so 512 bytes hold it. That matters because snprintf returns the full length
    // even when it truncates.
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  };
  // Multiples of 1/128 are exact in binary and can end in a true half at the seventh decimal. Ties
  // go to the even digit: 0.0078125 gives 0.007812, but 0.0234375 gives 0.023438.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0 / 128,
                                3.0 / 128,
                                -5.0 / 128,
                                0.0000005,
                                2.5e-7,
                                0.9999995,
                                123456.5,
                                1.0 / 3,
                                static_cast<double>(std::numeric_limits<float>::max()),
                                static_cast<double>(-std::numeric_limits<float>::max()),
                                static_cast<double>(std::numeric_limits<float>::denorm_min()),
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN()};
  // The fixed seed makes each run test the same numbers.
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(rng());
    float f = 0;
    // Copying the bits, rather than converting the integer, reaches subnormals, infinities and
    // NaNs as well as ordinary floats.
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(static_cast<double>(f));
    // Relevances as the ranking makes them: small sums of products.
    values.push_back(static_cast<double>(static_cast<float>(rng() % 100000) / 4096.0f));
  }
  for (double v : values) {
    std::string ours;
    append_fixed_vix(&ours, v);
    // Stops at the first mismatch and prints the value in hexadecimal form, which shows the exact
    // bits that %f rounds away.
    ASSERT_EQ(ours, printf_text("%f", v)) << printf_text("%a", v);
  }
  // The smallest int32_t has no positive counterpart in its type, so a writer that simply negates
  // its argument would overflow on it.
  for (int32_t n : {0, 1, -1, 9, 10, -10, 20240101, std::numeric_limits<int32_t>::max(),
                    std::numeric_limits<int32_t>::min()}) {
    std::string ours;
    append_decimal_vix(&ours, n);
    EXPECT_EQ(ours, printf_text("%d", n));
  }
}
