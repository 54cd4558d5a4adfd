// The protocol object's shape: its slots (read a request from a file, a
// buffer or a socket, read a remote answer, write an answer) and the query
// server's state that the slots read. The request protocol
// (vix_request_protocol.h) and the simple protocol (simple_protocol.h) fill
// the slots; dispatch and the answer writer only call through them.
#ifndef MVIX_PROTO_VIX_PROTOCOL_OBJECT_H
#define MVIX_PROTO_VIX_PROTOCOL_OBJECT_H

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

#endif  // MVIX_PROTO_VIX_PROTOCOL_OBJECT_H
