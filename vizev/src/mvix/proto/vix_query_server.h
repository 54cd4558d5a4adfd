// The query server: keeps one index open and answers requests of the
// request language that clients send over TCP, one request per line, one
// answer per request (vix_answer.h).
//
// Threads: an accepting thread hands connections to N worker threads
// through a queue of sockets (a full queue closes the new connection at
// once); with 0 workers one loop accepts and answers one request per
// connection instead. An optional administration thread serves a small
// HTTP/1.0 interface: a menu, the statistics of recent queries, and the
// actions Unload index, Load index and Shutdown.
//
// A worker reads request after request from a connection through a receive
// buffer of its own (a peer may send several requests in one write). A
// request prefixed with MORE keeps its answer back: the held-back answers
// go out in one write with the answer of the next request without MORE.
// Unless MORE holds it open, a connection is closed when a request cannot
// be read or run, when a send fails, or after every request when the server
// closes connections after each request. PING is answered
// "ping_version=1\nOK\n".
//
// Peers are not trusted:
// - every connection has the server's time-out (microseconds) on each
//   receive and send; a request line must arrive whole within it, and an
//   idle connection is closed after it;
// - a request line is at most VIX_REQUEST_MAX_LINE bytes (a longer one is
//   answered as not understood, its bytes kept no further), the held-back
//   answers of one connection at most max_held_bytes (the connection is
//   closed beyond), an administration line at most VIX_ADMIN_MAX_LINE
//   bytes and a request at most VIX_ADMIN_MAX_HEADERS header lines;
// - sockets listen on the socket layer's listening address, 127.0.0.1
//   unless the program configures another;
// - INDEX_PREFIX may name only the prefixes of the server's index
//   description (opened live, vix_index_open.h), GETDOC follows the protocol
//   object's setting, and boolean-search dumps are off (no dump folder);
// - SESSION_KEY values are hidden in the request logs and on the
//   statistics page; with a session key set, a search whose SESSION_KEY is
//   not that key is refused (no answer, as any refused request); PING needs
//   no key;
// - the administration answers only the allowed peers (IPv4 addresses; none
//   configured: nobody), and of their requests only those that pass the
//   Host, Origin and secret checks of vix_admin_http.h: Unload, Load and
//   Shutdown are carried out only for a POST carrying the server's secret;
//   a GET of them answers 405 and changes nothing. The secret is drawn at
//   random when the server starts (unless given) and written, mode 0600, to
//   the secret file: admin_secret_file, else "<log_prefix>.admin.secret"
//   when there is a log prefix.
//
// The served index is guarded by the state's read-write lock and the mutex
// with the condition of its loaded flag (vix_request_protocol.h): a worker
// holds a read section from the time its request is read until its answer
// is written, and Unload and Load take the write section, so an unload
// waits for the answers in flight.
//
// Stopping (Shutdown, stop_vix_query_server, or freeing the server) sets the
// stop flag; the accepting loop, the workers and the administration thread
// see it within 100 ms, or when the request in hand is answered; the
// sockets are closed, every thread is joined and only then is the state
// freed.
//
// Thread safety: start, wait and free are called by the owner's thread;
// stop_vix_query_server may be called from any thread or a signal handler.
#ifndef MVIX_PROTO_VIX_QUERY_SERVER_H
#define MVIX_PROTO_VIX_QUERY_SERVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct vix;
struct vix_index_spec;
struct vix_protocol;
struct vix_server_state;

inline constexpr size_t VIX_ADMIN_MAX_LINE = 8192;
inline constexpr uint32_t VIX_ADMIN_MAX_HEADERS = 100;
// Default bound of the answers one connection may hold back with MORE.
inline constexpr uint64_t VIX_MAX_HELD_BYTES = uint64_t{64} << 20;

// The ring of the last queries shown on the statistics page.
struct vix_recent_queries {
  struct sync* guard;
  uint32_t capacity;
  uint32_t next;               // the slot written next
  uint32_t wrapped;            // 1 once the ring has filled
  std::vector<int64_t> times;  // seconds since the epoch
  std::vector<std::string> queries;
  std::vector<int32_t> matches;
};

// A ring of capacity entries (at least 1). Null after the memory handler
// returned. Free with vix_recent_queries_free (null ignored).
vix_recent_queries* vix_recent_queries_new(uint32_t capacity);
void vix_recent_queries_free(vix_recent_queries* ring);
// Stores the current time, the query text with SESSION_KEY values hidden
// and the number of matches in the next slot.
void vix_recent_queries_add(vix_recent_queries* ring, const char* query, int32_t matches);
// The body of the statistics page (the average number of matches and the
// recent queries from the oldest, HTML-escaped), appended to out. The
// average is the sum over the count rounded to the nearest whole number.
void write_statistics_vix_recent_queries(std::string* out, vix_recent_queries* ring);

struct vix_query_server_options {
  int port = 0;     // 0: a free port (vix_query_server_port)
  int threads = 4;  // workers; 0: the single loop
  int close_after_request = 0;
  long timeout_us = 10000000;  // every receive and send of a connection
  uint32_t queue_capacity = 100;
  int log_level = 0;  // 0 none, 1 requests, 2 and answers, 3 and match counts
  // Each worker appends its log to "<log_prefix>.log.XXXXXX" (a new file).
  std::string log_prefix;
  int admin_port = -1;                  // -1: no administration; 0: a free port
  std::vector<uint32_t> allowed_peers;  // administration peers, network order
  uint32_t ring_capacity = 100;
  int32_t concordance = 1;
  // The question-answering router (vis_router, qa_router.h) that prepares
  // QASEARCH and CSEARCH questions; not owned, kept until the server is
  // freed. Null: no question is prepared.
  void* qa_config = nullptr;
  uint64_t max_held_bytes = VIX_MAX_HELD_BYTES;
  int wait_ms = 30000;  // bound of every wait for the index
  // The key every search must carry as SESSION_KEY; empty: none is checked.
  std::string session_key;
  // The administration secret; empty: a random one.
  std::string admin_secret;
  // Where the secret is written (mode 0600); empty: beside the logs (see
  // above), or nowhere without a log prefix.
  std::string admin_secret_file;
};

struct vix_query_server;

// Opens the listening sockets and the logs and starts the threads. index is
// taken over (null: requests must name an index through INDEX_PREFIX);
// protocol and spec are borrowed and must outlive the server (spec may be
// null: then Load cannot open anything and INDEX_PREFIX opens nothing).
// Null when a socket cannot be opened, or after raising code 0 "can't open
// error log\n" when a log cannot be created; nothing is then left running
// and the index is freed.
vix_query_server* start_vix_query_server(const vix_query_server_options& options,
                                         vix_protocol* protocol, vix* index, vix_index_spec* spec);
int vix_query_server_port(const vix_query_server* server);
int vix_query_server_admin_port(const vix_query_server* server);  // -1 without
// The administration secret, and the file it was written to ("" for none).
const std::string& vix_query_server_admin_secret(const vix_query_server* server);
const std::string& vix_query_server_admin_secret_file(const vix_query_server* server);
vix_server_state* vix_query_server_state(vix_query_server* server);
// Asks the server to stop (what Shutdown does). Safe in a signal handler.
void stop_vix_query_server(vix_query_server* server);
// Returns once the server was asked to stop.
void wait_vix_query_server(const vix_query_server* server);
// Stops the server, closes its sockets, joins every thread, then frees the
// index, the logs and the state. Null is ignored.
void free_vix_query_server(vix_query_server* server);

// Starts the server, serves until it is asked to stop, then frees it.
// Returns 0, or 1 when it could not start.
int run_vix_query_server(const vix_query_server_options& options, vix_protocol* protocol,
                         vix* index, vix_index_spec* spec);

// The administration's actions on the served index, in the lock order of
// the state (write section, then mutex). Unload frees the index; Load opens
// the index description (load_by_spec_vix). Each writes the page's message
// into message and returns 1 when the state changed, else 0.
int unload_vix_query_server(vix_server_state* state, std::string* message);
int load_vix_query_server(vix_server_state* state, std::string* message);

// Reads one administration line from the socket: CR bytes dropped, ended by
// LF, at most VIX_ADMIN_MAX_LINE bytes and the whole line within timeout
// microseconds. 1 for a line (also one cut by the end of the connection
// after at least one byte), 0 otherwise.
int read_admin_line(std::string* text, int socket, long timeout);

#endif  // MVIX_PROTO_VIX_QUERY_SERVER_H
