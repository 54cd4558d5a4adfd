// The search side of LXUTIL: the simple query parser and its boolean text,
// answer reading, the index-server client against a server on 127.0.0.1
// and in its local mode,
// and SEARCH BUILD / LOAD, whose index must hold exactly the tokens of the
// documents as the index tokenizer gives them.
#include "lxutil_search.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "csv.h"
#include "lx_fixture.h"
#include "lxutil.h"
#include "lxutil_answer.h"
#include "lxutil_squery.h"
#include "mvix/proto/vix_client.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_serialized.h"
#include "mvstd/base.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

using namespace lxutil;
// The client's answer record (the engine has one of that name too).
using lxutil::vix_client_answer;

// ------------------------------------------------ simple queries
TEST(SimpleQuery, BooleanTextOfTheQueries) {
  simple_query_engine e;
  const std::pair<const char*, const char*> cases[] = {
      {"cat", "\"cat\""},
      {"cat dog", "(OR,\"cat\",\"dog\")"},
      {"cat +dog", "(OR,(AND,\"cat\",\"dog\"),\"dog\")"},
      {"cat -dog", "(OR,(AND,\"cat\",(NOT,\"dog\")))"},
      {"+cat +dog", "(OR,(AND,\"cat\",\"dog\"))"},
      {"-dog", "(OR)"},
      {"-dog -cat", "(OR)"},
      {"", "(OR)"},
      {"a\\+b", "\"a\\+b\""},
      {"\"big cat\" +dog -mouse",
       "(OR,(AND,\"big cat\",\"dog\",(NOT,\"mouse\")),(AND,\"dog\",(NOT,\"mouse\")))"},
      {"+\"big cat\"", "(OR,\"big cat\")"},
      // An unterminated quote: the items before it are converted.
      {"cat dog \"big", "(OR,\"cat\",\"dog\")"},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    char out[256];
    int32_t length = sizeof out;
    ASSERT_EQ(lxutil_simple_to_boolean(&e, query, out, &length), 0);
    EXPECT_STREQ(out, expected);
    EXPECT_EQ(length, static_cast<int32_t>(strlen(expected)));
  }
  // The text and its NUL must fit: one byte short gives -1 and leaves the
  // buffer as it was.
  char out[8];
  memset(out, 'x', sizeof out);
  int32_t length = 7;  // "\"cat\"" needs 5 + 1; "(OR,\"cat\",\"dog\")" needs 16
  EXPECT_EQ(lxutil_simple_to_boolean(&e, "cat dog", out, &length), -1);
  EXPECT_EQ(std::string(out, 8), "xxxxxxxx");
  length = 6;
  EXPECT_EQ(lxutil_simple_to_boolean(&e, "cat", out, &length), 0);
  EXPECT_STREQ(out, "\"cat\"");
  length = 5;
  EXPECT_EQ(lxutil_simple_to_boolean(&e, "cat", out, &length), -1);
}

TEST(SimpleQuery, ListEscapes) {
  simple_query_list list;
  add_simple_query_item(&list, kItemPlus, "a+b");
  add_simple_query_item_escaped(&list, kItemMinus, "c\\-d\\");
  EXPECT_EQ(list.escaped[0], "a\\+b");
  EXPECT_EQ(list.texts[1], "c-d");
  EXPECT_EQ(simple_query_list_to_text(&list), "+\"a+b\" -\"c-d\"");
}

// ------------------------------------------------ answers
TEST(Answer, ReadsDocumentsAlertsAndCounts) {
  const char* text =
      "NB_DOC=3\r\nNB_DOC_VAR=2.5\n\nurl=7\nrel=0.9\nccd=first\n"
      "ALERT=speller\nurl=not a document\nEND_ALERT\nurl=12\nccd=second\nOK\nurl=99\n";
  line_source source;
  line_source_from_text(&source, text);
  vix_client_answer a;
  EXPECT_EQ(read_answer_lines(&source, &a), 2);
  EXPECT_EQ(nb_doc_vix_client_answer(&a), 3);
  EXPECT_DOUBLE_EQ(a.nb_doc_var, 2.5);
  ASSERT_EQ(a.docs.size(), 2u);
  EXPECT_EQ(a.docs[0], "url=7\nrel=0.9\nccd=first\n");
  ASSERT_EQ(a.alerts.size(), 1u);
  EXPECT_EQ(a.alerts[0].first, "speller");
  EXPECT_EQ(a.alerts[0].second, "url=not a document\n");
  std::string v = "kept";
  EXPECT_EQ(answer_field_vix_client_answer(&a, 1, "rel", &v), 0);
  EXPECT_EQ(v, "kept");  // an absent field leaves the value
  EXPECT_EQ(answer_field_vix_client_answer(&a, 1, "ccd", &v), 1);
  EXPECT_EQ(v, "second");
  EXPECT_EQ(answer_field_vix_client_answer(&a, 2, "url", &v), 0);

  // Without "OK": the documents, -3 and "SOCKET ERROR".
  line_source_from_text(&source, "url=1\nrel=1\nurl=2\n");
  EXPECT_EQ(read_answer_lines(&source, &a), -3);
  EXPECT_EQ(a.error, "SOCKET ERROR");
  EXPECT_EQ(a.docs.size(), 2u);

  // A line beyond the bound ends the answer as incomplete.
  std::string big = "url=1\nccd=" + std::string(kMaxAnswerLine + 1, 'x') + "\nOK\n";
  line_source_from_text(&source, big.c_str());
  EXPECT_EQ(read_answer_lines(&source, &a), -3);
}

// ------------------------------------------------ the client
// A server on 127.0.0.1 that answers each connection's first line with
// reply(line); an empty reply closes without answering, "hang" keeps the
// connection open without answering.
struct test_server {
  int listener = -1;
  int port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::vector<std::string> received;
  std::function<std::string(const std::string&)> reply;

  explicit test_server(std::function<std::string(const std::string&)> r) : reply(std::move(r)) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), n), 0);
    EXPECT_EQ(listen(listener, 8), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { serve(); });
  }
  void serve() {
    while (!stop) {
      int c = accept(listener, nullptr, nullptr);
      if (c < 0) return;
      std::string line;
      char ch;
      while (read(c, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
      if (stop) {
        close(c);
        return;
      }
      received.push_back(line);
      std::string r = reply(line);
      if (r == "hang") {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      } else if (!r.empty()) {
        EXPECT_EQ(write(c, r.data(), r.size()), static_cast<ssize_t>(r.size()));
      }
      close(c);
    }
  }
  ~test_server() {
    stop = true;
    shutdown(listener, SHUT_RDWR);
    close(listener);
    thread.join();
  }
};

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), n);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

TEST(IndexServerClient, FailsOverPingsFetchesAndTimesOut) {
  test_server server([](const std::string& line) -> std::string {
    if (line == "PING ENDRQ") return "ping_version=7\nOK\n";
    if (line == "GETDOC 42") return "title\nbody text\n_END_DOC\n";
    if (line == "SLOW") return "hang";
    if (line.rfind("ISEARCH", 0) == 0) return "act,3\nnosuch,0\nEND_INFO\n";
    return "NB_DOC=1\nurl=5\nrel=1\nOK\n";
  });
  qeltest::temp_dir dir;
  const std::string list_file =
      dir.write("servers.txt", "127.0.0.1:" + std::to_string(closed_port()) +
                                   "\n\n127.0.0.1:" + std::to_string(server.port) + "\n");
  index_server_list* list = load_index_server_list(list_file.c_str());
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(first_index_server_host(list), "127.0.0.1");
  set_index_server_timeout(list, 300000);
  vix_client_answer a;
  // Whichever server is chosen first, the request reaches the live one,
  // which becomes the current server.
  EXPECT_EQ(send_text_to_index_server(&a, "BSEARCH FROM=0 TO=9 ENDRQ", list), 1);
  EXPECT_EQ(list->current, 1);
  EXPECT_EQ(ping_index_server(&a, list), 7);
  std::string doc;
  EXPECT_EQ(get_document_from_index_server(&doc, "42", list), 1);
  EXPECT_EQ(doc, "title\nbody text\n");
  // A text with a line end would send two requests: refused.
  EXPECT_EQ(send_text_to_index_server(&a, "PING\nGETDOC 1", list), -1);
  EXPECT_EQ(a.error, "INVALID REQUEST");
  EXPECT_EQ(get_document_from_index_server(&doc, "4 2", list), 0);
  // No answer within the time-out.
  EXPECT_EQ(send_text_to_index_server(&a, "SLOW", list), -3);
  EXPECT_EQ(a.error, "SOCKET ERROR");
  // A term-information request: the lines up to END_INFO are its answer.
  vix_client_request* terms = new_vix_client_request();
  ASSERT_EQ(set_isearch_terms_vix_client_request(terms, "act,nosuch"), 1);
  EXPECT_EQ(send_request_to_index_server(&a, terms, list), 0);
  EXPECT_EQ(a.info, "act,3\nnosuch,0\n");
  free_vix_client_request(terms);
  // Without the live server nothing accepts.
  remove_index_server(list, "127.0.0.1", server.port);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(ping_index_server(&a, list), -1);
  EXPECT_EQ(a.error, "NO SERVER CONNECTION");
  free_index_server_list(list);
  ASSERT_EQ(server.received.size(), 5u);
  EXPECT_EQ(server.received[4].rfind("ISEARCH", 0), 0u) << server.received[4];
  server.received.pop_back();
  EXPECT_EQ(server.received, (std::vector<std::string>{"BSEARCH FROM=0 TO=9 ENDRQ", "PING ENDRQ",
                                                       "GETDOC 42", "SLOW"}));
}

// ------------------------------------------------ index files and building
TEST(IndexFiles, LanguageTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "en.utf8.tkzo"},
      {"English", "en.utf8.tkzo"},
      {"Japanese", "jp.tkzo"},
      {"norwegian", "no.utf8.tkzo"},
      {"BOKMAL  ", "no.utf8.tkzo"},
      {"simplified-chinese", "zh.tkzo"},
      {"klingon", ""},
  };
  for (const auto& [language, file] : cases) EXPECT_EQ(lxutil_index_tokenizer_name(language), file);
}

// Twenty glosses of examples/wordnet-glosses.csv as DOC= with _DOCUMENT_
// numbers 101..120.
struct index_steps : lxtest::lx_session {
  std::vector<std::string> texts;
  void SetUp() override {
    lx_session::SetUp();
    std::vector<std::vector<std::string>> rows;
    std::string error;
    ASSERT_TRUE(qel::parse_csv_text(qeltest::read_file(LXUTIL_EXAMPLES_DIR "/wordnet-glosses.csv"),
                                    rows, &error));
    std::string csv = "_DOCUMENT_,text\n";
    for (size_t r = 1; r < rows.size() && texts.size() < 20; ++r) {
      std::string gloss = rows[r][2], quoted;
      for (char& c : gloss)
        if (c == '\r' || c == '\n') c = ' ';
      for (char c : gloss) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      texts.push_back(gloss);
      csv += std::to_string(100 + texts.size()) + ",\"" + quoted + "\"\n";
    }
    import("docs", csv, "text=char(400)");
  }
  // The lowercased tokens of every text as the index tokenizer cuts them
  // (empty when the tokenizer does not load).
  std::vector<std::vector<std::string>> tokens() const {
    std::vector<std::vector<std::string>> words;
    tokenizer_o* tk = load_tokenizer_o(LXUTIL_RESOURCE_DIR "/en.utf8.tkzo");
    if (!tk) return words;
    token* t = new_token_tokenizer_o(tk);
    for (const std::string& text : texts) {
      words.emplace_back();
      for (int more = first_token_tokenizer_o(tk, t, text.c_str()); more;
           more = next_token_tokenizer_o(tk, t, text.c_str())) {
        std::string w = get_text_token(t);
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        words.back().push_back(w);
      }
    }
    free_token_tokenizer_o(tk, t, 0);
    free_tokenizer_o(tk, 0);
    return words;
  }
  std::string build(const std::string& extra = "") {
    return "proc lxutil doc=work.docs text=text; control initial memloc='s1'; search build load "
           "resources='" LXUTIL_RESOURCE_DIR "' indexpath='" +
           dir.path() + "/' indexname='ix' " + extra + "; run;";
  }
};

TEST_F(index_steps, BuildWritesTheTokensOfEveryDocument) {
  ASSERT_EQ(texts.size(), 20u);
  ASSERT_EQ(run(build()), 0) << s.all_lines();
  // The index against the documents' tokens, counted here.
  const std::vector<std::vector<std::string>> words = tokens();
  ASSERT_EQ(words.size(), texts.size());
  std::map<std::string, std::set<size_t>> df;
  for (size_t d = 0; d < words.size(); ++d)
    for (const std::string& w : words[d]) df[w].insert(d);
  vix* index = load_vix_prefix((dir.path() + "/ix").c_str(), 0);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(get_nb_docs_vix(index), 20u);
  std::string report;
  check_vix(index, report);
  EXPECT_EQ(report, "");
  uint64_t postings = 0;
  for (const auto& [term, docs_of] : df) {
    std::string text = term;
    const uint32_t id = lookup_vix_alph(index->dict, text.data(), 0, 1, 0, nullptr);
    ASSERT_NE(id, MV_NONE) << term;
    EXPECT_EQ(get_term_df_vix(index, id), docs_of.size()) << term;
    postings += docs_of.size();
  }
  uint64_t all = 0;
  for (uint32_t i = 0; i < index->nb_terms; ++i) all += index->df[i];
  EXPECT_EQ(all, postings);
  std::set<std::string> urls;
  for (uint32_t d = 0; d < get_nb_docs_vix(index); ++d) urls.insert(get_doc_url_vix(index, d));
  EXPECT_TRUE(urls.count("101") && urls.count("120")) << *urls.begin();
  free_vix(index, 0);
}

// Ranked searches from the stored context against the same brute-force
// scan: the documents holding any of the words, and for one word the
// occurrences order the hits and give the relative relevance.
TEST_F(index_steps, RankedSearchesMatchABruteForceScan) {
  ASSERT_EQ(run(build()), 0) << s.all_lines();
  const std::vector<std::vector<std::string>> words = tokens();
  ASSERT_EQ(words.size(), texts.size());
  auto count = [&](size_t d, const std::string& x) {
    return static_cast<int>(std::count(words[d].begin(), words[d].end(), x));
  };
  struct ranked_case {
    std::string query;
    std::vector<std::string> any;
  };
  const std::vector<ranked_case> cases = {
      {"act", {"act"}}, {"the", {"the"}}, {"tennis dance", {"tennis", "dance"}}, {"nothere", {}}};
  for (const ranked_case& q : cases) {
    ASSERT_EQ(run("proc lxutil; control memloc='s1'; search ssearch='" + q.query +
                  "' to=20; output doc=work.r; run;"),
              0)
        << q.query << s.all_lines();
    std::vector<size_t> want;
    for (size_t d = 0; d < texts.size(); ++d)
      for (const std::string& w : q.any)
        if (count(d, w) > 0) {
          want.push_back(d);
          break;
        }
    const auto r = rows("r");
    std::set<double> got_ids, want_ids;
    for (const auto& row : r) got_ids.insert(row[0]);
    for (size_t d : want) want_ids.insert(static_cast<double>(101 + d));
    EXPECT_EQ(got_ids, want_ids) << q.query;
    EXPECT_EQ(r.size(), want.size()) << q.query;
    EXPECT_EQ(want.empty(), q.query == "nothere") << q.query;
    // Each hit's snippet shows a query word marked in its text.
    const auto snippets = cells("r");
    for (size_t k = 1; k < snippets.size(); ++k) {
      std::string text = snippets[k][1];
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      bool marked = false;
      for (const std::string& w : q.any)
        marked = marked || text.find("<b>" + w + "</b>") != std::string::npos;
      EXPECT_TRUE(marked) << q.query << ": " << snippets[k][1];
      EXPECT_EQ(text.rfind(" ... ", 0), 0u) << snippets[k][1];
    }
    if (q.any.size() != 1 || r.empty()) continue;
    const std::string& w = q.any[0];
    EXPECT_EQ(r[0][2], 1.0) << q.query;
    int best = 0;
    for (size_t d : want) best = std::max(best, count(d, w));
    for (size_t k = 0; k < r.size(); ++k) {
      const size_t d = static_cast<size_t>(r[k][0]) - 101;
      EXPECT_NEAR(r[k][2], static_cast<double>(count(d, w)) / best, 1e-5) << q.query << " " << k;
      if (k > 0) {
        EXPECT_LE(r[k][2], r[k - 1][2]) << q.query << " " << k;
      }
    }
  }
  // A double quote cannot end the query: it opens a phrase of the query's
  // text, and the request runs as the one query it is.
  ASSERT_EQ(run("proc lxutil; control memloc='s1'; search ssearch='act\" TYPE=\"x' to=20;"
                " output doc=work.quoted; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(issued(508), 0) << s.all_lines();
}

// Boolean searches from the stored context against a brute-force scan of
// the same twenty texts cut by the same tokenizer.
TEST_F(index_steps, BooleanSearchesMatchABruteForceScan) {
  ASSERT_EQ(texts.size(), 20u);
  ASSERT_EQ(run(build()), 0) << s.all_lines();
  const std::vector<std::vector<std::string>> words = tokens();
  ASSERT_EQ(words.size(), texts.size());
  using doc_words = std::vector<std::string>;
  auto count = [](const doc_words& w, const std::string& x) {
    return static_cast<int>(std::count(w.begin(), w.end(), x));
  };
  auto has = [&](const doc_words& w, const std::string& x) { return count(w, x) > 0; };
  auto phrase = [](const doc_words& w, const std::string& a, const std::string& b) {
    for (size_t i = 0; i + 1 < w.size(); ++i)
      if (w[i] == a && w[i + 1] == b) return true;
    return false;
  };
  // "act" and "something" at most `spread` positions apart (with `ordered`,
  // "act" first).
  auto near = [](const doc_words& w, size_t spread, bool ordered) {
    for (size_t i = 0; i < w.size(); ++i)
      for (size_t j = 0; j < w.size(); ++j)
        if (w[i] == "act" && w[j] == "something" && (ordered ? i < j : true) &&
            (i > j ? i - j : j - i) <= spread)
          return true;
    return false;
  };
  struct query_case {
    std::string query;
    std::function<bool(const doc_words&)> match;
    std::string word;  // a one-word query: relevance follows its occurrences
    std::string option = "bsearch";
  };
  const std::vector<query_case> cases = {
      {"^act^", [&](const doc_words& w) { return has(w, "act"); }, "act"},
      {"\"The\"", [&](const doc_words& w) { return has(w, "the"); }, "the"},
      {"(AND, ^act^, ^something^)",
       [&](const doc_words& w) { return has(w, "act") && has(w, "something"); }, ""},
      {"(OR, ^tennis^, ^dance^, ^base^)",
       [&](const doc_words& w) { return has(w, "tennis") || has(w, "dance") || has(w, "base"); },
       ""},
      {"(AND, ^the^, (NOT, ^of^))",
       [&](const doc_words& w) { return has(w, "the") && !has(w, "of"); }, ""},
      {"^least resistance^", [&](const doc_words& w) { return phrase(w, "least", "resistance"); },
       ""},
      // Positional operators: within three positions, and in order.
      {"(DIST_3, ^act^, ^something^)", [&](const doc_words& w) { return near(w, 3, false); }, ""},
      {"(ORD, ^act^, ^something^)", [&](const doc_words& w) { return near(w, w.size(), true); },
       ""},
      {"^nothere^", [](const doc_words&) { return false; }, ""},
      // A simple query, converted to a boolean one.
      {"act -something", [&](const doc_words& w) { return has(w, "act") && !has(w, "something"); },
       "", "stobsearch"},
  };
  lxtest::table the_rows;
  for (const query_case& q : cases) {
    ASSERT_EQ(run("proc lxutil; control memloc='s1'; search " + q.option + "='" + q.query +
                  "' to=20; output doc=work.r; run;"),
              0)
        << q.query << s.all_lines();
    std::vector<size_t> want;
    for (size_t d = 0; d < texts.size(); ++d)
      if (q.match(words[d])) want.push_back(d);
    EXPECT_EQ(want.empty(), q.query == "^nothere^") << q.query;  // each case finds something
    const auto r = rows("r");
    if (q.word == "the") the_rows = r;
    std::set<double> got_ids, want_ids;
    for (const auto& row : r) got_ids.insert(row[0]);
    for (size_t d : want) want_ids.insert(static_cast<double>(101 + d));
    EXPECT_EQ(got_ids, want_ids) << q.query;
    EXPECT_EQ(r.size(), want.size()) << q.query;
    if (q.word.empty() || r.size() != want.size()) continue;
    // One word: the occurrences order the hits (the larger id first among
    // equals) and the relevance is relative to the first hit's.
    std::stable_sort(want.begin(), want.end(), [&](size_t a, size_t b) {
      const int ca = count(words[a], q.word), cb = count(words[b], q.word);
      return ca != cb ? ca > cb : a > b;
    });
    const double top = count(words[want[0]], q.word);
    for (size_t k = 0; k < r.size(); ++k) {
      EXPECT_EQ(r[k][0], static_cast<double>(101 + want[k])) << q.query << " hit " << k;
      EXPECT_NEAR(r[k][2], count(words[want[k]], q.word) / top, 1e-5) << q.query << " hit " << k;
    }
  }
  // Fewer matches than TO= asks: message 503 with the count (here for the
  // query that matches nothing, and the others below twenty).
  EXPECT_GE(issued(503), 1);
  // TO=2 keeps the two best hits.
  ASSERT_GE(the_rows.size(), 3u);
  ASSERT_EQ(run("proc lxutil; control memloc='s1'; search bsearch='^the^' to=2;"
                " output doc=work.two; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(rows("two"), lxtest::table(the_rows.begin(), the_rows.begin() + 2));
  // Queries that are not run: a warning that says why where the request
  // reader does, and no rows.
  const struct {
    const char* query;
    const char* warning;
  } refused[] = {
      {"(AND ^act^)", "WARNING: The query could not be run: its QUERY does not read: "},
      // A pattern that does not compile was left out of the search.
      {"(OR, ^act^, \"^som(e\")",
       "WARNING: The query could not be run: its QUERY does not read: ^som(e does not expand: "
       "Invalid regular expression: missing closing parenthesis."},
      // A query that would close the request's QUERY element early and add
      // an option.
      {"^act^} TIMESAMPLING {^the^", "WARNING: The query could not be run."},
  };
  for (const auto& q : refused) {
    s.log.clear();
    ASSERT_EQ(run(std::string("proc lxutil; control memloc='s1'; search bsearch='") + q.query +
                  "' to=20; output doc=work.bad; run;"),
              0)
        << s.all_lines();
    EXPECT_TRUE(s.has_line(q.warning)) << q.query << "\n" << s.all_lines();
    EXPECT_TRUE(rows("bad").empty()) << q.query;
  }
  // The searches of a thread share one search context; a refused request
  // leaves nothing in it that the next one sees.
  ASSERT_EQ(run("proc lxutil; control memloc='s1'; search bsearch='\"The\"' to=20;"
                " output doc=work.again; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(rows("again"), the_rows);
}

TEST_F(index_steps, BuildRefusals) {
  // An identifier of 2.5: message 817 (an ERROR: the build stops).
  import("bad", "_DOCUMENT_,text\n1,a cat\n2.5,a dog\n");
  const std::string head = "proc lxutil doc=work.bad text=text; control initial release; ";
  EXPECT_GT(run(head + "search build resources='" LXUTIL_RESOURCE_DIR "' indexpath='" + dir.path() +
                "' indexname='b'; run;"),
            0);
  EXPECT_EQ(issued(817), 1) << s.all_lines();
  // A language without a tokenizer: 512.
  EXPECT_GT(run(head + "search build language='klingon' indexpath='" + dir.path() + "'; run;"), 0);
  EXPECT_EQ(issued(512), 1) << s.all_lines();
  // KEY as the only identifier is accepted; the tokenizer is found under
  // QELROOT, and the index lies in INDEXPATH= (no separator added after a
  // folder that ends in one).
  import("keyed", "KEY,text\n3,a cat\n4,a dog\n");
  s.set_env_override("QELROOT", LXUTIL_QELROOT);
  ASSERT_EQ(run("proc lxutil doc=work.keyed text=text; control initial release; search build "
                "indexpath='" +
                dir.path() + "/'; run;"),
            0)
      << s.all_lines();
  vix* index = load_vix_prefix((dir.path() + "/mvindex").c_str(), 0);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(get_nb_docs_vix(index), 2u);
  free_vix(index, 0);
  // LOAD of an index that is not there: 521.
  EXPECT_GT(run("proc lxutil doc=work.keyed text=text; control initial release; search load "
                "indexpath='" +
                dir.path() + "' indexname='none'; run;"),
            0);
  EXPECT_EQ(issued(521), 1) << s.all_lines();
  // An INDEXPATH= below a file: the engine's message, on a line of its own.
  const std::string file = dir.path() + "/plain";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  s.log.clear();
  EXPECT_GT(run("proc lxutil doc=work.keyed text=text; control initial release; search build "
                "indexpath='" +
                file + "/sub' indexname='ix'; run;"),
            0);
  EXPECT_TRUE(s.has_line("ERROR: can't write the index " + file + "/sub/ix (line 1, PROC LXUTIL)"))
      << s.all_lines();
}

// LANGUAGE='arabic' reads ar.utf8.tkzo (it was refused for want of a
// tokenizer), whose marks include the Arabic comma and semicolon: the word
// before them is the same term as elsewhere.
TEST_F(index_steps, ArabicIndexCutsAtArabicMarks) {
  // ar.utf8.tkzo is built with the other tokenizers over chmap.bin.
  if (access(LXUTIL_RESOURCE_DIR "/chmap.bin", R_OK) != 0) GTEST_SKIP() << "chmap.bin is not built";
  import("ar",
         "_DOCUMENT_,text\n1,\"تعذر فتح الملف، حاول مرة أخرى\"\n2,\"الملف مفقود؛ تحقق منه\"\n"
         "3,\"اسم الملف\"\n",
         "text=char(100)");
  ASSERT_EQ(run("proc lxutil doc=work.ar text=text; control initial release; search build "
                "language='arabic' resources='" LXUTIL_RESOURCE_DIR "' indexpath='" +
                dir.path() + "' indexname='ar'; run;"),
            0)
      << s.all_lines();
  vix* index = load_vix_prefix((dir.path() + "/ar").c_str(), 0);
  ASSERT_NE(index, nullptr);
  for (const char* word : {"الملف", "مفقود", "الملف،"}) {
    std::string text = word;
    const uint32_t id = lookup_vix_alph(index->dict, text.data(), 0, 1, 0, nullptr);
    if (std::string(word) == "الملف،") {
      EXPECT_EQ(id, MV_NONE) << word;
      continue;
    }
    ASSERT_NE(id, MV_NONE) << word;
    EXPECT_EQ(get_term_df_vix(index, id), std::string(word) == "الملف" ? 3u : 1u) << word;
  }
  free_vix(index, 0);
}

// A word that the index's tokenizer cuts in parts ("l'option" is "l'" and
// "option" with fr.utf8.tkzo) ranks as the phrase of them, the documents the
// boolean search of the same word finds, and its snippets mark it whole; a
// word with letters beyond ASCII is looked up as written.
TEST_F(index_steps, RankedWordsWithPartsAreTheirPhrase) {
  if (access(LXUTIL_RESOURCE_DIR "/fr.utf8.tkzo", R_OK) != 0)
    GTEST_SKIP() << "fr.utf8.tkzo is not built";
  import("fr",
         "_DOCUMENT_,text\n1,\"Utilisez l'option -v pour lire jusqu'à la fin.\"\n"
         "2,\"Cette option est rare.\"\n3,\"L'OPTION lit l'entrée standard.\"\n"
         "4,\"Voir l’option ici.\"\n5,\"l'entrée est lue, puis l'option -q.\"\n"
         "6,\"Une entrée vide.\"\n",
         "text=char(100)");
  ASSERT_EQ(run("proc lxutil doc=work.fr text=text; control initial memloc='fr'; search build "
                "load language='french' resources='" LXUTIL_RESOURCE_DIR "' indexpath='" +
                dir.path() + "/' indexname='fr'; run;"),
            0)
      << s.all_lines();
  struct word_case {
    std::string query;
    std::set<double> docs;  // read off the texts above
  };
  const std::vector<word_case> cases = {
      {"l'option", {1, 3, 5}},
      {"jusqu'à", {1}},
      {"l'entrée", {3, 5}},
      {"entrée", {3, 5, 6}},
      {"l'option entrée", {1, 3, 5, 6}},
  };
  const auto ids = [&](const char* member) {
    std::set<double> got;
    for (const auto& row : rows(member)) got.insert(row[0]);
    return got;
  };
  for (const word_case& q : cases) {
    ASSERT_EQ(run("proc lxutil; control memloc='fr'; search ssearch=\"" + q.query +
                  "\" to=20; output doc=work.r; run;"),
              0)
        << q.query << s.all_lines();
    EXPECT_EQ(ids("r"), q.docs) << q.query;
    if (q.query.find(' ') != std::string::npos) continue;
    ASSERT_EQ(run("proc lxutil; control memloc='fr'; search undo; run; proc lxutil; control "
                  "memloc='fr'; search bsearch=\"^" +
                  q.query +
                  "^\"; output doc=work.b; run; proc lxutil; control memloc='fr'; "
                  "search undo; run;"),
              0)
        << q.query << s.all_lines();
    EXPECT_EQ(ids("b"), q.docs) << q.query;
    // Every snippet marks the whole word (its parts are shown with a blank
    // between them), never a part alone.
    const auto snippets = cells("r");
    for (size_t k = 1; k < snippets.size(); ++k) {
      const std::string& text = snippets[k][1];
      size_t whole = 0, other = 0;
      for (size_t at = text.find("<b>"); at != std::string::npos; at = text.find("<b>", at + 3)) {
        const size_t end = text.find("</b>", at);
        ASSERT_NE(end, std::string::npos) << text;
        std::string marked;
        for (char c : text.substr(at + 3, end - at - 3))
          if (c != ' ') marked += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ++(marked == q.query ? whole : other);
      }
      EXPECT_GT(whole, 0u) << q.query << ": " << text;
      EXPECT_EQ(other, 0u) << q.query << ": " << text;
    }
  }
}

}  // namespace

// ------------------------------------------------ searches through a runner
namespace {

using namespace lxutil;

// A search runner over fixed answers: the hits of a query (url, rel, snippet;
// an empty rel writes no "rel=" line), served from the request's range.
struct hit {
  std::string url, rel, ccd;
};
struct fixed_engine {
  std::map<std::string, std::vector<hit>> answers;  // "B:" + query or "S:" + squery
  std::vector<lxutil_request> requests;
};
int32_t fixed_runner(void* engine, vix* index, const lxutil_request& r, std::string* answer) {
  auto* e = static_cast<fixed_engine*>(engine);
  if (!index) return -1;
  e->requests.push_back(r);
  const auto it = e->answers.find((r.kind == kRequestRanked ? "S:" + r.squery : "B:" + r.query));
  const std::vector<hit> none;
  const std::vector<hit>& hits = it == e->answers.end() ? none : it->second;
  *answer = "NB_DOC=" + std::to_string(hits.size()) + "\n";
  for (size_t k = static_cast<size_t>(r.from); k < hits.size() && k <= static_cast<size_t>(r.to);
       ++k) {
    *answer += "url=" + hits[k].url + "\n";
    if (!hits[k].rel.empty()) *answer += "rel=" + hits[k].rel + "\n";
    *answer += "ccd=" + hits[k].ccd + "\n";
  }
  *answer += "OK\n";
  return 0;
}

struct searches : lxtest::lx_session {
  fixed_engine engine;
  void SetUp() override {
    lx_session::SetUp();
    lxutil_set_search_runner(&fixed_runner, &engine);
    import("key", lxtest::kKeyCsv, lxtest::kKeyTypes);
    import("data", lxtest::kDataCsv);
    import("d5",
           "_DOCUMENT_,text\n1,a run of dogs\n2,runs and running fish\n3,cat and dog\n"
           "4,the cat runs\n5,a cat and a fish\n");
    ASSERT_EQ(run("proc lxutil key=work.key data=work.data doc=work.d5 text=text; control "
                  "initial memloc='q'; search build load resources='" LXUTIL_RESOURCE_DIR
                  "' indexpath='" +
                  dir.path() + "' indexname='five'; run;"),
              0)
        << s.all_lines();
  }
  void TearDown() override { lxutil_set_search_runner(nullptr, nullptr); }
  int step(const std::string& statements) {
    return run("proc lxutil; control memloc='q'; " + statements + " run;");
  }
  std::set<double> documents_of(const std::string& member) {
    std::set<double> out;
    for (const auto& r : rows(member)) out.insert(r[1]);
    return out;
  }
};

TEST_F(searches, MatchesStayUndoAndComplement) {
  engine.answers["B:\"cat\""] = {{"2", "2.0", "two"}, {"3", "1.0", "three"}, {"4", "0.5", "four"},
                                 {"5", "", "five"},   {"1", "1.5", "one"},   {"9", "1", "nine"}};
  ASSERT_EQ(step("search bsearch='\"cat\"' to=20; output doc=work.r;"), 0) << s.all_lines();
  const auto r = cells("r");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], (std::vector<std::string>{"_DOCUMENT_", "SNIPPET", "RELEVANCE"}));
  EXPECT_EQ(r[1], (std::vector<std::string>{"2", "two", "1"}));
  EXPECT_EQ(r[2][2], "0.5");
  EXPECT_EQ(r[3][2], "0.25");
  EXPECT_EQ(r[4][2], ".");  // no "rel=": missing, not the previous hit's
  EXPECT_EQ(r[5][2], "0.75");
  EXPECT_EQ(issued(503), 1) << s.all_lines();
  ASSERT_EQ(engine.requests.size(), 1u);
  EXPECT_EQ(engine.requests[0].kind, kRequestBoolean);
  EXPECT_EQ(engine.requests[0].from, 0);
  EXPECT_EQ(engine.requests[0].to, 20);
  // A FILTER UNDO cannot lift a search level.
  ASSERT_EQ(step("filter undo;"), 0) << s.all_lines();
  EXPECT_EQ(issued(517), 1);
  ASSERT_EQ(step("search undo;"), 0) << s.all_lines();

  // Documents 3 and 4 match: the others leave the collection until UNDO.
  engine.answers["B:(OR,\"cat\",\"dog\")"] = {{"3", "1", "x"}, {"4", "1", "y"}};
  ASSERT_EQ(step("search stobsearch='cat dog'; output doc=work.r;"), 0) << s.all_lines();
  EXPECT_EQ(rows("r").size(), 2u);
  ASSERT_EQ(step("output out=work.o;"), 0);
  EXPECT_EQ(documents_of("o"), (std::set<double>{3, 4}));
  ASSERT_EQ(step("search undo; output out=work.o;"), 0);
  EXPECT_EQ(documents_of("o"), (std::set<double>{1, 2, 3, 4, 5}));
  // COMP removes the matches and writes nothing; UNDO gives them back.
  ASSERT_EQ(step("search stobsearch='cat dog' comp; output out=work.o doc=work.r;"), 0)
      << s.all_lines();
  EXPECT_EQ(documents_of("o"), (std::set<double>{1, 2, 5}));
  ASSERT_EQ(step("search undo; output out=work.o;"), 0);
  EXPECT_EQ(documents_of("o"), (std::set<double>{1, 2, 3, 4, 5}));
}

// The request is handed over as a record: a query with a brace, a line end
// or "ENDRQ" stays the query and sets nothing else. QUERYDATA= with QUERY
// and BSEARCH reads QUERY, as a simple query, keeping its leading blanks.
TEST_F(searches, RequestRecordsAndQueryData) {
  ASSERT_EQ(step("search bsearch='x} ENDRQ FROM=5 TO=900'; output doc=work.r;"), 0)
      << s.all_lines();
  ASSERT_EQ(engine.requests.size(), 1u);
  EXPECT_EQ(engine.requests[0].query, "x} ENDRQ FROM=5 TO=900");
  EXPECT_EQ(engine.requests[0].from, 0);
  EXPECT_EQ(engine.requests[0].to, 10000);
  ASSERT_EQ(step("search undo;"), 0);
  import("qd", "QUERY,BSEARCH\n  cat +dog  ,\"dog\"\n");
  ASSERT_EQ(step("search querydata=work.qd; output doc=work.r;"), 0) << s.all_lines();
  ASSERT_EQ(engine.requests.size(), 2u);
  EXPECT_EQ(engine.requests[1].query, "(OR,(AND,\"cat\",\"dog\"),\"dog\")");
  ASSERT_EQ(step("search undo;"), 0);
}

// SEARCH levels are bounded like filter levels: the 101st is refused.
TEST_F(searches, SearchLevelsAreBounded) {
  std::string job;
  for (int i = 0; i < 100; ++i)
    job += "proc lxutil; control memloc='q'; search bsearch='\"cat\"'; output doc=work.r; run;\n";
  ASSERT_EQ(run(job), 0) << s.all_lines();
  EXPECT_GT(step("search bsearch='\"cat\"'; output doc=work.r;"), 0);
  EXPECT_EQ(issued(893), 1);
  ASSERT_EQ(step("search undoall; output out=work.o;"), 0) << s.all_lines();
  EXPECT_EQ(documents_of("o"), (std::set<double>{1, 2, 3, 4, 5}));
}

}  // namespace

namespace {

using namespace lxutil;

// Without a document collection every hit is written; SSEARCH= without TO=
// stops at 100.
TEST_F(index_steps, RankedSearchWithoutToStopsAtAHundred) {
  fixed_engine engine;
  for (int d = 1; d <= 150; ++d)
    engine.answers["S:cat"].push_back({std::to_string(d), std::to_string(200 - d), "s"});
  lxutil_set_search_runner(&fixed_runner, &engine);
  ASSERT_EQ(run(build()), 0) << s.all_lines();
  const int rc = run(
      "proc lxutil; control memloc='s1' release; search ssearch='cat'; output doc=work.r; run;");
  lxutil_set_search_runner(nullptr, nullptr);
  ASSERT_EQ(rc, 0) << s.all_lines();
  const auto r = rows("r");
  ASSERT_EQ(r.size(), 100u);
  EXPECT_EQ(r[0][2], 1.0);
  EXPECT_DOUBLE_EQ(r[99][2], 100.0 / 199.0);
  ASSERT_FALSE(engine.requests.empty());
  EXPECT_EQ(engine.requests[0].kind, kRequestRanked);
  EXPECT_EQ(engine.requests[0].fields, (std::vector<std::string>{"body"}));
  EXPECT_EQ(issued(503), 0);
}

// The client's local mode answers from the index it opened, as the
// documents' own tokens say: a request record and the same request as text
// give the documents holding both words.
TEST_F(index_steps, LocalIndexServerAnswersInTheProcess) {
  ASSERT_EQ(run(build()), 0) << s.all_lines();
  const std::vector<std::vector<std::string>> words = tokens();
  ASSERT_EQ(words.size(), texts.size());
  std::set<std::string> want;
  for (size_t d = 0; d < words.size(); ++d) {
    const auto& w = words[d];
    if (std::count(w.begin(), w.end(), "act") && std::count(w.begin(), w.end(), "something"))
      want.insert(std::to_string(101 + d));
  }
  ASSERT_FALSE(want.empty());
  index_server_list* list = new_index_server_list();
  EXPECT_EQ(open_local_index_server(list, (dir.path() + "/nosuch").c_str(), 0, nullptr, nullptr, 1),
            0);
  EXPECT_EQ(list->mode, 0);
  ASSERT_EQ(open_local_index_server(list, (dir.path() + "/ix").c_str(), 0, nullptr, nullptr, 1), 1);
  EXPECT_EQ(list->mode, 1);
  vix_client_request* q = new_vix_client_request();
  set_range_vix_client_request(q, 0, 19);
  ASSERT_EQ(set_bsearch_query_vix_client_request(q, "(AND, ^act^, ^something^)"), 1);
  auto urls = [](const vix_client_answer& a) {
    std::set<std::string> out;
    for (int32_t i = 0; i < static_cast<int32_t>(a.docs.size()); ++i) {
      std::string url;
      if (answer_field_vix_client_answer(&a, i, "url", &url)) out.insert(url);
    }
    return out;
  };
  vix_client_answer a;
  EXPECT_EQ(send_request_to_index_server(&a, q, list), static_cast<int32_t>(want.size()));
  EXPECT_EQ(urls(a), want);
  EXPECT_EQ(a.nb_doc, static_cast<int32_t>(want.size()));
  std::string text;
  ASSERT_EQ(write_vix_request(&text, q), 1);
  text.pop_back();
  vix_client_answer b;
  EXPECT_EQ(send_text_to_index_server(&b, text.c_str(), list), static_cast<int32_t>(want.size()));
  EXPECT_EQ(urls(b), want);
  // A request that does not read answers nothing, and the next one runs.
  EXPECT_EQ(send_text_to_index_server(&b, "BSEARCH QUERY={(AND ^act^)} ENDRQ", list), 0);
  EXPECT_TRUE(b.docs.empty());
  EXPECT_EQ(send_request_to_index_server(&b, q, list), static_cast<int32_t>(want.size()));
  // The same index opened from its images at mapping level 2, with its
  // dictionary image, answers alike.
  const std::string prefix = dir.path() + "/ix";
  ASSERT_EQ(create_images_vix(prefix.c_str()), 1);
  ASSERT_EQ(
      open_local_index_server(list, prefix.c_str(), 2, nullptr, (prefix + ".salph").c_str(), 1), 1);
  vix_client_answer c;
  EXPECT_EQ(send_request_to_index_server(&c, q, list), static_cast<int32_t>(want.size()));
  EXPECT_EQ(urls(c), want);
  free_vix_client_request(q);
  free_index_server_list(list);
}

}  // namespace
