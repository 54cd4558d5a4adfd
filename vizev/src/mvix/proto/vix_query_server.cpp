// The query server: accepting loop, workers, single loop, administration
// pages and the ring of recent queries.
#include "mvix/proto/vix_query_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <thread>

#include "mvix/proto/vix_admin_http.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vix_protocol_diagnosis.h"
#include "mvltk/xml_escape.h"
#include "mvskt/buffer_pool.h"
#include "mvskt/int_queue.h"
#include "mvskt/rw_lock.h"
#include "mvskt/skt.h"
#include "mvskt/sync.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"

// Serves search requests over sockets, with optional administration pages on a second port.
// start_vix_query_server fills one shared vix_server_state, opens the sockets and then starts the
// threads: either an accepter that feeds a queue of sockets to workers, or a single loop that
// accepts and serves by itself. Both ways end in serve_connection, which reads requests, runs them
// through answer_request and writes the answers. The administration thread shows statistics and
// loads, unloads or shuts down. Every thread polls the stop flag in short slices, and
// free_vix_query_server joins them all before release_state frees what they shared.
struct vix_query_server {
  vix_server_state state{};
  // The port really bound, or -1 while there is none.
  int port = -1;
  int admin_port = -1;
  std::string secret_file;  // where the administration secret was written
  // 0 selects the single loop, which runs on the accepter thread.
  int threads = 0;
  std::vector<FILE*> logs;  // one per worker (or the single loop), may be null
  std::thread accepter;
  std::vector<std::thread> workers;
  std::thread admin;
};

namespace {

// Slice of every wait that must notice a stop.
constexpr long kSliceUs = 100000;
// The same tenth of a second as kSliceUs, for the calls that count in milliseconds (the queue and
// the sleep). It bounds how late an idle thread notices a stop.
constexpr int kSliceMs = 100;
constexpr uint32_t kReaderBytes = 16384;

// The flag is atomic, so threads read it without taking a lock.
bool stopping(const vix_server_state* st) { return st->stop.load() != 0; }

// ---- the ring ----

// The query text of a ring row as HTML character data.
std::string html_escape(const std::string& text) {
  d_string* out = new_d_string(text.size() + 16);
  if (out == nullptr) return std::string();
  // Query text comes from peers; escaping keeps a "<" or "&" in it from being read as markup on
  // the statistics page.
  xml_escape_append(text.data(), static_cast<int32_t>(text.size()), 0, out);
  std::string escaped(get_d_string(out), length_d_string(out));
  free_d_string(out);
  return escaped;
}

std::string local_time_text(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  // localtime_r fills a local struct instead of a shared static one, which matters with several
  // threads running. If the conversion fails, the text stays empty.
  tm parts{};
  char text[64] = "";
  if (localtime_r(&t, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
  return text;
}

// ---- connections ----

// Waits until the connection has a request to read: bytes held by the
// reader or arriving on the socket within the time-out (no limit for 0).
// Waits in slices so that a stop is seen. 0 when the time passes, the
// server stops or the wait fails.
bool request_waiting(const vix_server_state* st, const socket_reader* reader) {
  // One read may have taken in several requests. Bytes already in the reader do not make the
  // socket readable again, so without this test a complete request could sit here until the
  // time-out.
  if (reader->position < reader->count) return true;
  using clock = std::chrono::steady_clock;
  // A steady clock keeps the deadline unaffected by changes to the system time.
  const clock::time_point deadline = clock::now() + std::chrono::microseconds(st->read_timeout);
  while (!stopping(st)) {
    if (wait_readable_socket(reader->socket, kSliceUs)) return true;
    // Checked only after a slice, so the wait may overrun a little: a time-out of 250000
    // microseconds ends after the third slice, at about 300 ms.
    if (st->read_timeout > 0 && clock::now() >= deadline) return false;
  }
  return false;
}

void log_answer(const vix_server_state* st, FILE* log, const std::string& answer,
                const vix_result* result, bool ping) {
  // Level 0 writes nothing, 2 the whole answer and 3 only the number of documents. Other levels
  // merely flush.
  if (log == nullptr || st->log_level == 0) return;
  if (st->log_level == 2) std::fprintf(log, "%s\n", answer.c_str());
  // A ping runs no search, so its count is written as 0 instead of reading a total that does not
  // belong to it.
  if (st->log_level == 3) std::fprintf(log, "NB_DOC=%" PRIu32 "\n", ping ? 0u : result->total);
  std::fflush(log);
}

// Runs the request the reader accepted and writes its answer. 0 when it
// has no answer.
bool answer_request(vix_server_state* st, vix_search_context* c, std::string* answer,
                    bool related_pass) {
  vix_request* request = c->request;
  vix_result* result = c->result;
  // PING comes first because it needs neither the session key nor the index, and it leaves no row
  // among the recent queries.
  if (request->kind == VIX_REQUEST_SEARCH && request->query->ping) {
    *answer = "ping_version=1\nOK\n";
    return true;
  }
  // With a session key set, every request but PING must carry it.
  if (!st->session_key.empty() &&
      !same_secret_vix_admin(request->query->session_key, st->session_key)) {
    answer->clear();
    return false;
  }
  // The server's setting replaces whatever the request carried, and it must be in place before the
  // search runs.
  request->query->want_ccd = st->concordance;
  vix* index = st->index;
  vix_protocol* protocol = st->protocol;
  // Collecting runs only after a successful run; result->total is read only once both have
  // succeeded.
  if (!run_search_vix(result, request, index, st->qa_config, st, c) ||
      !collect_search_vix(result, request, index, st, c)) {
    answer->clear();
    return false;
  }
  // Recorded before the answer is written, so a query whose answer then fails is still listed.
  if (st->recent != nullptr)
    vix_recent_queries_add(st->recent, get_d_string(c->parsed->request),
                           static_cast<int32_t>(result->total));
  if (!protocol->write_answer(answer, result, index, request, protocol, c)) return false;
  // Only workers ask for this pass; the single loop passes false.
  if (related_pass && request->query->reldoc)
    vix_reldoc_query(answer, result, request, protocol, c, index);
  return true;
}

// Serves one connection: request after request (one only in the single
// loop), then closes it.
void serve_connection(vix_server_state* st, int s, vix_search_context* c, buffer_pool* pool,
                      FILE* log, bool single) {
  set_transfer_timeout_socket(s, st->read_timeout);
  // The reader is borrowed from this thread's pool and tied to socket s. It lives as long as the
  // connection, because it may hold the start of the next request between two rounds.
  socket_reader* reader = get_buffer(pool, s);
  if (reader == nullptr) {
    close_socket(s);
    return;
  }
  std::string answer, held;
  while (request_waiting(st, reader)) {
    // Cleared each round so that a refusal from an earlier request is not reported for this one.
    c->refused.clear();
    const int read = read_request_reader(c->request, st->protocol, reader, st, c, log);
    // A request with keep_connection set has its answer held back and sent together with later
    // ones. The single loop ignores the flag, since it serves one request per connection.
    const bool keep = !single && c->request->keep_connection != 0;
    if (!read && !c->refused.empty()) {
      // A line that does not parse or run is answered with why, and the
      // connection goes on.
      held += refused_request_answer_vix(redact_request_vix_protocol(c->refused.front().c_str()));
      c->refused.clear();
      // held may already contain answers of earlier kept requests; sending it whole delivers them
      // ahead of the refusal, in the order asked.
      const bool sent = write_socket_timeout(s, held.data(), held.size(), st->read_timeout) == 1;
      held.clear();
      end_request_vix_search_context(c);
      if (!sent || single || st->close_socket) break;
      continue;
    }
    // Nothing was accepted and there is no reason to report, so the connection ends unless the
    // request asked to be kept.
    if (!read) {
      end_request_vix_search_context(c);
      if (keep) continue;
      break;
    }
    const bool answered = answer_request(st, c, &answer, !single);
    bool sent = true, too_much = false;
    if (answered) {
      if (keep) {
        // Tested before appending, so held never grows past the limit through kept answers. With a
        // limit of 1000 and 700 bytes held, an answer of 300 is still taken, while one of 400
        // closes the connection below.
        too_much = held.size() + answer.size() > st->max_held_bytes;
        if (!too_much) held += answer;
      } else {
        held += answer;
        // Everything held back and this last answer leave in one write; a result other than 1
        // counts as not sent.
        sent = write_socket_timeout(s, held.data(), held.size(), st->read_timeout) == 1;
        held.clear();
      }
      log_answer(st, log, answer, c->result, c->request->query->ping != 0);
    }
    // Pairs with a request that read_request_reader accepted; the refused and failed paths above
    // do not call it. It must come after answer_request, which works on the shared index.
    leave_request_vix_server(st);
    end_request_vix_search_context(c);
    if (too_much) break;
    if (keep) continue;
    // Another round needs an answered and delivered request, a worker rather than the single loop,
    // and a server not set to one request per connection.
    if (!answered || !sent || single || st->close_socket) break;
  }
  // The reader goes back to the pool before its socket is closed, on every way out of the loop.
  release_buffer(reader);
  close_socket(s);
}

// The search context and buffer pool of one serving thread, reused for all its connections and
// freed when the thread's function returns. Nothing here is shared between threads, so it needs no
// lock.
struct context_own {
  vix_search_context* c;
  buffer_pool* pool;
  explicit context_own(vix_server_state* st)
      : c(new_vix_search_context()), pool(new_buffer_pool(kReaderBytes)) {
    // The description is handed over as the opener's user pointer and must outlive the thread.
    // Without a description no opener is set.
    if (c != nullptr && st->index_spec != nullptr)
      set_index_opener_vix_search_context(c, open_live_listed_index_vix, st->index_spec);
  }
  ~context_own() {
    free_vix_search_context(c, 0);
    free_buffer_pool(pool);
  }
  // Either allocation may fail; the serving loops test this before they use the members.
  bool ok() const { return c != nullptr && pool != nullptr; }
};

void run_worker(vix_server_state* st, FILE* log) {
  context_own own(st);
  while (!stopping(st)) {
    int32_t s = -1;
    // The short wait lets an idle worker come round and see the stop flag.
    if (!pop_int_queue(st->connections, &s, kSliceMs)) continue;
    // A worker without its context goes on taking sockets and closes them, so peers are turned
    // away at once rather than left waiting in the queue.
    if (!own.ok()) {
      close_socket(s);
      continue;
    }
    serve_connection(st, s, own.c, own.pool, log, false);
  }
}

void run_accepter(vix_server_state* st) {
  while (!stopping(st)) {
    const int s = accept_socket_timeout(st->listening, kSliceUs);
    if (s < 0) continue;
    // When the queue does not take the socket nobody else owns it, so it is closed here.
    if (!push_int_queue(st->connections, s)) close_socket(s);
  }
}

// Accepts and serves on one thread, so the next connection is taken only after the present one
// ends.
void run_single_loop(vix_server_state* st, FILE* log) {
  context_own own(st);
  while (!stopping(st)) {
    const int s = accept_socket_timeout(st->listening, kSliceUs);
    if (s < 0) continue;
    if (!own.ok()) {
      close_socket(s);
      continue;
    }
    serve_connection(st, s, own.c, own.pool, log, true);
  }
}

// ---- administration ----

constexpr const char kStyle[] =
    "body { margin: 24pt; font-family: arial, helvetica, sans-serif; font-size: 10pt }";
// The graph cell draws its bar with a span whose text and background share a colour: the dot
// inside is invisible and the right padding gives the length.
constexpr const char kStatisticsStyle[] =
    "body { margin: 24pt; font-family: arial, helvetica, sans-serif; font-size: 10pt }\n"
    "table { border-collapse: collapse }\n"
    "td, th { font-size: 8pt; border-style: solid; border-color: #999999; border-width: 1px; "
    "padding: 2px }\n"
    "td.Graph { width: 55px }\n"
    "td.Graph span { background-color: #48ad72; color: #48ad72 }\n"
    "div.GroupedLines { margin-bottom: 10pt }\n"
    "div.GroupedLines p { margin: 0 }\n";

// status must end with a newline, because header lines are added straight after it. It may carry
// headers of its own, as the 405 reply does with Allow.
std::string page(const char* status, const std::string& body, bool statistics = false) {
  std::string p = status;
  p += "Content-Type: text/html\n";
  if (statistics) p += "Refresh: 5; URL=/admin/Statistics\n";
  // The leading newline is the blank line that ends the HTTP headers.
  p += "\n<html>\n<head>\n\n";
  p += statistics ? "<title>Morvanta Indexer Administration:  Statistics</title>\n"
                  : "<title>Morvanta Indexer Administration</title>\n";
  p += "\n<style type=\"text/css\"><!--\n";
  p += statistics ? kStatisticsStyle : kStyle;
  p += "--></style>\n\n</head>\n<body>\n\n";
  p += statistics ? "<h1>Morvanta Indexer Administration:  Statistics</h1>\n"
                  : "<h1>Morvanta Indexer Administration</h1>\n";
  p += "\n";
  p += body;
  p += "</body>\n</html>\n";
  return p;
}

std::string menu_body(const std::string& secret) {
  // The secret travels in the forms, so that the pages work from a browser;
  // a page of another site cannot read it (the Host and Origin checks).
  const std::string hidden = "<input type=\"hidden\" name=\"secret\" value=\"" + secret + "\">";
  std::string b = "<ul>\n\n";
  // The three actions change the server, so they are forms sent by POST; statistics only reads and
  // is a plain link.
  const std::string items[] = {"<p><a href=\"/admin/Statistics\">Statistics</a></p>\n",
                               "<form method=\"post\" action=\"/admin/UnloadIndex\">" + hidden +
                                   "<p><button type=\"submit\">Unload index</button></p></form>\n",
                               "<form method=\"post\" action=\"/admin/LoadIndex\">" + hidden +
                                   "<p><button type=\"submit\">Load index</button></p></form>\n",
                               "<form method=\"post\" action=\"/admin/Shutdown\">" + hidden +
                                   "<p><button type=\"submit\">Shutdown</button></p></form>\n"};
  for (const std::string& item : items) {
    b += "<li>\n";
    b += item;
    b += "</li>\n\n";
  }
  b += "</ul>\n\n";
  return b;
}

const char kOk[] = "HTTP/1.0 200 OK\n";

// Both sides are IPv4 addresses in network order, so they compare as plain integers. An empty list
// admits nobody.
bool peer_allowed(const vix_server_state* st, uint32_t peer) {
  for (uint32_t a : st->allowed_peers)
    if (a == peer) return true;
  return false;
}

// Reads exactly n bytes of a request body within the time-out.
bool read_body(int s, size_t n, long timeout, std::string* body) {
  body->assign(n, '\0');
  size_t got = 0;
  while (got < n) {
    // The time-out applies to each wait, not to the whole body.
    if (!wait_readable_socket(s, timeout)) return false;
    const int64_t r = read_socket(s, &(*body)[got], static_cast<uint64_t>(n - got));
    // 0 means that the peer closed before sending the promised number of bytes, which fails like
    // an error.
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Each text includes its own status line, so serve_admin can send the result unchanged. Verdicts
// without a case of their own are reported as an unreadable request.
std::string refusal(vix_admin_verdict verdict) {
  switch (verdict) {
    case VIX_ADMIN_WRONG_HOST:
      return page("HTTP/1.0 403 Forbidden\n",
                  "<p><b>Error:</b>  This server does not answer for that host name.</p>\n\n");
    case VIX_ADMIN_CROSS_ORIGIN:
      return page("HTTP/1.0 403 Forbidden\n",
                  "<p><b>Error:</b>  Requests from other sites are refused.</p>\n\n");
    case VIX_ADMIN_NOT_POST:
      return page("HTTP/1.0 405 Method Not Allowed\nAllow: POST\n",
                  "<p><b>Error:</b>  This action must be sent as a POST request.</p>\n\n");
    case VIX_ADMIN_NO_SECRET:
      return page("HTTP/1.0 403 Forbidden\n",
                  "<p><b>Error:</b>  This action needs the administration secret.</p>\n\n");
    default:
      return page("HTTP/1.0 400 Bad Request\n",
                  "<p><b>Error:</b>  The request could not be read.</p>\n\n");
  }
}

// Answers one administration connection and closes it.
void serve_admin(vix_server_state* st, int s, uint32_t peer) {
  set_transfer_timeout_socket(s, st->read_timeout);
  std::string line, header, body;
  if (!read_admin_line(&line, s, st->read_timeout)) {
    close_socket(s);
    return;
  }
  vix_admin_request r;
  bool well_formed = parse_request_line_vix_admin(line, &r);
  // The loop ends at a complete request, a malformed header, the header limit or a line that does
  // not arrive. Only the first leaves complete set.
  while (well_formed && r.headers < VIX_ADMIN_MAX_HEADERS &&
         read_admin_line(&header, s, st->read_timeout)) {
    if (!add_header_vix_admin(header, &r)) well_formed = false;
    if (r.complete) break;
  }
  // Failures from here on only clear complete instead of returning, so the peer still gets a page
  // that says why.
  if (!well_formed) r.complete = false;
  // A small form body is read (it may carry the secret), so that closing
  // the connection does not reset it before the page arrives; a larger one
  // is refused.
  if (r.content_length < 0 || r.content_length > static_cast<int64_t>(VIX_ADMIN_MAX_LINE))
    r.complete = false;
  if (r.complete && r.content_length > 0 &&
      !read_body(s, static_cast<size_t>(r.content_length), st->read_timeout, &body))
    r.complete = false;
  std::string reply;
  bool shutdown = false;
  // A peer that is not allowed gets ACCEPTED here only as a filler. The first branch below tests
  // the peer again before the verdict is looked at, so that order must stay.
  const vix_admin_verdict verdict =
      peer_allowed(st, peer) ? check_vix_admin(r, body, st->admin_hosts, st->admin_secret)
                             : VIX_ADMIN_ACCEPTED;
  const std::string& method = r.method;
  const std::string& path = r.path;
  if (!peer_allowed(st, peer)) {
    reply = page("HTTP/1.0 403 Forbidden\n",
                 "<p><b>Error:</b>  You have attempted to connect from an unauthorized IP "
                 "address.</p>\n\n");
  } else if (verdict != VIX_ADMIN_ACCEPTED) {
    reply = refusal(verdict);
  } else if (method == "GET" && (path == "/admin" || path == "/admin/")) {
    // This page contains the secret, so it must stay behind both the peer test and the verdict.
    reply = page(kOk, menu_body(st->admin_secret));
  } else if (method == "GET" && path == "/admin/Statistics") {
    std::string stats;
    write_statistics_vix_recent_queries(&stats, st->recent);
    reply = page(kOk, stats, true);
  } else if (path == "/admin/UnloadIndex") {
    std::string message;
    // The call may wait for running requests to finish, and the administration thread answers
    // nobody else meanwhile.
    unload_vix_query_server(st, &message);
    reply = page(kOk, message + "\n");
  } else if (path == "/admin/LoadIndex") {
    std::string message;
    load_vix_query_server(st, &message);
    reply = page(kOk, message + "\n");
  } else if (path == "/admin/Shutdown") {
    reply = page(kOk, "<p><b>Info:</b>  Shutting down server now.</p>\n\n");
    shutdown = true;
  } else {
    reply = page("HTTP/1.0 404 Not Found\n",
                 "<p><b>Error:</b>  The requested URL was not found on this server.</p>\n\n");
  }
  write_socket_timeout(s, reply.data(), reply.size(), st->read_timeout);
  close_socket(s);
  // The flag is raised after the reply is written and the socket closed, so the browser has its
  // page before the server begins to end.
  if (shutdown) st->stop.store(1);
}

// One connection is handled at a time, so two loads or unloads asked for through the pages never
// overlap.
void run_admin(vix_server_state* st) {
  while (!stopping(st)) {
    uint32_t peer = 0;
    const int s = accept_socket_with_address_timeout(st->admin_listening, kSliceUs, &peer);
    if (s < 0) continue;
    serve_admin(st, s, peer);
  }
}

// Writes the secret to path, mode 0600, under a temporary name renamed into
// place (a link at path is replaced, not followed).
bool write_secret_file(const std::string& path, const std::string& secret) {
  const std::string staged = path + ".new";
  ::unlink(staged.c_str());
  // O_EXCL insists on a new file, which is why a leftover one is unlinked first. Giving mode 0600
  // at creation leaves no moment when others could open it.
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = secret + "\n";
  // A short write counts as a failure, since a partly written secret would be useless.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The call stands left of "&& ok" so that fsync, and close after it, run even when an earlier
  // step failed; otherwise the descriptor would leak.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // Renamed only once the content is flushed, so path holds either its former content or the
  // complete secret.
  ok = ok && std::rename(staged.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(staged.c_str());
  return ok;
}

// Asks the system for the bound port, because a configured port of 0 lets it choose one. The
// result is in host byte order.
int port_of(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

// Frees what the state owns once every thread has ended.
void release_state(vix_query_server* qs) {
  // Also used when starting fails, before any thread exists. The protocol, the index description
  // and qa_config are not freed here; they stay with the caller.
  vix_server_state* st = &qs->state;
  close_socket(st->listening);
  close_socket(st->admin_listening);
  st->listening = st->admin_listening = -1;
  if (st->connections != nullptr) {
    // Connections that were accepted but never reached a worker are still in the queue and are
    // closed now.
    int32_t s = -1;
    while (try_pop_int_queue(st->connections, &s)) close_socket(s);
    free_int_queue(st->connections, 0);
    st->connections = nullptr;
  }
  free_vix(st->index, 0);
  st->index = nullptr;
  vix_recent_queries_free(st->recent);
  st->recent = nullptr;
  free_rw_lock(st->index_lock);
  free_sync(st->index_sync);
  st->index_lock = nullptr;
  st->index_sync = nullptr;
  for (FILE* f : qs->logs)
    if (f != nullptr) fclose_file(f);
  qs->logs.clear();
}

// The worker logs "<prefix>.log.XXXXXX", each a new file opened for
// appending. false after raising "can't open error log\n".
bool open_logs(vix_query_server* qs, size_t count) {
  const vix_server_state* st = &qs->state;
  // The slots exist even with logging off, because start_vix_query_server takes one for each
  // thread; null means no log.
  qs->logs.assign(count, nullptr);
  if (st->log_level == 0 || st->log_prefix.empty()) return true;
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(256));
  const std::string stem = st->log_prefix + ".log.";
  // One file per thread keeps lines of different workers from mixing. After a failure the files
  // already opened stay in logs, where release_state closes them.
  for (FILE*& f : qs->logs) {
    if (name) make_temp_name(stem.c_str(), name.get());
    if (name && name->length > 0) f = std::fopen(get_d_string(name.get()), "a");
    if (f == nullptr) {
      p_throw(MV_ERROR, "can't open error log\n");
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- the ring ----

vix_recent_queries* vix_recent_queries_new(uint32_t capacity) {
  // A ring needs at least one slot: adding writes to slot next, and the statistics take remainders
  // by capacity.
  if (capacity == 0) capacity = 1;
  auto* r = new (std::nothrow) vix_recent_queries{};
  if (r == nullptr) {
    p_throw(MV_MEMORY, "can't allocate the recent queries");
    return nullptr;
  }
  r->guard = new_sync();
  r->capacity = capacity;
  // Three parallel arrays: slot i of each belongs to the same query.
  r->times.assign(capacity, 0);
  r->queries.assign(capacity, std::string());
  r->matches.assign(capacity, 0);
  if (r->guard == nullptr) {
    delete r;
    return nullptr;
  }
  return r;
}

void vix_recent_queries_free(vix_recent_queries* r) {
  if (r == nullptr) return;
  free_sync(r->guard);
  delete r;
}

void vix_recent_queries_add(vix_recent_queries* r, const char* query, int32_t matches) {
  if (r == nullptr) return;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The text is redacted before it is stored, and outside the lock, so workers hold each other up
  // only for the few assignments below.
  std::string text = redact_request_vix_protocol(query != nullptr ? query : "");
  lock_sync(r->guard);
  r->times[r->next] = now;
  // Swapping avoids a copy under the lock; the overwritten text is freed when text goes out of
  // scope, after the unlock.
  r->queries[r->next].swap(text);
  r->matches[r->next] = matches;
  // With capacity 3 the third query sets next back to 0 and wrapped to 1, and the fourth then
  // overwrites the oldest slot.
  if (++r->next >= r->capacity) {
    r->next = 0;
    r->wrapped = 1;
  }
  unlock_sync(r->guard);
}

void write_statistics_vix_recent_queries(std::string* out, vix_recent_queries* r) {
  *out += "<div class=\"GroupedLines\">\n";
  if (r == nullptr) {
    *out += "<p>Average number of matches:  0</p>\n</div>\n\n";
    return;
  }
  lock_sync(r->guard);
  const uint32_t n = r->wrapped ? r->capacity : r->next;
  // Once the ring has wrapped, the slot to be written next is also the oldest. With capacity 4 and
  // next at 1, the rows are read in the order 1, 2, 3, 0.
  const uint32_t oldest = r->wrapped ? r->next : 0;
  if (n == 0) {
    unlock_sync(r->guard);
    *out += "<p>Average number of matches:  0</p>\n</div>\n\n";
    return;
  }
  int64_t sum = 0, low = r->matches[oldest], high = r->matches[oldest];
  for (uint32_t k = 0; k < n; ++k) {
    const int64_t m = r->matches[(oldest + k) % r->capacity];
    sum += m;
    low = m < low ? m : low;
    high = m > high ? m : high;
  }
  // Rounded to the nearest whole number, halves away from zero: matches of 1 and 2 give 2.
  const long average = std::lround(static_cast<double>(sum) / n);
  append_format_vix(out, "<p>Average number of matches:  %ld</p>\n", average);
  *out += "</div>\n\n<h2>Recent Queries</h2>\n\n<table>\n\n";
  *out += "<tr>\n<th>Time</th><th>Query</th><th colspan=\"2\">Number of<br>matches</th></tr>\n\n";
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t i = (oldest + k) % r->capacity;
    const int64_t m = r->matches[i];
    // Scales the row between the lowest and highest count to 0 to 50 pixels. For counts 10, 20 and
    // 40 the bars are 0, 16 and 50. Equal counts would divide by zero, so they all get 0.
    const int64_t bar = high == low ? 0 : 50 * (m - low) / (high - low);
    *out += "<tr>\n<td>" + local_time_text(r->times[i]) + "</td>\n";
    *out += "<td>" + html_escape(r->queries[i]) + "</td>\n";
    append_format_vix(out, "<td>%" PRId64 "</td>\n", m);
    append_format_vix(
        out, "<td class=\"Graph\"><span style=\"padding-right: %" PRId64 "px\">.</span></td>\n",
        bar);
    *out += "</tr>\n\n";
  }
  // Held until all rows are written, so the average and the table describe the same set of
  // queries.
  unlock_sync(r->guard);
  *out += "</table>\n\n";
}

// ---- administration of the index ----

int unload_vix_query_server(vix_server_state* st, std::string* message) {
  // A wait of zero or less falls back to the default, so the wait for the lock is never unbounded.
  const int wait = st->wait_ms > 0 ? st->wait_ms : VIX_INDEX_WAIT_MS;
  if (!write_lock_timed_rw_lock(st->index_lock, wait)) {
    *message = "<p><b>Error:</b>  Could not unload index.</p>\n";
    return 0;
  }
  // The index lock is taken before the sync, in the same order as in load_vix_query_server.
  // Swapping them in one of the two could deadlock.
  lock_sync(st->index_sync);
  int changed = 0;
  if (st->index_loaded) {
    // Freeing needs the write lock, which keeps out the readers still working on this index.
    free_vix(st->index, 0);
    st->index = nullptr;
    st->index_loaded = 0;
    // Wakes threads waiting on the condition, so that they test index_loaded again.
    broadcast_sync(st->index_sync);
    *message = "<p><b>Info:</b>  Unloaded index.</p>\n";
    changed = 1;
  } else {
    *message = "<p><b>Error:</b>  Could not unload index.  It is already unloaded.</p>\n";
  }
  unlock_sync(st->index_sync);
  write_unlock_rw_lock(st->index_lock);
  return changed;
}

int load_vix_query_server(vix_server_state* st, std::string* message) {
  const int wait = st->wait_ms > 0 ? st->wait_ms : VIX_INDEX_WAIT_MS;
  if (!write_lock_timed_rw_lock(st->index_lock, wait)) {
    *message = "<p><b>Error:</b>  Could not load index.</p>\n";
    return 0;
  }
  lock_sync(st->index_sync);
  int changed = 0;
  if (st->index_loaded) {
    *message = "<p><b>Error:</b>  Could not load index.  It is already loaded.</p>\n";
  } else {
    // The load runs with both locks held, so nobody sees a half-opened index and requests wait for
    // its whole length. If it fails, index_loaded stays 0 and a later call may try again.
    vix* h =
        st->index_spec != nullptr ? load_by_spec_vix(st->index_spec, nullptr, nullptr) : nullptr;
    if (h != nullptr) {
      st->index = h;
      st->index_loaded = 1;
      broadcast_sync(st->index_sync);
      *message = "<p><b>Info:</b>  Loaded index.</p>\n";
      changed = 1;
    } else {
      *message = "<p><b>Error:</b>  Could not load index.</p>\n";
    }
  }
  unlock_sync(st->index_sync);
  write_unlock_rw_lock(st->index_lock);
  return changed;
}

// Gives 1 with the line, without its ending, or 0 on a time-out, a read error, an overlong line or
// a close before any byte. An empty line is a success with empty text.
int read_admin_line(std::string* text, int socket, long timeout) {
  text->clear();
  using clock = std::chrono::steady_clock;
  // A single deadline covers the whole line, so a peer sending byte by byte cannot extend it.
  const clock::time_point deadline = clock::now() + std::chrono::microseconds(timeout);
  bool any = false;
  for (;;) {
    long left = -1;
    if (timeout > 0) {
      left = static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now()).count());
      if (left <= 0) return 0;
    }
    if (!wait_readable_socket(socket, left)) return 0;
    char c = 0;
    // One byte at a time, so nothing beyond the newline is taken from the socket; read_body later
    // reads the form body directly from there.
    const int64_t n = read_socket(socket, &c, 1);
    if (n < 0) return 0;
    // A line cut off by the peer closing still counts if at least one byte came.
    if (n == 0) return any ? 1 : 0;
    any = true;
    if (c == '\n') return 1;
    // Carriage returns are dropped wherever they stand, so both line endings work, and they do not
    // count towards the length.
    if (c == '\r') continue;
    if (text->size() >= VIX_ADMIN_MAX_LINE) return 0;
    text->push_back(c);
  }
}

// ---- the server ----

vix_query_server* start_vix_query_server(const vix_query_server_options& o, vix_protocol* protocol,
                                         vix* index, vix_index_spec* spec) {
  // The index belongs to the server from here on and is freed on every failure too, so the caller
  // must not touch it after a null result.
  auto* qs = new (std::nothrow) vix_query_server{};
  if (qs == nullptr) {
    free_vix(index, 0);
    p_throw(MV_MEMORY, "can't allocate the query server");
    return nullptr;
  }
  vix_server_state* st = &qs->state;
  st->protocol = protocol;
  st->index = index;
  // Set without a test, so the caller has to pass an index that is already loaded.
  st->index_loaded = 1;
  st->close_socket = o.close_after_request ? 1 : 0;
  st->read_timeout = o.timeout_us;
  st->log_level = o.log_level;
  st->wait_ms = o.wait_ms;
  st->index_spec = spec;
  // Must precede every step that can fail: release_state closes both, and the zero they start with
  // is a valid descriptor number.
  st->listening = st->admin_listening = -1;
  st->log_prefix = o.log_prefix;
  st->allowed_peers = o.allowed_peers;
  st->concordance = o.concordance;
  st->qa_config = o.qa_config;
  st->max_held_bytes = o.max_held_bytes;
  st->session_key = o.session_key;
  // An empty result of the draw is noticed further down, and only when the administration pages
  // are on.
  st->admin_secret = o.admin_secret.empty() ? new_secret_vix_admin() : o.admin_secret;
  st->stop.store(0);
  st->recent = vix_recent_queries_new(o.ring_capacity);
  st->index_lock = new_rw_lock();
  st->index_sync = new_sync();
  qs->threads = o.threads < 0 ? 0 : o.threads;
  bool ok = st->recent != nullptr && st->index_lock != nullptr && st->index_sync != nullptr &&
            open_socket_library() == 0 &&
            open_logs(qs, static_cast<size_t>(qs->threads > 0 ? qs->threads : 1));
  // The single loop serves what it accepts directly and needs no queue.
  if (ok && qs->threads > 0) {
    st->connections = new_int_queue(o.queue_capacity > 0 ? o.queue_capacity : 1);
    ok = st->connections != nullptr;
  }
  if (ok) {
    st->listening = skt_open_socket(nullptr, o.port, 0);
    ok = st->listening >= 0;
  }
  // A negative port turns the administration off.
  if (ok && o.admin_port >= 0) {
    st->admin_listening = skt_open_socket(nullptr, o.admin_port, 0);
    ok = st->admin_listening >= 0;
  }
  qs->port = ok ? port_of(st->listening) : -1;
  qs->admin_port = ok && st->admin_listening >= 0 ? port_of(st->admin_listening) : -1;
  if (ok && qs->admin_port >= 0) {
    // The list depends on the port really bound, so it can only be made after the socket is open.
    st->admin_hosts = served_hosts_vix_admin(qs->admin_port);
    // The address the pages listen on, when the program set another one.
    sockaddr_in bound{};
    socklen_t bound_length = sizeof bound;
    char text[INET_ADDRSTRLEN] = "";
    if (getsockname(st->admin_listening, reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0 &&
        bound.sin_addr.s_addr != htonl(INADDR_LOOPBACK) && bound.sin_addr.s_addr != INADDR_ANY &&
        inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text) != nullptr)
      st->admin_hosts.push_back(std::string(text) + ":" + std::to_string(qs->admin_port));
    qs->secret_file = o.admin_secret_file;
    // With the log prefix "run/q" the file is "run/q.admin.secret". With neither option given no
    // file is written, and the secret is available only through its accessor.
    if (qs->secret_file.empty() && !o.log_prefix.empty())
      qs->secret_file = o.log_prefix + ".admin.secret";
    if (st->admin_secret.empty()) {
      p_throw(MV_ERROR, "can't draw the administration secret\n");
      ok = false;
    } else if (!qs->secret_file.empty() && !write_secret_file(qs->secret_file, st->admin_secret)) {
      P_THROWF(MV_ERROR, "can't write the administration secret to %s\n", qs->secret_file.c_str());
      ok = false;
    }
  }
  // No thread has been started yet, so the state can be released directly without joining.
  if (!ok) {
    release_state(qs);
    delete qs;
    return nullptr;
  }
  // Threads start last because they read the state's plain fields without a lock; everything must
  // be filled in by now.
  if (st->admin_listening >= 0) qs->admin = std::thread(run_admin, st);
  if (qs->threads > 0) {
    for (int k = 0; k < qs->threads; ++k)
      qs->workers.emplace_back(run_worker, st, qs->logs[static_cast<size_t>(k)]);
    qs->accepter = std::thread(run_accepter, st);
  } else {
    qs->accepter = std::thread(run_single_loop, st, qs->logs[0]);
  }
  return qs;
}

int vix_query_server_port(const vix_query_server* qs) { return qs->port; }
int vix_query_server_admin_port(const vix_query_server* qs) { return qs->admin_port; }
const std::string& vix_query_server_admin_secret(const vix_query_server* qs) {
  return qs->state.admin_secret;
}
const std::string& vix_query_server_admin_secret_file(const vix_query_server* qs) {
  return qs->secret_file;
}
vix_server_state* vix_query_server_state(vix_query_server* qs) { return &qs->state; }

// Only raises the flag and returns at once. Joining and freeing are left to free_vix_query_server.
void stop_vix_query_server(vix_query_server* qs) {
  if (qs != nullptr) qs->state.stop.store(1);
}

// Returns once the flag is up, whether from stop_vix_query_server or the Shutdown page; threads
// may still be finishing then.
void wait_vix_query_server(const vix_query_server* qs) {
  while (!stopping(&qs->state)) std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
}

void free_vix_query_server(vix_query_server* qs) {
  if (qs == nullptr) return;
  // Needed even if nobody asked for a stop, since the joins below would otherwise never return.
  qs->state.stop.store(1);
  // Stop accepting first, so nothing new reaches the queue, then let the
  // workers and the administration finish what they hold.
  if (qs->accepter.joinable()) qs->accepter.join();
  // Closed only after the accepter has ended, as it waits on this descriptor. Setting -1 keeps
  // release_state from closing the same number again.
  close_socket(qs->state.listening);
  qs->state.listening = -1;
  for (std::thread& t : qs->workers) t.join();
  if (qs->admin.joinable()) qs->admin.join();
  // Every thread has been joined by now, so no lock is needed while the index, queue and logs are
  // freed.
  release_state(qs);
  close_socket_library();
  delete qs;
}

// Blocks until the server is stopped. Gives 1 when it could not be started and 0 after an orderly
// end; the index is used up in both cases.
int run_vix_query_server(const vix_query_server_options& options, vix_protocol* protocol,
                         vix* index, vix_index_spec* spec) {
  vix_query_server* qs = start_vix_query_server(options, protocol, index, spec);
  if (qs == nullptr) return 1;
  wait_vix_query_server(qs);
  free_vix_query_server(qs);
  return 0;
}
