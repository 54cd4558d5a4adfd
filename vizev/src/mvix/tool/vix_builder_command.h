// vix_builder_command: one command of the builder server's line protocol
// (add, delete or update documents, fold the pending work into the main
// index, delete an index, stop the server), its text form and its readers.
//
// A client opens one TCP connection per command, sends the command text and
// reads one reply ("OK", "ERROR in do the command" or "ERROR in protocol",
// with no line end) until the server closes the connection. The builder
// server writes the same text form to its command log and replays it from a
// file. This file owns the record, the writer, the readers and the client's
// side of a connection; what each command does to the index files is the
// builder server's.
//
// Everything a peer sends is bounded before it is used: a line is at most
// SKT_MAX_LINE bytes (mvskt/skt.h), NB_DOCS at most
// VIX_BUILDER_COMMAND_MAX_DOCS, DOC_LEN at most VIX_BUILDER_COMMAND_MAX_DOC_LEN
// and the lines and bodies of one command together at most
// VIX_BUILDER_COMMAND_MAX_BYTES. A body is stored as it arrives, so memory
// follows the bytes actually received, never an announced length. A value
// above its bound is a protocol error.
//
// Thread safety: a record is used by one thread at a time (a server worker
// keeps one for its whole life).
#ifndef MVIX_TOOL_VIX_BUILDER_COMMAND_H
#define MVIX_TOOL_VIX_BUILDER_COMMAND_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_string;
struct d_strings;
struct object_pool;

// The command kinds, stored in vix_builder_command::kind.
enum vix_builder_command_kind : int32_t {
  VIX_BUILDER_COMMAND_NONE = 0,
  VIX_BUILDER_COMMAND_ADD_DOCS = 1,
  VIX_BUILDER_COMMAND_DEL_DOCS = 2,
  VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY = 3,
  VIX_BUILDER_COMMAND_UPDATE_DOCS = 4,
  VIX_BUILDER_COMMAND_UNION = 5,
  VIX_BUILDER_COMMAND_DEL_INDEX = 6,
  VIX_BUILDER_COMMAND_STOP = 7,
};

// Bounds on what one command may announce.
inline constexpr uint32_t VIX_BUILDER_COMMAND_MAX_DOCS = 1000000;
inline constexpr uint64_t VIX_BUILDER_COMMAND_MAX_DOC_LEN = uint64_t{1} << 26;  // 64 MiB
inline constexpr uint64_t VIX_BUILDER_COMMAND_MAX_BYTES = uint64_t{1} << 28;    // 256 MiB
// Bytes of one line received from a socket at most (the first line: 64).
inline constexpr size_t VIX_BUILDER_COMMAND_MAX_LINE = 65536;

// The three replies, sent as these bytes alone.
inline constexpr const char* VIX_BUILDER_REPLY_OK = "OK";
inline constexpr const char* VIX_BUILDER_REPLY_FAILED = "ERROR in do the command";
inline constexpr const char* VIX_BUILDER_REPLY_PROTOCOL = "ERROR in protocol";

struct vix_builder_command {
  int32_t kind;      // a vix_builder_command_kind
  d_string* prefix;  // INDEX_PREFIX=
  int32_t nb_docs;   // NB_DOCS=; for DEL_DOCS_BY_QUERY what the query found
  d_strings* urls;   // entry i: DOC_URL= of document i
  d_strings* types;  // entry i: DOC_TYPE= of document i
  d_strings* texts;  // entry i: the body of document i
  d_string* query;   // the query line of DEL_DOCS_BY_QUERY
};

// A new record, every field zero and the five containers empty. Null when
// memory ran out (code 2 raised by the allocator). Free with
// free_vix_builder_command.
vix_builder_command* vix_builder_command_new();
// Frees the record and its containers. Null is ignored.
void free_vix_builder_command(vix_builder_command* command);

// Sets text to the wire form of the command by its kind (kind 0: the empty
// text). Returns 1, or 0 when the text could not grow or the kind is unknown.
int write_vix_builder_command(d_string* text, const vix_builder_command* command);

// The readers of the lines after a command line. Each reads from file when
// it is not null, else from the socket, every byte waiting at most timeout
// microseconds (0: no wait for readiness; see mvskt/skt.h). Lines come from
// pool when it is not null and go back to it. Each overwrites what it reads
// (list entries by index) and returns 1 with the kind set when the whole
// command was read, or 0 on any deviation (a key missing, misspelt or out of
// order, a count or length above its bound, a body cut short, no exact
// "END_COMMAND" after the last item, a time-out or a closed connection); the
// kind is then 0, so that nothing of a half-read command can be executed.
int read_add_docs_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                      FILE* file, object_pool* pool);
int read_del_docs_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                      FILE* file, object_pool* pool);
int read_del_docs_by_query_vix_builder_command(vix_builder_command* command, int socket,
                                               long timeout, FILE* file, object_pool* pool);
int read_update_docs_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                         FILE* file, object_pool* pool);
int read_union_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                   FILE* file, object_pool* pool);
int read_del_index_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                       FILE* file, object_pool* pool);
int read_stop_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                  FILE* file, object_pool* pool);

// The kind whose command line is exactly line ("COMMAND=ADD_DOCS", ...), or
// VIX_BUILDER_COMMAND_NONE.
int32_t command_line_kind_vix_builder_command(const char* line);

// Both steps of a worker: reads the first line and the rest of the command
// it names. Returns 1 with a complete command, 0 when the first line is
// none of the seven command lines or the reader failed (the kind then 0):
// the worker answers VIX_BUILDER_REPLY_PROTOCOL.
//
// From a socket the command comes through one receive buffer (one receive
// per buffer, not per byte): the first line is at most 64 bytes, every
// other line at most VIX_BUILDER_COMMAND_MAX_LINE; each line, and each
// 64 KiB piece of a body, must arrive within timeout, and the whole command
// within 60 timeouts (timeout 0: the receives block, without limit).
int read_vix_builder_command(vix_builder_command* command, int socket, long timeout, FILE* file,
                             object_pool* pool);
// The same, also giving up within 100 ms once *stop is not 0 (stop may be
// null).
int read_vix_builder_command_until(vix_builder_command* command, int socket, long timeout,
                                   FILE* file, object_pool* pool, const std::atomic<int>* stop);

// The client's side of one command: connects to host:port (waiting at most
// timeout microseconds for the connection), sends the wire form of the
// command, and reads the reply until the server closes the connection, each
// byte waiting at most timeout. Sets reply to what came (at most 64 bytes).
// Returns 1 when the reply is "OK", 0 otherwise (no connection, a failed
// send, an error reply, or a reply that is none of the three).
int send_vix_builder_command(const char* host, int port, const vix_builder_command* command,
                             long timeout, d_string* reply);

#endif  // MVIX_TOOL_VIX_BUILDER_COMMAND_H
