// Requests run end to end: the protocol object's readers, the dispatcher on
// one index, on a composite of two parts with global statistics and on a
// remote part served over 127.0.0.1, and the client's in-process runner.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/tests/request_protocol.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vix_protocol_diagnosis.h"
#include "mvskt/rw_lock.h"
#include "mvskt/skt.h"
#include "mvskt/sync.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using search_test::collection;

using mvix_test::protocol;
void* grammars() { return protocol()->data; }

struct context_holder {
  vix_search_context* c = new_vix_search_context();
  ~context_holder() { free_vix_search_context(c, 0); }
};

// Two document sets built apart and together.
struct fixture : search_test::joined_sets {
  mvix_test::scratch dir;
  fixture() {
    std::mt19937 rng(search_test::test_seed(68));
    a.docs = search_test::random_docs(rng, 40, 12);
    b.docs = search_test::random_docs(rng, 25, 12);
    join();
    search_test::build(a, dir, "a", "1", "0", &ids_a);
    search_test::build(b, dir, "b", "1", "0", &ids_b);
    search_test::build(ab, dir, "ab", "1", "0", &ids_ab);
  }
  vix* open(const char* name) { return load_vix_prefix(dir.path(name).c_str(), 0); }
};

fixture& shared() {
  static fixture* f = new fixture;
  return *f;
}

// Runs text on index through the protocol object and writes the answer.
std::string run_text(const std::string& text, vix* index, vix_server_state* server = nullptr) {
  context_holder ch;
  vix_search_context* c = ch.c;
  if (!run_request_text_vix(c->request, grammars(), nullptr, c, text.c_str(), index))
    return "(refused)";
  if (!run_search_vix(c->result, c->request, index, nullptr, server, c) ||
      !collect_search_vix(c->result, c->request, index, server, c))
    return "(failed)";
  std::string answer;
  write_vix_answer(&answer, c->result, index, c->request, protocol(), c);
  return answer;
}

std::string fsearch(const std::string& query, uint32_t sort, const std::string& verb = "FSEARCH") {
  return verb + " FROM=0 TO=999 FROMDATE=0 TODATE=30000000 SORT=" + std::to_string(sort) +
         " BLNDISP=0 TYPE=\"body\" QUERY=\"" + query + "\" ENDTYPE ENDRQ";
}

// Documents of an answer as url -> rel text, the total, and the ranks.
struct listing {
  uint32_t total = 0;
  std::map<std::string, std::string> rel;
  std::vector<float> order;
};
listing list_of(const std::string& answer) {
  vix_result* r = new_vix_result();
  listing out;
  EXPECT_EQ(read_vix_answer_text(r, answer.data(), answer.size()), 1) << answer;
  out.total = r->total;
  for (uint32_t k = 0; k < r->document_count; ++k) {
    char t[32];
    std::snprintf(t, sizeof t, "%.4f", static_cast<double>(r->relevances[k]));
    out.rel[r->urls[k]] = t;
    out.order.push_back(r->relevances[k]);
  }
  free_vix_result(r, 0);
  return out;
}

using search_test::vix_own;

vix_own composite_of(vix* p0, vix* p1) {
  vix* parts[2] = {p0, p1};
  return vix_own(new_composite_vix(parts, 2));
}

TEST(ProtoDispatch, CompositeMatchesOneIndex) {
  fixture& f = shared();
  vix_own set = composite_of(f.open("a"), f.open("b"));
  for (const char* query : {"w1", "w2 w5", "w3 w7 w11", "w0 w4 w8 w9"}) {
    SCOPED_TRACE(query);
    const listing one = list_of(run_text(fsearch(query, 10), f.ab.index.get()));
    const listing two = list_of(run_text(fsearch(query, 10), set.get()));
    EXPECT_GT(one.total, 0u);
    EXPECT_EQ(two.total, one.total);
    EXPECT_EQ(two.rel, one.rel);
    EXPECT_TRUE(std::is_sorted(two.order.rbegin(), two.order.rend()));
  }
  // Without the statistics pass (SORT 1) the parts' relevances differ from
  // the single index's, the documents and totals do not.
  const listing one = list_of(run_text(fsearch("w2 w5", 1), f.ab.index.get()));
  const listing two = list_of(run_text(fsearch("w2 w5", 1), set.get()));
  EXPECT_EQ(two.total, one.total);
  EXPECT_EQ(two.rel.size(), one.rel.size());
}

TEST(ProtoDispatch, FirstPassGivesOnlyStatistics) {
  fixture& f = shared();
  vix* a = f.a.index.get();
  const std::string stats = run_text(fsearch("w1 w2", 2, "_FSEARCH"), a);
  ASSERT_EQ(
      stats.rfind("NB_GLOBAL_DOCS=" + std::to_string(get_nb_vdocs_vix(a)) + "\nNB_ORS=2\n", 0), 0u)
      << stats;
  EXPECT_EQ(stats.find("OK"), std::string::npos);
  EXPECT_EQ(run_text(fsearch("w1 w2", 2), a).rfind("NB_DOC=", 0), 0u);
  EXPECT_EQ(run_text("PING ENDRQ", a), "ping_version=1\n");
  EXPECT_EQ(run_text("ISEARCH TERMS=\"w1,nosuchterm\" ENDRQ", a).substr(0, 0), "");
  const std::string is = run_text("ISEARCH TERMS=\"w1,nosuchterm\" ENDRQ", a);
  EXPECT_NE(is.find("\nnosuchterm,0\nEND_INFO\n"), std::string::npos) << is;
  // GETDOC stays off unless allowed, and then serves only indexed urls.
  EXPECT_EQ(run_text("GETDOC /etc/passwd", a), "_END_DOC");
}

// Words as a user writes them: ISEARCH lowers capitals, ASCII or not, as
// FSEARCH does; a wildcard that matches too many terms is refused with a
// message that names it, never answered as if nothing matched.
TEST(ProtoDispatch, CapitalsAndWideWildcards) {
  mvix_test::scratch dir;
  collection c;
  // übersicht in two documents, t0 .. t50 (51 terms) in the third.
  c.docs.resize(3);
  for (auto& d : c.docs) d.fields.resize(2);
  c.docs[0].fields[1] = {{"übersicht", "rain"}};
  c.docs[1].fields[1] = {{"die", "übersicht"}};
  c.docs[2].fields[1].push_back({});
  for (uint32_t i = 0; i <= BSEARCH_MAX_EXPANSIONS; ++i)
    c.docs[2].fields[1][0].push_back("t" + std::to_string(i));
  search_test::build(c, dir, "caps");
  if (HasFatalFailure()) return;
  vix* x = c.index.get();
  EXPECT_EQ(run_text("ISEARCH TERMS=\"übersicht,Übersicht,ÜBERSICHT,Rain,nosuchterm\" ENDRQ", x),
            "übersicht,2\nÜbersicht,2\nÜBERSICHT,2\nRain,1\nnosuchterm,0\nEND_INFO\n");
  const auto squery = [](const std::string& text) {
    return "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
           "SQUERY={" +
           text + "} ENDTYPE ENDRQ";
  };
  const struct {
    const char* request;
    const char* starts;  // how the answer begins
  } cases[] = {
      {"Übersicht", "NB_DOC=2\n"},
      {"ÜBERS*", "NB_DOC=2\n"},
      // t1, t10 .. t19: eleven terms, one document.
      {"t1*", "NB_DOC=1\n"},
  };
  for (const auto& k : cases) {
    const std::string answer = run_text(squery(k.request), x);
    EXPECT_EQ(answer.rfind(k.starts, 0), 0u) << k.request << ": " << answer;
  }
  // A word that stands for too many terms, or that does not expand, refuses
  // its request with the reason (a pattern that does not compile was left
  // out of the search).
  const std::string bsearch = "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 ";
  const struct {
    std::string request;
    const char* refusal;
  } refused[] = {
      {squery("t*"),
       "request not run: its SQUERY does not read: t* matches more than 50 index terms, the "
       "most one word may stand for"},
      {squery("rain ^ra(in"),
       "request not run: its SQUERY does not read: ^ra(in does not expand: Invalid regular "
       "expression: missing closing parenthesis"},
      {bsearch + "QUERY={(OR, ^rain^, \"^ra(in\")} ENDRQ",
       "request not run: its QUERY does not read: ^ra(in does not expand: Invalid regular "
       "expression: missing closing parenthesis"},
  };
  for (const auto& k : refused) {
    context_holder ch;
    EXPECT_EQ(run_request_text_vix(ch.c->request, grammars(), nullptr, ch.c, k.request.c_str(), x),
              0);
    ASSERT_EQ(ch.c->refused.size(), 1u) << k.request;
    EXPECT_EQ(ch.c->refused[0], k.refusal);
  }
}

// A query's words are cut by the index's word tokenizer, as the documents'
// text was: a word the tokenizer cuts in two ("l'option" here, cut at the
// apostrophe) is the phrase of its parts, never an unknown word.
TEST(ProtoDispatch, QueryWordsAreCutAsTheDocumentsWere) {
  mvix_test::scratch dir;
  collection c;
  c.docs.resize(3);
  for (auto& d : c.docs) d.fields.resize(2);
  c.docs[0].fields[1] = {{"l", "option", "active"}};
  c.docs[1].fields[1] = {{"option", "l"}};
  c.docs[2].fields[1] = {{"utiliser", "l", "Option"}};
  search_test::build(c, dir, "cut");
  if (HasFatalFailure()) return;
  search_test::use_query_tokenizer(c, "CHARSET=[A-Za-z]");
  if (HasFatalFailure()) return;
  vix* x = c.index.get();
  const auto bsearch = [](const std::string& q) {
    return "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 QUERY={" + q +
           "} ENDRQ";
  };
  const auto fsearch_words = [](const std::string& q) {
    return "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" "
           "SQUERY={" +
           q + "} ENDTYPE ENDRQ";
  };
  const struct {
    std::string request;
    const char* starts;  // how the answer begins
  } cases[] = {
      {bsearch("^l'option^"), "NB_DOC=2\n"},  // doc0 and doc2 (capital folded)
      {bsearch("^L'OPTION^"), "NB_DOC=2\n"},
      {bsearch("^l'option active^"), "NB_DOC=1\n"},
      {bsearch("^option,^"), "NB_DOC=3\n"},  // the comma is no word
      {bsearch("(AND, ^l'option^, (NOT, ^utiliser^))"), "NB_DOC=1\n"},
      {fsearch_words("l'option"), "NB_DOC=2\n"},
      {fsearch_words("\"utiliser l'option\""), "NB_DOC=1\n"},
      {bsearch("^l'nothere^"), "NB_DOC=0\n"},
  };
  for (const auto& k : cases) {
    const std::string answer = run_text(k.request, x);
    EXPECT_EQ(answer.rfind(k.starts, 0), 0u) << k.request << ": " << answer;
  }
}

TEST(ProtoDispatch, RequestTextRewriting) {
  vix_request* r = new_vix_request();
  vix_search_query* q = r->query;
  const struct {
    const char* before;
    const char* after;
  } prefix_cases[] = {
      {"_FSEARCH FROM=0 ENDRQ", "_FSEARCH INDEX_PREFIX=\"p/x\" FROM=0 ENDRQ"},
      {"_FSEARCH INDEX_PREFIX=\"old\" FROM=0 ENDRQ", "_FSEARCH INDEX_PREFIX=\"p/x\" FROM=0 ENDRQ"},
  };
  for (const auto& c : prefix_cases) {
    q->request_text = c.before;
    EXPECT_EQ(set_index_prefix_vix_search_query(q, "p/x"), 1);
    EXPECT_EQ(q->request_text, c.after);
  }
  {
    vizev_testing::recording_handler rec;
    q->request_text = "_FSEARCH INDEX_PREFIX=\"old FROM=0";
    EXPECT_EQ(set_index_prefix_vix_search_query(q, "p"), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "query structure malformated"));
    q->request_text = "FSEARCH";
    EXPECT_EQ(set_index_prefix_vix_search_query(q, "p"), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "werqerl;skfjaps32"));
  }
  q->request_text = "_FSEARCH SORT=10 ENDRQ";
  vix_global_stats s{2, {3, 4}, 150};
  EXPECT_EQ(set_global_stats_vix_search_query(q, &s), 1);
  EXPECT_EQ(q->request_text, "_FSEARCH GLOBAL_NB_DOCS=150 GLOBAL_FT=\"3,4\" SORT=10 ENDRQ");
  EXPECT_EQ(q->global_nb_docs, 150u);
  // Statistics with another OR-term count are ignored.
  vix_global_stats sum{2, {1, 1}, 10};
  vix_global_stats other{3, {5, 5, 5}, 100};
  add_vix_global_stats(&sum, &s);
  add_vix_global_stats(&sum, &other);
  EXPECT_EQ(sum.total, 160u);
  EXPECT_EQ(sum.values, (std::vector<uint32_t>{4, 5}));
  free_vix_request(r, 0);
}

// ---- requests that are not run ----

// Each row does not parse; the message names where the request language
// stops reading it. The parser itself refuses every row (the reference).
TEST(ProtoRequest, UnparsedRequestsAreDescribed) {
  const struct {
    const char* text;
    const char* message;
  } rows[] = {
      {"ping ENDRQ", "request not understood at byte 0 (after \"\"): expected \"FSEARCH\""},
      {"PING  ENDRQ", "request not understood at byte 5 (after \"PING \"): expected \"ENDRQ\""},
      {"PING ENDRQ now",
       "request not understood at byte 10 (after \"PING ENDRQ\"): the request ended there"},
      {"PING",
       "request not understood: the line ends before the request does (after \"PING\"): "
       "expected one blank"},
      // The FSEARCH ranges come first, in their order.
      {"FSEARCH QUERY=\"rain\" ENDRQ",
       "request not understood at byte 8 (after \"FSEARCH \"): expected \"FROM\""},
      // A closing quote before the next item, and a text with a blank.
      {"QASEARCH FROM_A=0 TO_A=10 FROM_D=0 TO_D=10 FIELDS=\"body\"",
       "request not understood at byte 55 (after \"... FROM_D=0 TO_D=10 FIELDS=\"body\"): "
       "expected \",\" or '\"' and one blank"},
      {"FSEARCH FROM=0 TO=x",
       "request not understood at byte 18 (after \"FSEARCH FROM=0 TO=\"): expected a value of the "
       "form /[0-9]+/"},
  };
  context_holder ch;
  for (const auto& row : rows) {
    EXPECT_EQ(parse_vix_protocol(
                  ch.c->parsed, row.text,
                  static_cast<const vix_search_grammars*>(protocol()->data)->request_parser,
                  ch.c->request_context),
              0)
        << row.text;
    const std::string message = describe_unparsed_request_vix(row.text);
    EXPECT_EQ(message.compare(0, std::strlen(row.message), row.message), 0)
        << row.text << " -> " << message;
  }
}

// The request loop of standard input answers every line in its place: a
// line that does not parse with the error answer, then the next request.
TEST(ProtoRequest, RequestLoopAnswersLinesThatDoNotParse) {
  fixture& f = shared();
  mvix_test::scratch dir;
  const std::string path = dir.write("requests", "PING\nPING ENDRQ\n\nnot a request\n");
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(run_requests_vix(out, protocol(), in, nullptr, f.a.index.get(), 0), 1u);
  std::fclose(out);
  std::fclose(in);
  const std::string got(text, size);
  std::free(text);
  EXPECT_EQ(got, refused_request_answer_vix(describe_unparsed_request_vix("PING")) + "\n" +
                     "ping_version=1\n\n" +
                     refused_request_answer_vix(describe_unparsed_request_vix("not a request")) +
                     "\n");
  EXPECT_EQ(got.rfind("NB_DOC=0\nALERT=ERROR\nrequest not understood: the line ends before", 0),
            0u);
}

// ---- the protocol object ----

TEST(ProtoRequest, FileBufferAndClientText) {
  fixture& f = shared();
  context_holder ch;
  vix_search_context* c = ch.c;
  mvix_test::scratch dir;
  const std::string path = dir.write("requests", "garbage here\nPING ENDRQ\n");
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  int runs = 0;
  while (read_request_file(c->request, protocol(), nullptr, c, file, f.a.index.get())) {
    ++runs;
    EXPECT_EQ(c->request->query->ping, 1);
  }
  std::fclose(file);
  EXPECT_EQ(runs, 1);

  vix_client_request* cl = new_vix_client_request();
  add_type_block_vix_client_request(cl, {"body"}, "w1 w2", {}, 1);
  std::string line;
  write_vix_request(&line, cl);
  ASSERT_EQ(read_request_buffer(c->request, protocol(), nullptr, c, cl, nullptr, f.a.index.get()),
            1);
  EXPECT_EQ(c->request->query->request_text + "\n", line);

  // The client's runner: record -> text -> run -> answer -> answer record.
  vix_client_answer* answer = new_vix_client_answer();
  set_range_vix_client_request(cl, 0, 99);
  set_dates_vix_client_request(cl, 0, 30000000);
  const uint32_t n = run_request_vix_protocol(answer, cl, nullptr, protocol(), nullptr, nullptr,
                                              f.a.index.get(), c, 0);
  write_vix_request(&line, cl);
  const listing direct = list_of(run_text(line.substr(0, line.size() - 1), f.a.index.get()));
  EXPECT_GT(n, 0u);
  EXPECT_EQ(n, direct.rel.size());
  EXPECT_EQ(answer->nb_doc, direct.total);

  // Boolean display along the whole road: the answer record's blocks and the
  // answer reader give back the same urls, dates and boolean texts.
  set_blndisp_vix_client_request(cl, 1);
  reset_vix_client_answer(answer);
  const uint32_t m = run_request_vix_protocol(answer, cl, nullptr, protocol(), nullptr, nullptr,
                                              f.a.index.get(), c, 0);
  write_vix_request(&line, cl);
  const std::string text = run_text(line.substr(0, line.size() - 1), f.a.index.get());
  vix_result* back = new_vix_result();
  ASSERT_EQ(read_vix_answer_text(back, text.data(), text.size()), 1);
  ASSERT_EQ(m, back->document_count);
  EXPECT_EQ(answer->nb_doc, back->total);
  uint32_t tagged = 0;
  for (uint32_t i = 0; i < m; ++i) {
    std::string url, bln, date;
    EXPECT_EQ(get_key_answer_doc(answer, i, "url", &url), 1);
    EXPECT_EQ(get_key_answer_doc(answer, i, "bln", &bln), 1);
    EXPECT_EQ(get_key_answer_doc(answer, i, "date", &date), 1);
    EXPECT_EQ(url, back->urls[i]);
    EXPECT_EQ(bln, back->displays[i]);
    EXPECT_EQ(date, std::to_string(back->dates[i]));
    if (bln.find("tag:") != std::string::npos) ++tagged;
  }
  EXPECT_GT(tagged, 0u);
  free_vix_result(back, 0);
  free_vix_client_answer(answer);
  free_vix_client_request(cl);
}

// Four documents with unique titles and tag values for RELDOC and GETDOC.
struct tagged {
  mvix_test::scratch dir;
  collection c;
  tagged() {
    const char* titles[4] = {"alpha", "beta", "gamma", "delta"};
    const std::vector<std::string> tags[4] = {{"red", "blue"}, {"red"}, {"blue"}, {"green"}};
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
      search_test::model_doc d;
      d.date = 20200101 + static_cast<uint32_t>(i);
      d.fields = {{{titles[i]}}, {{"word", titles[i]}}};
      d.kw = tags[i];
      c.docs.push_back(d);
      ids.push_back(dir.write(std::string("doc") + titles[i], std::string("text of ") + titles[i]));
    }
    search_test::build(c, dir, "t", "1", "0", &ids);
  }
};

TEST(ProtoReldoc, SecondPassFindsDocumentsSharingValues) {
  tagged t;
  vix* index = t.c.index.get();
  const std::string head = "RELDOC INDEX_PREFIX=\"" + index->prefix +
                           "\" FROM=0 TO=9 FROMDATE=0 TODATE=30000000 BOOL_FIELD=\"tag/5/OR/\" "
                           "QUERY_FIELD=\"title\" QUERY=\"";
  const auto urls_of = [](const std::string& answer) {
    std::vector<std::string> urls;
    for (size_t at = answer.find("url="); at != std::string::npos; at = answer.find("url=", at + 1))
      urls.push_back(answer.substr(at + 4, answer.find('\n', at) - at - 4));
    for (std::string& u : urls) u = u.substr(u.rfind('/') + 1);
    std::sort(urls.begin(), urls.end());
    return urls;
  };
  context_holder ch;
  vix_search_context* c = ch.c;
  const auto reldoc = [&](const std::string& line) {
    std::string answer;
    if (!run_request_text_vix(c->request, grammars(), nullptr, c, line.c_str(), index))
      return std::string("(refused)");
    run_search_vix(c->result, c->request, index, nullptr, nullptr, c);
    collect_search_vix(c->result, c->request, index, nullptr, c);
    write_vix_answer(&answer, c->result, index, c->request, protocol(), c);
    EXPECT_TRUE(answer.empty());
    vix_reldoc_query(&answer, c->result, c->request, protocol(), c, index);
    return answer;
  };
  EXPECT_EQ(urls_of(reldoc(head + "alpha\" ENDRQ")),
            (std::vector<std::string>{"docbeta", "docgamma"}));
  EXPECT_EQ(urls_of(reldoc(head + "beta\" ENDRQ")), (std::vector<std::string>{"docalpha"}));
  // Values to ignore, and a document without values in the listed fields.
  EXPECT_EQ(urls_of(reldoc(head + "alpha\" TERMS_TO_IGNORE={_tag=\"red\"} ENDRQ")),
            (std::vector<std::string>{"docgamma"}));
  EXPECT_EQ(reldoc(head + "delta\" TERMS_TO_IGNORE={_tag=\"green\"} ENDRQ"), "NB_DOC=0\nOK\n");
  EXPECT_EQ(reldoc(head + "nothing\" ENDRQ"), "NB_DOC=0\nOK\n");
  // A value that would leave its braces is refused before anything runs.
  EXPECT_EQ(reldoc(head + "a}b\" ENDRQ"), "(refused)");
}

TEST(ProtoRequest, GetdocOnlyIndexedDocumentsWhenAllowed) {
  tagged t;
  vix* index = t.c.index.get();
  const std::string doc = t.dir.path("docbeta");
  EXPECT_EQ(run_text("GETDOC " + doc, index), "_END_DOC");
  protocol()->getdoc_allowed = 1;
  EXPECT_EQ(run_text("GETDOC " + doc, index), "text of beta\n_END_DOC");
  EXPECT_EQ(run_text("GETDOC " + t.dir.path("t.idx"), index), "_END_DOC");
  EXPECT_EQ(run_text("GETDOC /etc/passwd", index), "_END_DOC");
  protocol()->getdoc_allowed = 0;
}

TEST(ProtoRequest, InProcessLoop) {
  fixture& f = shared();
  mvix_test::scratch dir;
  const std::string path = dir.write(
      "requests", "PING ENDRQ\nnot a request\nMORE PING ENDRQ\n" + fsearch("w1", 1) + "\n");
  FILE* in = std::fopen(path.c_str(), "rb");
  const std::string out_path = dir.path("out");
  FILE* out = std::fopen(out_path.c_str(), "wb");
  EXPECT_EQ(run_requests_vix(out, protocol(), in, nullptr, f.a.index.get(), 0), 3u);
  std::fclose(in);
  std::fclose(out);
  const std::string text = mvix_test::read_all(out_path);
  // The line that does not parse is answered in its place with why.
  const std::string refused =
      refused_request_answer_vix(describe_unparsed_request_vix("not a request")) + "\n";
  EXPECT_EQ(text.rfind("ping_version=1\n\n" + refused + "ping_version=1\n\nNB_DOC=", 0), 0u)
      << text;
  EXPECT_EQ(text, "ping_version=1\n\n" + refused + "ping_version=1\n\n" +
                      run_text(fsearch("w1", 1), f.a.index.get()) + "\n");
}

// A query server's core for the tests: one request per connection.
struct server {
  vix_server_state state{};
  int listening = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::vector<std::string> seen;  // request texts read, in order (read after stopping)
  explicit server(vix* index) {
    state.protocol = protocol();
    state.index_lock = new_rw_lock();
    state.index_sync = new_sync();
    state.index = index;
    state.index_loaded = index != nullptr;
    state.close_socket = 1;
    state.read_timeout = 2000000;
    state.wait_ms = 300;
    listening = skt_open_socket(nullptr, 0, 0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  void start() {
    thread = std::thread([this] {
      context_holder ch;
      vix_search_context* c = ch.c;
      while (!stop) {
        const int s = accept_socket_timeout(listening, 20000);
        if (s < 0) continue;
        std::string answer;
        if (read_request_socket(c->request, protocol(), s, &state, c, nullptr)) {
          seen.push_back(c->request->query->request_text);
          run_search_vix(c->result, c->request, state.index, nullptr, &state, c);
          collect_search_vix(c->result, c->request, state.index, &state, c);
          write_vix_answer(&answer, c->result, state.index, c->request, protocol(), c);
          leave_request_vix_server(&state);
        }
        write_string_socket(s, answer.c_str());
        close_socket(s);
      }
    });
  }
  ~server() {
    stop = true;
    if (thread.joinable()) thread.join();
    close_socket(listening);
    free_rw_lock(state.index_lock);
    free_sync(state.index_sync);
  }
};

TEST(ProtoRemote, RemotePartAnswersAsInProcess) {
  fixture& f = shared();
  server srv(f.b.index.get());
  srv.start();
  vix_own local = composite_of(f.open("a"), f.open("b"));
  vix_own mixed = composite_of(f.open("a"), new_remote_vix("127.0.0.1", srv.port));
  for (uint32_t sort : {10u, 0u, 1u}) {
    SCOPED_TRACE(sort);
    const std::string in_process = run_text(fsearch("w2 w5", sort), local.get());
    EXPECT_EQ(run_text(fsearch("w2 w5", sort), mixed.get()), in_process);
  }
  // A remote index alone answers as the index itself, FROM applied once.
  vix_own remote(new_remote_vix("127.0.0.1", srv.port));
  for (const std::string& line :
       {fsearch("w3", 1), fsearch("w3 w4", 10), fsearch("w3", 0).replace(8, 6, "FROM=2")})
    EXPECT_EQ(run_text(line, remote.get()), run_text(line, f.b.index.get())) << line;
}

// Remote servers with configuration lines serve a list of prefixes: one
// run per line on the server it names, INDEX_PREFIX written into each
// request, the runs merged as the parts of one composite.
TEST(ProtoRemote, PrefixListRunsEachPrefixOnItsServer) {
  fixture& f = shared();
  const std::string pa = f.dir.path("a"), pb = f.dir.path("b");
  vix_own local = composite_of(f.open("a"), f.open("b"));
  const auto listed = [&](int port0, int port1, const std::string& lines) {
    string_pair_table* t = new_string_pair_table();
    string_pair_set(
        t, "-vsvr",
        ("2 127.0.0.1 " + std::to_string(port0) + " 127.0.0.1 " + std::to_string(port1)).c_str());
    string_pair_set(t, "-vsvr_conf", f.dir.write("vsvr.conf", lines).c_str());
    vix_index_spec* spec = read_options_vix_index_spec(t, nullptr);
    vix* h = load_by_spec_vix(spec, nullptr, nullptr);
    free_vix_index_spec(spec, 0);
    free_string_pair_table(t, 0);
    return vix_own(h);
  };
  std::vector<std::string> seen_a, seen_b;
  {
    server srv_a(f.a.index.get()), srv_b(f.b.index.get());
    srv_a.start();
    srv_b.start();
    // The second server is named first: the prefix runs follow the lines.
    vix_own set = listed(srv_a.port, srv_b.port, "1:" + pb + "\n0:" + pa + "\n");
    ASSERT_NE(set, nullptr);
    for (uint32_t sort : {10u, 1u}) {
      SCOPED_TRACE(sort);
      const listing want = list_of(run_text(fsearch("w2 w5", sort), local.get()));
      const listing got = list_of(run_text(fsearch("w2 w5", sort), set.get()));
      EXPECT_GT(want.total, 0u);
      EXPECT_EQ(got.total, want.total);
      EXPECT_EQ(got.rel, want.rel);
      if (sort == 10) {
        EXPECT_TRUE(std::is_sorted(got.order.rbegin(), got.order.rend()));
      }
    }
    const std::string b =
        "BSEARCH FROM=0 TO=999 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 "
        "QUERY={^w3^} ENDRQ";
    EXPECT_EQ(list_of(run_text(b, set.get())).rel, list_of(run_text(b, local.get())).rel);
    srv_a.stop = srv_b.stop = true;
    srv_a.thread.join();
    srv_b.thread.join();
    seen_a = srv_a.seen;
    seen_b = srv_b.seen;
  }
  // SORT 10: a statistics pass and a run per prefix; SORT 1 and the
  // BSEARCH: one run each.
  ASSERT_EQ(seen_a.size(), 4u);
  ASSERT_EQ(seen_b.size(), 4u);
  EXPECT_EQ(seen_b[0].rfind("_FSEARCH INDEX_PREFIX=\"" + pb + "\" FROM=0", 0), 0u) << seen_b[0];
  EXPECT_EQ(seen_b[1].rfind("_FSEARCH GLOBAL_NB_DOCS=" +
                                std::to_string(get_nb_vdocs_vix(f.a.index.get()) +
                                               get_nb_vdocs_vix(f.b.index.get())) +
                                " GLOBAL_FT=",
                            0),
            0u)
      << seen_b[1];
  for (const std::string& t : seen_a)
    EXPECT_NE(t.find(" INDEX_PREFIX=\"" + pa + "\" "), std::string::npos) << t;
  for (const std::string& t : seen_b) {
    EXPECT_NE(t.find(" INDEX_PREFIX=\"" + pb + "\" "), std::string::npos) << t;
    EXPECT_EQ(t.find("INDEX_PREFIX", t.find("INDEX_PREFIX") + 1), std::string::npos) << t;
  }
  EXPECT_EQ(seen_a[3].rfind("_BSEARCH INDEX_PREFIX=", 0), 0u) << seen_a[3];
  // A line naming no listed server, or a prefix a request cannot carry,
  // refuses the open.
  vizev_testing::recording_handler rec;
  for (const std::string& lines :
       std::vector<std::string>{"2:" + pa + "\n", "0:a\"b\n", "-1:" + pa + "\n", "0:\n"}) {
    SCOPED_TRACE(lines);
    rec.clear();
    EXPECT_EQ(listed(1, 2, lines), nullptr);
    EXPECT_EQ(rec.last().message.rfind("virtual server configuration line 1: no server ", 0), 0u)
        << rec.last().message;
  }
}

// A peer that answers every connection with a fixed text (or drips it).
struct fake_peer {
  int listening = skt_open_socket(nullptr, 0, 0);
  int port = 0;
  std::thread thread;
  fake_peer(std::string text, bool hold) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    thread = std::thread([this, text, hold] {
      const int s = accept_socket_timeout(listening, 3000000);
      if (s < 0) return;
      write_socket(s, text.data(), text.size());
      if (hold) std::this_thread::sleep_for(std::chrono::milliseconds(700));
      close_socket(s);
    });
  }
  ~fake_peer() {
    thread.join();
    close_socket(listening);
  }
};

TEST(ProtoRemote, BadRemoteAnswersRefused) {
  fixture& f = shared();
  const std::string huge = "NB_DOC=1\nurl=" + std::string(VIX_ANSWER_MAX_LINE + 10, 'x') + "\nOK\n";
  const struct {
    const char* name;
    std::string text;
    bool hold;
  } cases[] = {
      {"too long", huge, false},
      {"absurd NB_ORS", "NB_GLOBAL_DOCS=5\nNB_ORS=4294967295\n1\n", false},
      {"stops midway", "NB_DOC=3\nurl=x\nrel=1.0\n", false},
      {"stalls midway", "NB_DOC=3\nurl=x\nrel=1.0\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_peer peer(c.text, c.hold);
    vix_server_state state{};
    state.read_timeout = 50000;  // 50 ms per wait, 0.5 s in all
    vix_own remote(new_remote_vix("127.0.0.1", peer.port));
    context_holder ch;
    vix_result* r = ch.c->result;
    ASSERT_EQ(run_request_text_vix(ch.c->request, grammars(), nullptr, ch.c,
                                   fsearch("w1", 1).c_str(), f.a.index.get()),
              1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(send_remote_vix(r, ch.c->request, remote.get(), &state, ch.c), 1);
    EXPECT_EQ(receive_remote_vix(r, ch.c->request, remote.get(), &state, ch.c), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(r->document_count, 0u);
    EXPECT_EQ(r->remote, nullptr);
  }
}

TEST(ProtoRequest, SocketReaderWaitsForTheIndex) {
  fixture& f = shared();
  server srv(nullptr);  // no index loaded
  // Time-out: the request is not run and no read section is left held.
  {
    const int s = skt_open_socket("127.0.0.1", srv.port, 0);
    const int peer = accept_socket_timeout(srv.listening, 1000000);
    ASSERT_GE(peer, 0);
    write_line_socket(s, "PING ENDRQ");
    context_holder ch;
    EXPECT_EQ(read_request_socket(ch.c->request, protocol(), peer, &srv.state, ch.c, nullptr), 0);
    EXPECT_EQ(write_lock_timed_rw_lock(srv.state.index_lock, 0), 1);
    write_unlock_rw_lock(srv.state.index_lock);
    close_socket(peer);
    close_socket(s);
  }
  // Loaded by another thread meanwhile: the request runs.
  {
    srv.state.wait_ms = 3000;
    const int s = skt_open_socket("127.0.0.1", srv.port, 0);
    const int peer = accept_socket_timeout(srv.listening, 1000000);
    ASSERT_GE(peer, 0);
    write_line_socket(s, fsearch("w1", 1).c_str());
    std::thread loader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(load_index_vix_server(&srv.state, f.a.index.get()), 1);
    });
    context_holder ch;
    EXPECT_EQ(read_request_socket(ch.c->request, protocol(), peer, &srv.state, ch.c, nullptr), 1);
    // The reader holds a read section: a writer cannot enter until it leaves.
    EXPECT_EQ(write_lock_timed_rw_lock(srv.state.index_lock, 0), 0);
    leave_request_vix_server(&srv.state);
    loader.join();
    EXPECT_EQ(unload_index_vix_server(&srv.state), 1);
    close_socket(peer);
    close_socket(s);
  }
}

}  // namespace
