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

#include <cstdint>
#include <cstdio>

#include "mvix/proto/vix_protocol_object.h"

struct vix_client_answer;
struct vix_search_grammars;
struct vix_client_request;

// A new request-protocol object. Null after a raise when a language does
// not compile or memory runs out. Release with free_vix_protocol.
vix_protocol* new_vix_request_protocol();
// The request-protocol object over compiled languages (taken over: freed
// with the object, or at once when memory runs out, after the raise).
// Null for null languages.
vix_protocol* new_vix_protocol(vix_search_grammars* grammars);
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
// write). Empty lines are passed over. A line longer than
// VIX_REQUEST_MAX_LINE bytes is read to its end and refused as not
// understood; when the server has a read time-out, a line must arrive
// whole within it. With a log and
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

// Writes the record (or uses text when record is null), runs it in process
// on index with the protocol object and parses the answer into answer.
// Returns the number of document blocks of the answer record (0 when the
// request did not read or run).
uint32_t run_request_vix_protocol(vix_client_answer* answer, const vix_client_request* record,
                                  const char* text, vix_protocol* protocol, void* qa_config,
                                  void* qa_resources, vix* index, vix_search_context* context,
                                  int32_t concordance);

#endif  // MVIX_PROTO_VIX_REQUEST_PROTOCOL_H
