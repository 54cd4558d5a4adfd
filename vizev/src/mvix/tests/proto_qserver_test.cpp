// The query server over 127.0.0.1 on ephemeral ports: held-back MORE
// answers, closing after a request, the recent-query ring and its page, the
// administration (allowed peers, POST-only actions, Unload waiting for the
// answer in flight), hidden session keys, bounds on what a peer sends, and
// 100 concurrent connections whose answers equal the in-process ones.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/tests/options_builder.h"
#include "mvix/tests/qserver_client.h"
#include "mvix/tests/request_protocol.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_builder_server_lock.h"
#include "mvix/vix/vix_serialized.h"
#include "mvskt/skt.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"

namespace {

using qs_test::connect_to;
using qs_test::read_answers;
using qs_test::send_text;

using mvix_test::protocol;

// The base class builds the collection. The tests take three things from it: the prefix its files
// live under, its folder (dir) for logs and other files, and its open index (c.index), which
// supplies the expected answers.
struct qserver_fixture : search_test::built_collection {
  qserver_fixture() : built_collection(69, 300, 40, "1", "0") {}
};
// The collection is built on first use and then shared by the tests of this process. It is not
// deleted, so no destructor runs at exit. Because its folder is shared too, tests that write logs
// there use their own name prefix and remove the files afterwards.
qserver_fixture& qserver_shared() {
  static qserver_fixture* f = new qserver_fixture;
  return *f;
}

// An array rather than a pointer, so that sizeof gives the length: 19 with the closing null, so an
// answer is 18 bytes. HeldBackAnswersAreBounded computes its limit from that.
const char kPing[] = "ping_version=1\nOK\n";

// Builds one request line without its newline, which the callers add when they send it. extra goes
// in right after "FSEARCH ", so it has to end with a space of its own: "LANG=en " gives "FSEARCH
// LANG=en FROM=0 TO=9 ...".
std::string qserver_fsearch(const std::string& plain, uint32_t to = 9,
                            const std::string& extra = "") {
  // The plain query goes between the braces unescaped, so quotes and plus signs in it reach the
  // query parser as they are.
  return "FSEARCH " + extra + "FROM=0 TO=" + std::to_string(to) +
         " FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" SQUERY={" + plain +
         "} ENDTYPE ENDRQ";
}

// The in-process answer of a request on index.
std::string in_process(const std::string& text, vix* index) {
  // A fresh context for each call, so no state of one request reaches the next expected answer.
  vix_search_context* c = new_vix_search_context();
  std::string answer = "(refused)";
  // Parse, search and collect run in this order, and the first one that fails skips the rest. The
  // answer then stays "(refused)", a text that cannot be mistaken for a written answer beginning
  // with NB_DOC.
  if (run_request_text_vix(c->request, protocol()->data, nullptr, c, text.c_str(), index) &&
      run_search_vix(c->result, c->request, index, nullptr, nullptr, c) &&
      collect_search_vix(c->result, c->request, index, nullptr, c))
    write_vix_answer(&answer, c->result, index, c->request, protocol(), c);
  // The answer was written into a string of its own, so it outlives the context and the result
  // inside it.
  free_vix_search_context(c, 0);
  return answer;
}

// A query server over the shared index (or another) for one test.
struct qserver {
  // Initialized before the constructor body runs, which fills it in and hands it to the server.
  vix_index_spec* spec = new_vix_index_spec();
  vix_query_server* qs = nullptr;
  // Three ways to start: with the index passed in, with a newly loaded handle on the shared files
  // when none is given, or with no index at all when open_shared is false. The struct keeps no
  // pointer to the index and does not free it itself.
  explicit qserver(vix_query_server_options o, vix* index = nullptr, bool open_shared = true) {
    // Set in all three cases: it is what LoadIndex reloads from after an unload, and what an
    // INDEX_PREFIX in a request is matched against.
    set_prefix_vix_index_spec(spec, qserver_shared().prefix.c_str());
    // A handle separate from the fixture's own, so a test that unloads the served index leaves the
    // one used by in_process() open.
    if (index == nullptr && open_shared)
      index = load_vix_prefix(qserver_shared().prefix.c_str(), 0);
    // A refused start leaves qs null, as LogThatCannotBeOpenedStopsTheStart expects. Check it
    // before calling port(), admin(), secret() or state(), which pass it on unchecked.
    qs = start_vix_query_server(o, protocol(), index, spec);
  }
  // The server was given the pointer to spec when it started, so it goes first and the description
  // after it.
  ~qserver() {
    free_vix_query_server(qs);
    free_vix_index_spec(spec, 0);
  }
  int port() const { return vix_query_server_port(qs); }
  int admin() const { return vix_query_server_admin_port(qs); }
  std::string secret() const { return vix_query_server_admin_secret(qs); }
  vix_server_state* state() const { return vix_query_server_state(qs); }
};

// Common settings, which the tests then adjust. timeout_us is in microseconds, so 5000000 is five
// seconds for a peer to finish a request. wait_ms is in milliseconds and limits how long a request
// waits for an index that is not loaded.
vix_query_server_options options(int threads = 2) {
  vix_query_server_options o;
  o.threads = threads;
  o.timeout_us = 5000000;
  o.wait_ms = 300;
  return o;
}

// In network byte order, the same order inet_addr() returns, since both kinds of value are put
// into allowed_peers.
uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

// An administration request with the Host of the pages unless headers
// name another; a body is sent as a form.
std::string admin_request(int port, const std::string& method, const std::string& path,
                          const std::string& body = "", const std::string& headers = "") {
  // The header lines are joined as given, so each line passed in headers must end with its own CR
  // LF. The blank line that ends the head is added at the return.
  std::string head = method + " " + path + " HTTP/1.0\r\n";
  // The search looks for the literal text "Host:", so an empty "Host:\r\n" also counts as naming
  // one and suppresses the default. The "no Host" case below depends on this.
  if (headers.find("Host:") == std::string::npos)
    head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  head += headers;
  // Without a body no Content-Length is sent either, so a POST can be tried with its secret in a
  // header alone.
  if (!body.empty())
    head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n";
  return qs_test::exchange(port, head + "\r\n" + body);
}

TEST(QueryServer, MorePingAndPingInOneWrite) {
  qserver srv(options());
  ASSERT_NE(srv.qs, nullptr);
  // Both requests in one write: the first answer waits for the second.
  int s = connect_to(srv.port());
  // MORE tells the server to hold this answer back until a later request without MORE is answered;
  // both then arrive together and in order.
  ASSERT_TRUE(send_text(s, "MORE PING ENDRQ\nPING ENDRQ\n"));
  EXPECT_EQ(read_answers(s, 2), std::string(kPing) + kPing);
  // The connection stays open for further requests.
  ASSERT_TRUE(send_text(s, "PING ENDRQ\n"));
  EXPECT_EQ(read_answers(s, 1), kPing);
  close_socket(s);
  // Sent apart: nothing comes back for the MORE request alone.
  s = connect_to(srv.port());
  ASSERT_TRUE(send_text(s, "MORE PING ENDRQ\n"));
  // Zero means nothing became readable within 300000 microseconds. A closed connection would also
  // count as readable, so this shows both that the answer is held and that the connection is still
  // open.
  EXPECT_EQ(wait_readable_socket(s, 300000), 0);
  ASSERT_TRUE(send_text(s, "PING ENDRQ\n"));
  EXPECT_EQ(read_answers(s, 2), std::string(kPing) + kPing);
  close_socket(s);
}

TEST(QueryServer, CloseAfterRequestReadsOneRequest) {
  // The same two requests are sent under both settings, so the option is the one thing that
  // differs.
  for (int close_after : {1, 0}) {
    SCOPED_TRACE(close_after);
    vix_query_server_options o = options();
    o.close_after_request = close_after;
    qserver srv(o);
    ASSERT_NE(srv.qs, nullptr);
    const int s = connect_to(srv.port());
    // Both requests go out in one write, so the second has already been sent when the server
    // decides whether to close after the first.
    ASSERT_TRUE(send_text(s, "PING ENDRQ\nPING ENDRQ\n"));
    // Closed after one answer, or both answered on a connection left open.
    std::string got = read_answers(s, close_after ? 0 : 2, 3000000);
    EXPECT_EQ(got, close_after ? std::string(kPing) : std::string(kPing) + kPing);
    if (!close_after) {
      // Readable would mean either surplus bytes or an end of file. Zero rules out both: two
      // answers came and the connection stayed open.
      EXPECT_EQ(wait_readable_socket(s, 200000), 0);
    }
    close_socket(s);
  }
}

TEST(QueryServer, SingleLoopAnswersOneRequestPerConnection) {
  // Zero threads selects the single loop, which reads one request and closes.
  qserver srv(options(0));
  ASSERT_NE(srv.qs, nullptr);
  // With the worker threads these two lines give two answers. Here the second line is not read,
  // and the answer to the MORE request is sent by itself instead of being held for a successor.
  EXPECT_EQ(qs_test::exchange(srv.port(), "MORE PING ENDRQ\nPING ENDRQ\n"), kPing);
  const std::string q = qserver_fsearch("w1 w2");
  EXPECT_EQ(qs_test::exchange(srv.port(), q + "\n"), in_process(q, qserver_shared().c.index.get()));
}

TEST(QueryServer, RequestsThatDoNotParseAreAnsweredWithWhy) {
  qserver srv(options());
  ASSERT_NE(srv.qs, nullptr);
  // The line that does not parse gets the error answer naming where it
  // stops, and the connection goes on to the next request.
  EXPECT_EQ(qs_test::exchange(srv.port(), "not a request\nPING  ENDRQ\nPING ENDRQ\n"),
            "NB_DOC=0\nALERT=ERROR\nrequest not understood at byte 0 (after \"\"): expected "
            "\"FSEARCH\", \"_FSEARCH\", \"BSEARCH\", \"_BSEARCH\", \"QASEARCH\", \"_QASEARCH\", "
            "\"GETDOC\", \"_GETDOC\", \"PING\", \"ISEARCH\", \"RELDOC\", \"MORE \", \"CSEARCH\" or "
            "\"_CSEARCH\"\nEND_ALERT\nOK\n"
            "NB_DOC=0\nALERT=ERROR\nrequest not understood at byte 5 (after \"PING \"): expected "
            "\"ENDRQ\"\nEND_ALERT\nOK\n" +
                std::string(kPing));
  // A LANG that names no language is answered with why; a known one runs
  // (this index has no language table: LANG stays 0).
  const std::string lang_en = qserver_fsearch("w1 w2", 9, "LANG=en ");
  // The second expected answer is computed from the query without LANG, since "en" makes no
  // difference on this index.
  EXPECT_EQ(qs_test::exchange(srv.port(),
                              qserver_fsearch("w1 w2", 9, "LANG=nolang ") + "\n" + lang_en + "\n"),
            "NB_DOC=0\nALERT=ERROR\nrequest not run: LANG=nolang names no language\nEND_ALERT\n"
            "OK\n" +
                in_process(qserver_fsearch("w1 w2"), qserver_shared().c.index.get()));
  // A line longer than the bound is answered with why and read to its end;
  // empty lines between requests are passed over, as on standard input.
  const std::string too_long =
      "NB_DOC=0\nALERT=ERROR\nrequest not understood: the line is longer than " +
      std::to_string(VIX_REQUEST_MAX_LINE) + " bytes\nEND_ALERT\nOK\n";
  // Ten bytes over the limit, and nothing in the line is a request. The reply is about the length,
  // not about byte 0, so the length check comes before parsing.
  EXPECT_EQ(qs_test::exchange(srv.port(), std::string(VIX_REQUEST_MAX_LINE + 10, 'x') + "\n"),
            too_long);
  // This line begins with a valid request and is 11 bytes over the limit. Exactly one error and
  // one ping come back, so the start of the line was not run and its tail was not taken for
  // another request.
  EXPECT_EQ(qs_test::exchange(srv.port(), "PING ENDRQ " + std::string(VIX_REQUEST_MAX_LINE, 'x') +
                                              "\nPING ENDRQ\n"),
            too_long + kPing);
  // A line holding just a carriage return counts as empty too. Neither kind produces an answer, so
  // two pings remain.
  EXPECT_EQ(qs_test::exchange(srv.port(), "\n\r\nPING ENDRQ\n\nPING ENDRQ\n"),
            std::string(kPing) + kPing);
  // A request that never ends is given up after the time-out.
  vix_query_server_options o = options();
  // The server gives up after 0.3 seconds while the client is ready to wait 5, so the empty result
  // comes from the server closing and not from the client's own limit.
  o.timeout_us = 300000;
  qserver quick(o);
  const int s = connect_to(quick.port());
  ASSERT_TRUE(send_text(s, "PING EN"));
  EXPECT_EQ(read_answers(s, 0, 5000000), "");
  close_socket(s);
  // The workers are all still there.
  EXPECT_EQ(qs_test::exchange(srv.port(), "PING ENDRQ\n"), kPing);
}

TEST(QueryServer, HeldBackAnswersAreBounded) {
  vix_query_server_options o = options();
  // Room for exactly three held answers: 3 * 18 = 54 bytes. The sizeof of kPing includes the
  // closing null, hence the minus one.
  o.max_held_bytes = 3 * (sizeof kPing - 1);
  qserver srv(o);
  ASSERT_NE(srv.qs, nullptr);
  std::string many;
  for (int i = 0; i < 3; ++i) many += "MORE PING ENDRQ\n";
  // Three held answers fill the 54 bytes exactly and are accepted. The answer of the last request
  // is not held, so the 72 bytes sent in total do not exceed the limit.
  EXPECT_EQ(qs_test::exchange(srv.port(), many + "PING ENDRQ\n"),
            std::string(kPing) + kPing + kPing + kPing);
  // A fourth held answer would need 72 bytes. The connection then gets nothing at all, not even
  // the three answers already held.
  EXPECT_EQ(qs_test::exchange(srv.port(), many + "MORE PING ENDRQ\nPING ENDRQ\n"), "");
}

TEST(QueryServer, RingOfThreeListsTheLastThreeOldestFirst) {
  // Five queries go into three places, so the first two are overwritten. The number added with a
  // query is its count of matches, leaving 3, 4 and 5 with an average of 12 / 3 = 4.
  vix_recent_queries* ring = vix_recent_queries_new(3);
  for (int i = 1; i <= 5; ++i)
    vix_recent_queries_add(ring, ("query" + std::to_string(i) + " <&\">").c_str(), i);
  std::string page;
  write_statistics_vix_recent_queries(&page, ring);
  vix_recent_queries_free(ring);
  EXPECT_EQ(page.find("query1"), std::string::npos);
  EXPECT_EQ(page.find("query2"), std::string::npos);
  const size_t a = page.find("query3"), b = page.find("query4"), c = page.find("query5");
  // A missing text gives npos, the largest size_t, which would satisfy the order checks below.
  // Once c is known to be found, a < b < c also proves that the other two were found.
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The query text comes from clients and goes into an HTML page, so markup characters have to be
  // escaped.
  EXPECT_NE(page.find("query3 &lt;&amp;&quot;&gt;"), std::string::npos);
  EXPECT_NE(page.find("<p>Average number of matches:  4</p>"), std::string::npos);
  // Bars: 0, 25 and 50 pixels between the least and the most matches.
  EXPECT_NE(page.find("padding-right: 0px"), std::string::npos);
  EXPECT_NE(page.find("padding-right: 25px"), std::string::npos);
  EXPECT_NE(page.find("padding-right: 50px"), std::string::npos);
}

TEST(QueryServer, AverageIsRoundedPlainly) {
  // Halves go up: 5 / 2 = 2.5 becomes 3, and 5 / 3 = 1.67 becomes 2. The rows with equal values
  // check that a whole average, even or odd, is left alone. The empty ring must give 0 without
  // dividing by its count.
  const struct {
    std::vector<int32_t> matches;
    const char* average;
  } rows[] = {{{2, 3}, "3"}, {{4, 4}, "4"}, {{3, 3}, "3"}, {{1, 2, 2}, "2"}, {{}, "0"}};
  for (const auto& row : rows) {
    vix_recent_queries* ring = vix_recent_queries_new(10);
    for (int32_t m : row.matches) vix_recent_queries_add(ring, "q", m);
    std::string page;
    write_statistics_vix_recent_queries(&page, ring);
    vix_recent_queries_free(ring);
    EXPECT_NE(page.find(std::string("<p>Average number of matches:  ") + row.average + "</p>"),
              std::string::npos)
        << page;
  }
}

TEST(QueryServer, AdministrationAnswersAllowedPeersOnly) {
  // An empty list allows nobody, and a list with another address does not admit the loopback
  // address this test connects from.
  const std::vector<std::vector<uint32_t>> refused = {{}, {inet_addr("10.1.2.3")}};
  for (const auto& peers : refused) {
    vix_query_server_options o = options();
    // Port 0 lets the system choose a free port, which admin() then reports.
    o.admin_port = 0;
    o.allowed_peers = peers;
    qserver srv(o);
    ASSERT_NE(srv.qs, nullptr);
    // Elsewhere a GET of this path gets 405. Here both methods get 403 with the address message,
    // so the peer is checked before the method.
    for (const char* method : {"GET", "POST"}) {
      const std::string page = admin_request(srv.admin(), method, "/admin/Shutdown");
      // rfind() with position 0 can match at the very start alone, so this is a "begins with"
      // test; it is used the same way throughout.
      EXPECT_EQ(page.rfind("HTTP/1.0 403 Forbidden\n", 0), 0u) << page;
      EXPECT_NE(page.find("<p><b>Error:</b>  You have attempted to connect from an unauthorized "
                          "IP address.</p>\n"),
                std::string::npos);
    }
    // The process keeps running and answering.
    EXPECT_EQ(qs_test::exchange(srv.port(), "PING ENDRQ\n"), kPing);
    EXPECT_EQ(srv.state()->stop.load(), 0);
  }
}

TEST(QueryServer, ActionsNeedPost) {
  vix_query_server_options o = options();
  o.admin_port = 0;
  o.allowed_peers = {loopback()};
  qserver srv(o);
  ASSERT_NE(srv.qs, nullptr);
  const std::string menu = admin_request(srv.admin(), "GET", "/admin");
  EXPECT_EQ(menu.rfind("HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html>\n", 0), 0u) << menu;
  EXPECT_NE(menu.find("<title>Morvanta Indexer Administration</title>"), std::string::npos);
  EXPECT_NE(menu.find("<form method=\"post\" action=\"/admin/Shutdown\">"), std::string::npos);
  EXPECT_EQ(admin_request(srv.admin(), "GET", "/admin/").rfind("HTTP/1.0 200 OK\n", 0), 0u);
  EXPECT_EQ(admin_request(srv.admin(), "GET", "/elsewhere").rfind("HTTP/1.0 404 Not Found\n", 0),
            0u);
  // A plain GET changes nothing.
  for (const char* path : {"/admin/UnloadIndex", "/admin/LoadIndex", "/admin/Shutdown"}) {
    // These requests come from an allowed peer with a correct Host, so the method is what they are
    // refused for.
    const std::string page = admin_request(srv.admin(), "GET", path);
    EXPECT_EQ(page.rfind("HTTP/1.0 405 Method Not Allowed\n", 0), 0u) << page;
  }
  EXPECT_EQ(srv.state()->index_loaded, 1);
  EXPECT_EQ(srv.state()->stop.load(), 0);
  const std::string q = qserver_fsearch("w3");
  // Computed once and compared before the unload and again after the reload, so the reloaded index
  // must answer exactly as the first one did.
  const std::string expected = in_process(q, qserver_shared().c.index.get());
  EXPECT_EQ(qs_test::exchange(srv.port(), q + "\n"), expected);
  // POST unloads and loads again (from the index description).
  const struct {
    const char* path;
    const char* message;
  } steps[] = {
      {"/admin/UnloadIndex", "<p><b>Info:</b>  Unloaded index.</p>\n"},
      {"/admin/UnloadIndex",
       "<p><b>Error:</b>  Could not unload index.  It is already unloaded.</p>\n"},
      {"/admin/LoadIndex", "<p><b>Info:</b>  Loaded index.</p>\n"},
      {"/admin/LoadIndex", "<p><b>Error:</b>  Could not load index.  It is already loaded.</p>\n"},
  };
  // Iterates by reference because the address of step is compared with the array's start below;
  // that holds for the first row, the one that gets the additional confirm field.
  for (const auto& step : steps) {
    // The form carries the secret, as the menu's forms do; other fields are
    // passed over.
    const std::string page =
        admin_request(srv.admin(), "POST", step.path,
                      "secret=" + srv.secret() + (&step == steps ? "&confirm=1" : ""));
    EXPECT_NE(page.find(step.message), std::string::npos) << step.path << "\n" << page;
  }
  EXPECT_EQ(qs_test::exchange(srv.port(), q + "\n"), expected);
  const std::string bye =
      admin_request(srv.admin(), "POST", "/admin/Shutdown", "secret=" + srv.secret());
  EXPECT_NE(bye.find("<p><b>Info:</b>  Shutting down server now.</p>\n"), std::string::npos);
  // The page is answered before the server has finished, so wait for it to end before looking at
  // the stop flag.
  wait_vix_query_server(srv.qs);
  EXPECT_EQ(srv.state()->stop.load(), 1);
}

TEST(QueryServer, SessionKeysAreHiddenInLogsAndStatistics) {
  qserver_fixture& f = qserver_shared();
  vix_query_server_options o = options(1);
  o.admin_port = 0;
  o.allowed_peers = {loopback()};
  o.log_level = 3;
  o.log_prefix = f.dir.path("qlog");
  std::string log_text;
  {
    // The inner scope destroys the server before the log is read, so everything it wrote is in the
    // file by then.
    qserver srv(o);
    ASSERT_NE(srv.qs, nullptr);
    // No session key is set in the options, so the search runs with this one. The point is where
    // the value shows up afterwards.
    const std::string q = qserver_fsearch("w5", 9, "SESSION_KEY=\"hunter2\" ");
    const std::string answer = qs_test::exchange(srv.port(), q + "\n");
    EXPECT_EQ(answer.rfind("NB_DOC=", 0), 0u) << answer;
    const std::string page = admin_request(srv.admin(), "GET", "/admin/Statistics");
    EXPECT_NE(page.find("Refresh: 5; URL=/admin/Statistics\n"), std::string::npos);
    // The parameter name must still be there while its value is gone; otherwise a page that left
    // out the query altogether would pass.
    EXPECT_NE(page.find("SESSION_KEY="), std::string::npos) << page;
    EXPECT_EQ(page.find("hunter2"), std::string::npos);
  }
  // The log's file name continues after "qlog.log.", so it is found by its beginning. Each file is
  // removed once read because the folder belongs to the shared fixture.
  int logs = 0;
  for (const auto& e : std::filesystem::directory_iterator(f.dir.dir()))
    if (e.path().filename().string().rfind("qlog.log.", 0) == 0) {
      ++logs;
      log_text += mvix_test::read_all(e.path().string());
      std::filesystem::remove(e.path());
    }
  EXPECT_EQ(logs, 1);
  EXPECT_NE(log_text.find("TIME="), std::string::npos);
  EXPECT_NE(log_text.find("SESSION_KEY="), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("NB_DOC="), std::string::npos);
  EXPECT_EQ(log_text.find("hunter2"), std::string::npos);
}

// The pages answer only requests that name them by their own address, come
// from no other site, and, for an action, carry the server's secret in a
// POST: what a page of another site can make a browser send gets nothing.
TEST(QueryServer, AdministrationChecksHostOriginAndSecret) {
  qserver_fixture& f = qserver_shared();
  vix_query_server_options o = options(1);
  o.admin_port = 0;
  o.allowed_peers = {loopback()};
  o.admin_secret_file = f.dir.path("admin.secret");
  qserver srv(o);
  ASSERT_NE(srv.qs, nullptr);
  const std::string q = qserver_fsearch("w3");
  // Puts a query into the recent list, so that the check for FSEARCH in refused pages below has
  // something to find if a page leaks.
  ASSERT_NE(qs_test::exchange(srv.port(), q + "\n"), "");
  const std::string port = std::to_string(srv.admin());
  const std::string secret = srv.secret();
  ASSERT_EQ(secret.size(), 32u);
  // Needed in rows that set Referer or Origin, or a second Host, so that the other header is the
  // reason for the result. Rows without any Host get the same line from admin_request().
  const std::string here = "Host: 127.0.0.1:" + port + "\r\n";
  // Refused rows are kept close to valid requests. "other port" has the right address, "two Hosts"
  // begins with the correct one, two rows with a foreign or null Origin carry the right secret,
  // and the wrong secret has the right length of 32.
  const struct {
    const char* name;
    const char* method;
    const char* path;
    std::string headers, body;
    const char* status;
  } cases[] = {
      {"menu", "GET", "/admin", "", "", "HTTP/1.0 200 OK\n"},
      {"menu by name", "GET", "/admin", "Host: localhost:" + port + "\r\n", "",
       "HTTP/1.0 200 OK\n"},
      {"statistics of same site", "GET", "/admin/Statistics",
       here + "Referer: http://127.0.0.1:" + port + "/admin\r\n", "", "HTTP/1.0 200 OK\n"},
      {"no Host", "GET", "/admin/Statistics", "Host:\r\n", "", "HTTP/1.0 403 Forbidden\n"},
      {"other host", "GET", "/admin/Statistics", "Host: evil.example\r\n", "",
       "HTTP/1.0 403 Forbidden\n"},
      {"other port", "GET", "/admin", "Host: 127.0.0.1:1\r\n", "", "HTTP/1.0 403 Forbidden\n"},
      {"two Hosts", "GET", "/admin", here + "Host: evil.example\r\n", "",
       "HTTP/1.0 403 Forbidden\n"},
      {"other site's referer", "GET", "/admin/Statistics",
       here + "Referer: http://evil.example/page\r\n", "", "HTTP/1.0 403 Forbidden\n"},
      {"other origin with the secret", "POST", "/admin/Shutdown",
       here + "Origin: http://evil.example\r\n", "secret=" + secret, "HTTP/1.0 403 Forbidden\n"},
      {"null origin", "POST", "/admin/UnloadIndex", here + "Origin: null\r\n", "secret=" + secret,
       "HTTP/1.0 403 Forbidden\n"},
      {"no secret", "POST", "/admin/Shutdown", "", "", "HTTP/1.0 403 Forbidden\n"},
      {"wrong secret", "POST", "/admin/UnloadIndex", "", "secret=" + std::string(32, '0'),
       "HTTP/1.0 403 Forbidden\n"},
      {"GET with the secret", "GET", "/admin/Shutdown", "X-Admin-Secret: " + secret + "\r\n", "",
       "HTTP/1.0 405 Method Not Allowed\n"},
  };
  for (const auto& c : cases) {
    const std::string page = admin_request(srv.admin(), c.method, c.path, c.body, c.headers);
    EXPECT_EQ(page.rfind(c.status, 0), 0u) << c.name << "\n" << page;
    // Successful pages are exempt: the menu contains the secret in its forms and the statistics
    // show the queries.
    if (std::string(c.status) != "HTTP/1.0 200 OK\n") {
      EXPECT_EQ(page.find("FSEARCH"), std::string::npos) << c.name;
      EXPECT_EQ(page.find(secret), std::string::npos) << c.name;
    }
  }
  // The table tried both Unload and Shutdown, so the status lines alone are not enough: the state
  // must show that none took effect.
  EXPECT_EQ(srv.state()->index_loaded, 1);
  EXPECT_EQ(srv.state()->stop.load(), 0);
  // The menu's forms carry the secret; with it, from the same site, the
  // actions work, the secret in the form or in its header.
  EXPECT_NE(admin_request(srv.admin(), "GET", "/admin")
                .find("<input type=\"hidden\" name=\"secret\" value=\"" + secret + "\">"),
            std::string::npos);
  // The body is empty here, so the header is the one place the secret comes from. The Origin is
  // the server's own address with its port and is accepted.
  EXPECT_NE(
      admin_request(srv.admin(), "POST", "/admin/UnloadIndex", "",
                    "X-Admin-Secret: " + secret + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n")
          .find("Unloaded index."),
      std::string::npos);
  EXPECT_NE(admin_request(srv.admin(), "POST", "/admin/LoadIndex", "secret=" + secret)
                .find("Loaded index."),
            std::string::npos);
  // The secret file holds it, for the administrator alone.
  struct stat st;
  ASSERT_EQ(stat(o.admin_secret_file.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0600 is read and write for the
  // owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(mvix_test::read_all(o.admin_secret_file), secret + "\n");
  // A second server started with the same options draws a new secret. The file was compared before
  // this, since both servers are given the same path.
  qserver other(o);
  ASSERT_NE(other.qs, nullptr);
  EXPECT_NE(other.secret(), secret);
}

// With a session key set, searches must carry it; PING needs none. A
// refused line is logged with its key masked, however it was spelt.
TEST(QueryServer, SessionKeyIsCheckedAndNeverLogged) {
  qserver_fixture& f = qserver_shared();
  vix_query_server_options o = options(1);
  o.session_key = "sesame";
  o.log_level = 1;
  o.log_prefix = f.dir.path("keylog");
  {
    qserver srv(o);
    ASSERT_NE(srv.qs, nullptr);
    const std::string with = qserver_fsearch("w5", 9, "SESSION_KEY=\"sesame\" ");
    EXPECT_EQ(qs_test::exchange(srv.port(), with + "\n").rfind("NB_DOC=", 0), 0u);
    // One key differs from the right one in its last letter alone, and the other request has none.
    // Both connections end without an answer, unlike lines that do not parse, which are told why.
    for (const std::string& refused :
         {qserver_fsearch("w5", 9, "SESSION_KEY=\"sesamf\" "), qserver_fsearch("w5", 9)})
      EXPECT_EQ(qs_test::exchange(srv.port(), refused + "\n"), "") << refused;
    // Lines that do not parse are answered with why, never with the key.
    for (const std::string& unparsed :
         {std::string("session_key=sesame junk"), std::string("FSEARCH SESSION_KEY = sesame x"),
          std::string("FSEARCH SESSION_KEY=\"sesame\" FROM=x")}) {
      const std::string answer = qs_test::exchange(srv.port(), unparsed + "\n");
      EXPECT_EQ(answer.rfind("NB_DOC=0\nALERT=ERROR\nrequest not understood", 0), 0u) << answer;
      EXPECT_EQ(answer.find("sesame"), std::string::npos) << answer;
    }
    EXPECT_EQ(qs_test::exchange(srv.port(), "PING ENDRQ\n"), kPing);
  }
  std::string log_text;
  for (const auto& e : std::filesystem::directory_iterator(f.dir.dir()))
    if (e.path().filename().string().rfind("keylog.log.", 0) == 0) {
      log_text += mvix_test::read_all(e.path().string());
      std::filesystem::remove(e.path());
    }
  // Just the value is replaced. The name as it was typed and the rest of the line stay readable in
  // the log.
  EXPECT_NE(log_text.find("session_key=(hidden) junk"), std::string::npos) << log_text;
  EXPECT_EQ(log_text.find("sesame"), std::string::npos) << log_text;
}

TEST(QueryServer, LogThatCannotBeOpenedStopsTheStart) {
  // Created before the server, so it is in place when the start reports its error.
  vizev_testing::recording_handler rec;
  vix_query_server_options o = options();
  o.log_level = 1;
  o.log_prefix = qserver_shared().dir.path("no/such/folder/log");
  qserver srv(o);
  EXPECT_EQ(srv.qs, nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't open error log\n"));
}

TEST(QueryServer, RequestsNameOnlyListedIndexes) {
  qserver_fixture& f = qserver_shared();
  // Starts without an open index, so the index has to come from the INDEX_PREFIX of a request. The
  // description lists the shared prefix and nothing else.
  qserver srv(options(), nullptr, false);
  ASSERT_NE(srv.qs, nullptr);
  const std::string listed = qserver_fsearch("w7", 9, "INDEX_PREFIX=\"" + f.prefix + "\" ");
  // Naming the listed index must give the same answer as the plain query run on it directly.
  EXPECT_EQ(qs_test::exchange(srv.port(), listed + "\n"),
            in_process(qserver_fsearch("w7"), f.c.index.get()));
  // Another path, and a listed path's lock file, are never made from a
  // request.
  const std::string other = f.dir.path("elsewhere");
  EXPECT_EQ(qs_test::exchange(srv.port(),
                              qserver_fsearch("w7", 9, "INDEX_PREFIX=\"" + other + "\" ") + "\n"),
            "");
  EXPECT_FALSE(std::filesystem::exists(other + ".qs.lock"));
  // Dumps are off: no file appears in the current folder.
  const auto before = std::distance(std::filesystem::directory_iterator("."),
                                    std::filesystem::directory_iterator());
  qs_test::exchange(srv.port(), "BSEARCH INDEX_PREFIX=\"" + f.prefix +
                                    "\" FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 "
                                    "DUMP_TERM=\"w1\" QUERY={^w1^} ENDRQ\n");
  const auto after = std::distance(std::filesystem::directory_iterator("."),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(after, before);
}

// Unload while a worker is inside a request waits until that request's
// answer is written. The served index is a remote part whose server (the
// test) holds its answer back, so the worker stays inside the request.
TEST(QueryServer, UnloadWaitsForTheAnswerInFlight) {
  // Port 0 again; getsockname() below reads back the port that was chosen, so the remote index can
  // be pointed at it.
  const int remote = skt_open_socket(nullptr, 0, 0);
  ASSERT_GE(remote, 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(remote, reinterpret_cast<sockaddr*>(&address), &length);
  vix_query_server_options o = options(1);
  o.wait_ms = 3000;
  qserver srv(o, new_remote_vix("127.0.0.1", ntohs(address.sin_port)));
  ASSERT_NE(srv.qs, nullptr);
  const int client = connect_to(srv.port());
  // SORT=1: one pass, one connection to the part.
  std::string request = qserver_fsearch("w1");
  // Both texts are six characters long, so the rest of the request is unchanged. The text must be
  // present: replace() throws if find() returned npos.
  request.replace(request.find("SORT=2"), 6, "SORT=1");
  ASSERT_TRUE(send_text(client, request + "\n"));
  // An accepted connection shows that the worker has started on the request. Reading the line
  // after it shows the request has been sent, so from there the worker depends on this test's
  // reply.
  const int part = accept_socket_timeout(remote, 5000000);
  ASSERT_GE(part, 0);
  d_string* line = new_d_string(64);
  EXPECT_EQ(read_line_timed_socket(line, part, 5000000), 1);
  free_d_string(line);

  // Written by the admin thread and read here while that thread runs, hence atomic. message is a
  // plain string and is therefore read after the join.
  std::atomic<bool> unloaded{false};
  std::string message;
  std::thread admin([&] {
    unload_vix_query_server(srv.state(), &message);
    unloaded = true;
  });
  // Gives the unload time to return too early. If it did not wait for the worker, unloaded would
  // be true by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(unloaded);
  // This reply releases the worker. It writes the client's answer, and the unload can then finish.
  ASSERT_TRUE(send_text(part, "NB_DOC=0\nOK\n"));
  close_socket(part);
  EXPECT_EQ(read_answers(client, 1), "NB_DOC=0\nOK\n");
  admin.join();
  EXPECT_TRUE(unloaded);
  EXPECT_EQ(message, "<p><b>Info:</b>  Unloaded index.</p>\n");
  close_socket(client);
  // Unloaded: a request waits for the index, gives up and gets no answer.
  srv.state()->wait_ms = 200;
  EXPECT_EQ(qs_test::exchange(srv.port(), "PING ENDRQ\n"), "");
  close_socket(remote);
}

// 100 concurrent connections each send every query once; every answer
// equals the in-process one, and the server answers afterwards.
TEST(QueryServer, HundredConnectionsGetTheInProcessAnswers) {
  qserver_fixture& f = qserver_shared();
  std::mt19937 rng(search_test::test_seed(6969));
  std::vector<std::string> queries;
  // Gives w0 to w39.
  auto word = [&] { return "w" + std::to_string(rng() % 40); };
  for (int i = 0; i < 200; ++i) {
    // Two words are drawn in every round, even where one is used, and a is drawn before b. A given
    // seed therefore gives the same queries whatever the form.
    const std::string a = word(), b = word();
    // Fifty queries of each form: a single word, both words required, two plain words, and a
    // phrase.
    switch (i % 4) {
      case 0:
        queries.push_back(qserver_fsearch(a));
        break;
      case 1:
        queries.push_back(qserver_fsearch("+" + a + " +" + b));
        break;
      case 2:
        queries.push_back(qserver_fsearch(a + " " + b));
        break;
      default:
        queries.push_back(qserver_fsearch("\"" + a + " " + b + "\""));
    }
  }
  std::vector<std::string> expected;
  int with_hits = 0;
  for (const std::string& q : queries) {
    expected.push_back(in_process(q, f.c.index.get()));
    // Counts answers with at least one document. More than half must have some, or the comparison
    // below would mostly be between empty answers.
    with_hits += expected.back().rfind("NB_DOC=0\n", 0) != 0;
  }
  EXPECT_GT(with_hits, 100);

  vix_query_server_options o = options(4);
  // More than the 100 connections, so all of them can be waiting at once for the four threads. The
  // longer time-out allows for that wait.
  o.queue_capacity = 128;
  o.timeout_us = 30000000;
  qserver srv(o);
  ASSERT_NE(srv.qs, nullptr);
  constexpr int kConnections = 100;
  // The client threads just count; the checks are made on the main thread after the joins.
  std::atomic<int> wrong{0}, missing{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < kConnections; ++k)
    clients.emplace_back([&, k] {
      const int s = connect_to(srv.port());
      if (s < 0) {
        // A client that could not connect misses all its queries, so the total still shows how
        // many answers were lost.
        missing += static_cast<int>(queries.size());
        return;
      }
      for (size_t i = 0; i < queries.size(); ++i) {
        // Each client starts at a different place and wraps around, so different queries run at
        // the same moment. Client 30 starts at 210 % 200 = 10. As i passes through all 200 values,
        // every query still comes up once.
        const size_t q = (i + static_cast<size_t>(k) * 7) % queries.size();
        if (!send_text(s, queries[q] + "\n")) {
          ++missing;
          continue;
        }
        // The answer is read before the next request is sent, so it belongs to queries[q]. The
        // client waits 60 seconds, longer than the server's 30.
        const std::string got = read_answers(s, 1, 60000000);
        if (got.empty())
          ++missing;
        else if (got != expected[q])
          ++wrong;
      }
      close_socket(s);
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(missing, 0);
  // Twice as many pings as threads, to notice workers that were lost under load.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(qs_test::exchange(srv.port(), "PING ENDRQ\n"), kPing);
}

// Random request and administration texts made of the languages' own
// pieces and stray bytes never stop the server.
TEST(QueryServer, RandomTextsNeverStopTheServer) {
  vix_query_server_options o = options(2);
  o.admin_port = 0;
  o.allowed_peers = {loopback()};
  // Many of these texts leave a request or an announced body unfinished. Half a second keeps each
  // of them from holding a worker for long.
  o.timeout_us = 500000;
  qserver srv(o);
  ASSERT_NE(srv.qs, nullptr);
  std::mt19937 rng(search_test::test_seed(6970));
  // Besides keywords there are values outside the usual ranges, such as a number too large for 32
  // bits, unclosed quotes and braces, and a Content-Length that no body fulfils. None of the
  // pieces names Shutdown, so the stop flag must still be 0 at the end.
  const char* pieces[] = {"MORE ",
                          "PING",
                          " ENDRQ",
                          "FSEARCH ",
                          "BSEARCH ",
                          "_FSEARCH ",
                          "FROM=",
                          "TO=",
                          "99999999999",
                          "-1",
                          " SORT=10",
                          " SORT=99",
                          "SQUERY={",
                          "QUERY={",
                          "}",
                          "\"",
                          "^w1^",
                          "w2",
                          "TYPE=\"body\"",
                          " ENDTYPE",
                          "INDEX_PREFIX=\"",
                          "GETDOC ",
                          "ISEARCH ",
                          "RELDOC ",
                          "SESSION_KEY=\"",
                          "(AND, ",
                          ")",
                          " ",
                          "\r",
                          "\n",
                          "GET /admin",
                          "POST /admin/LoadIndex",
                          " HTTP/1.0",
                          "Content-Length: 99999"};
  for (int i = 0; i < 300; ++i) {
    std::string text;
    // One to twelve pieces. About one in five is a single byte of any value, including null, which
    // std::string carries along.
    for (int k = 0, n = 1 + static_cast<int>(rng() % 12); k < n; ++k) {
      if (rng() % 5 == 0)
        text += static_cast<char>(rng() % 256);
      else
        text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    }
    // Ends the last line, so it is handled as a complete one. Newlines among the pieces can make
    // several requests out of one text.
    text += "\n";
    // Every third text goes to the administration port: 100 of the 300. The replies are ignored,
    // as it is the server's survival that counts.
    qs_test::exchange(i % 3 == 0 ? srv.admin() : srv.port(), text, 3000000);
  }
  EXPECT_EQ(srv.state()->stop.load(), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(qs_test::exchange(srv.port(), "PING ENDRQ\n"), kPing);
}

// The live open: main and published sets under the query-server lock.
TEST(LiveOpen, MainAndAuxiliarySetsUnderTheLock) {
  qserver_fixture& f = qserver_shared();
  mvix_test::scratch dir;
  // No files: nothing opens and no lock file is made.
  vix_search_context* c = new_vix_search_context();
  EXPECT_EQ(open_live_vix(c, dir.path("none").c_str()), nullptr);
  EXPECT_EQ(c->current_index, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.path("none.qs.lock")));
  // A main set with a published saved builder of two documents beside it.
  const std::string p = dir.path("live");
  // Copied into a folder of its own, because files are added beside the set and removed again
  // below.
  for (const char* ext : {".idx", ".toc", ".alph"})
    std::filesystem::copy_file(f.prefix + ext, p + ext);
  // The builder's term ids continue those of the main dictionary's image.
  ASSERT_GT(make_salph_vix_alph(p.c_str()), 0u);
  {
    const std::string list =
        dir.write("aux.list", dir.write("d1.txt", "first added text\n") + "\n" +
                                  dir.write("d2.txt", "second added\n") + "\n");
    vix_builder* b = mvix_test::options_builder(
        dir, "live.aux", "std:body:body\n",
        {{"-list", list}, {"-ext", "txt txt"}, {"-chunk_only", ""}, {"-salph", p + ".salph"}});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(build_chunks_vix_builder(b, nullptr, nullptr), 1);
    // The name matters: the open looks for the saved builder beside the main set. The builder
    // itself can be freed once it is saved.
    ASSERT_EQ(vix_builder_save(b, (p + ".aux.bdr").c_str()), 1);
    free_vix_builder(b, 0);
  }
  vix* h = open_live_vix(c, p.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, VIX_COMPOSITE);
  // The main set comes first and the saved builder second; the second part is recognized by its
  // builder pointer.
  ASSERT_EQ(h->parts.size(), 2u);
  EXPECT_NE(h->parts[1]->builder, nullptr);
  EXPECT_EQ(get_nb_docs_vix(h->parts[0]), get_nb_docs_vix(f.c.index.get()));
  EXPECT_EQ(get_nb_docs_vix(h->parts[1]), 2u);
  // The lock is held while the handle lives.
  const std::string lock = lock_file_name_vix(p.c_str(), ".qs.lock");
  EXPECT_LT(try_write_lock_vix_builder_server_lock(lock.c_str()), 0);
  // Ends the use of h, which belongs to the context: the test does not free it and must not touch
  // it from here on. The lock goes with it, as the next attempt shows.
  end_request_vix_search_context(c);
  const int w = try_write_lock_vix_builder_server_lock(lock.c_str());
  EXPECT_GE(w, 0);
  // Released before the last open, so that its null result comes from the missing main set and not
  // from a lock held here.
  unlock_vix_builder_server_lock(w);
  // The auxiliary set alone is no live index (a builder server installs
  // the main set with the first documents).
  for (const char* ext : {".idx", ".toc", ".alph", ".salph"}) std::filesystem::remove(p + ext);
  EXPECT_EQ(open_live_vix(c, p.c_str()), nullptr);
  free_vix_search_context(c, 0);
}

TEST(LiveOpen, LoadByDescription) {
  qserver_fixture& f = qserver_shared();
  vix_index_spec* spec = new_vix_index_spec();
  set_prefix_vix_index_spec(spec, f.prefix.c_str());
  // Unlike the handle of open_live_vix(), this one belongs to the caller, who frees it.
  vix* h = load_by_spec_vix(spec, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(get_nb_docs_vix(h), get_nb_docs_vix(f.c.index.get()));
  free_vix(h, 0);
  spec->kind = VIX_SPEC_MULTI;
  // The same prefix twice is enough, since entries are not merged: two entries give two parts.
  spec->prefixes = {f.prefix, f.prefix};
  h = load_by_spec_vix(spec, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->parts.size(), 2u);
  free_vix(h, 0);
  // The prefixes are still filled in, so the kind alone decides that nothing is loaded.
  spec->kind = VIX_SPEC_NONE;
  EXPECT_EQ(load_by_spec_vix(spec, nullptr, nullptr), nullptr);
  free_vix_index_spec(spec, 0);
}

}  // namespace
