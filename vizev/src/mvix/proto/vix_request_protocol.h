// vix_protocol: the one place where the search service turns request texts
// into run requests and results into answer texts. The query server, the
// request-file loop and the in-process client go through its slots, never
// through the parser directly, so that another protocol kind (the simple
// protocol of simple_protocol.h) can take its place.
//
// The request-protocol kind built by new_vix_request_protocol holds the
// compiled request language and query languages (vix_search_grammars),
// shared read-only by every thread; each thread parses into its own search
// context. Its readers reset the request, parse one text and run the
// dispatcher (vix_dispatch.h) on it.
//
// The socket reader waits for an index that an administrator may unload:
// it always takes the server's read-write lock before the server's mutex
// and never waits for the read-write lock while it holds the mutex, so an
// unload (write section, then mutex) and a waiting request cannot block
// each other.
//
// GETDOC is answered only when the protocol object allows it
// (getdoc_allowed, off by default) and only with a document of the open
// index, found by its url in the document table (vix_answer.h).
//
// Thread safety: a protocol object is read-only once made and may serve
// several threads at once, each with its own search context; the server
// state is shared and guarded by its lock and mutex.
#ifndef MVIX_PROTO_VIX_REQUEST_PROTOCOL_H
#define MVIX_PROTO_VIX_REQUEST_PROTOCOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct int_queue;
struct rw_lock;
struct socket_reader;
struct sync;
struct vix;
struct vix_client_request;
struct vix_index_spec;
struct vix_protocol;
struct vix_recent_queries;
struct vix_request;
struct vix_result;
struct vix_search_context;

// Every wait for the index is bounded by this many milliseconds.
inline constexpr int VIX_INDEX_WAIT_MS = 30000;

// Longest request line a server reads from a peer (the request language's
// own bound, VIX_PROTOCOL_MAX_REQUEST).
inline constexpr size_t VIX_REQUEST_MAX_LINE = size_t{1} << 16;

// The state of a query server, shared by its threads (vix_query_server.h).
// The protocol object uses its index with the lock and the loaded flag that
// guard it, its read time-out and log level; the rest is the server's own
// and stays zero in a state that only the protocol object reads.
struct vix_server_state {
  vix_protocol* protocol;
  void* qa_config;          // question-answering router (vis_router), or null
  vix* index;               // the served index
  rw_lock* index_lock;      // writers load and unload the index
  struct sync* index_sync;  // mutex and condition of index_loaded
  int32_t index_loaded;     // guarded by index_sync
  int32_t close_socket;     // 1: one request per connection
  long read_timeout;        // microseconds, every read and write of a connection
  int32_t log_level;
  int wait_ms;  // bound of every index wait (VIX_INDEX_WAIT_MS)
  // The query server's own.
  vix_index_spec* index_spec;  // what Load opens; INDEX_PREFIX may name its prefixes
  int32_t listening;           // -1 when closed
  int32_t admin_listening;     // -1 when closed or no administration
  int_queue* connections;      // accepted sockets for the workers
  std::string log_prefix;
  std::vector<uint32_t> allowed_peers;  // IPv4, network order
  vix_recent_queries* recent;
  int32_t concordance;                   // copied into every request
  uint64_t max_held_bytes;               // MORE hold-back limit of one connection
  std::string session_key;               // what SESSION_KEY must be; empty: not checked
  std::string admin_secret;              // what an administration action must carry
  std::vector<std::string> admin_hosts;  // the Host values the pages answer
  std::atomic<int32_t> stop;
};

using vix_protocol_free_fn = void (*)(vix_protocol* protocol, int32_t owner);
using vix_read_request_file_fn = int (*)(vix_request* request, vix_protocol* protocol,
                                         void* qa_config, vix_search_context* context, FILE* file,
                                         vix* index);
using vix_read_request_buffer_fn = int (*)(vix_request* request, vix_protocol* protocol,
                                           void* qa_config, vix_search_context* context,
                                           const vix_client_request* client, const char* text,
                                           vix* index);
using vix_read_request_socket_fn = int (*)(vix_request* request, vix_protocol* protocol, int socket,
                                           vix_server_state* server, vix_search_context* context,
                                           FILE* log);
using vix_read_answer_fn = int (*)(vix_result* result, socket_reader* reader,
                                   const vix_server_state* server, vix_search_context* context,
                                   FILE* log);
using vix_write_answer_fn = int (*)(std::string* answer, vix_result* result, vix* index,
                                    vix_request* request, vix_protocol* protocol,
                                    vix_search_context* context);

struct vix_protocol {
  void* reserved[2];  // left empty by both kinds
  void* data;         // vix_search_grammars for the request protocol
  vix_protocol_free_fn free;
  vix_read_request_file_fn read_request_file;
  vix_read_request_buffer_fn read_request_buffer;
  vix_read_request_socket_fn read_request_socket;
  vix_read_answer_fn read_answer;
  vix_write_answer_fn write_answer;
  int32_t getdoc_allowed;  // 0 unless the owner turns GETDOC on
};

// A new request-protocol object. Null after a raise when a language does
// not compile or memory runs out. Release with free_vix_protocol.
vix_protocol* new_vix_request_protocol();
// Calls the object's free slot. Null is ignored.
void free_vix_protocol(vix_protocol* protocol, int32_t owner);

// The readers of the request protocol. Each resets the request, parses and
// runs the dispatcher; 1 when a request parsed and the dispatcher accepted
// it, else 0. Parse failures are silent.
//
// From an open file: lines are read until one parses and runs; lines that
// do not parse are skipped, a request that does not run is reset and the
// next line read. 0 at the end of the file.
int read_request_file(vix_request* request, vix_protocol* protocol, void* qa_config,
                      vix_search_context* context, FILE* file, vix* index);
// From memory: the client record written as request text (its final line
// feed removed) when given, else text. One parse.
int read_request_buffer(vix_request* request, vix_protocol* protocol, void* qa_config,
                        vix_search_context* context, const vix_client_request* client,
                        const char* text, vix* index);
// From a socket: one line (with the server's time-out when it has one),
// logged with SESSION_KEY values hidden, parsed, then run against the
// server's index once it is loaded (see the overview). On 1 the caller holds
// a read section of the server's lock and leaves it after the answer is
// written (leave_request_vix_server); on 0 no lock is held.
int read_request_socket(vix_request* request, vix_protocol* protocol, int socket,
                        vix_server_state* server, vix_search_context* context, FILE* log);
// The same over a connection's receive buffer, which keeps the bytes after
// the line for the next request (a peer may send several requests in one
// write). The line is bounded by VIX_REQUEST_MAX_LINE bytes and, when the
// server has a read time-out, must arrive whole within it. With a log and
// a log level the line is logged with SESSION_KEY values hidden.
int read_request_reader(vix_request* request, vix_protocol* protocol, socket_reader* reader,
                        vix_server_state* server, vix_search_context* context, FILE* log);
// Leaves the read section that a successful read_request_socket holds.
void leave_request_vix_server(vix_server_state* server);
// From a socket for a caller without server state: only bytes already
// waiting are read; no lock, no question answering.
int read_request_socket_nowait(vix_request* request, vix_protocol* protocol, int socket,
                               vix_search_context* context);
// Parses text once with the grammars and runs the dispatcher.
int run_request_text_vix(vix_request* request, void* grammars, void* qa_config,
                         vix_search_context* context, const char* text, vix* index);

// Administration of the served index: marks it loaded (with index) or
// unloaded, in the lock order of the overview (write section, then mutex),
// and wakes the waiting readers. Returns 1, or 0 when the write section
// could not be had within the server's wait.
int load_index_vix_server(vix_server_state* server, vix* index);
int unload_index_vix_server(vix_server_state* server);

#endif  // MVIX_PROTO_VIX_REQUEST_PROTOCOL_H
