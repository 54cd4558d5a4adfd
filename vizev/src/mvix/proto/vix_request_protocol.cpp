// The request-protocol object: construction, its four request readers and
// the index waits of the socket reader.
#include "mvix/proto/vix_request_protocol.h"

#include <memory>
#include <new>
#include <string>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix_protocol.h"
#include "mvskt/rw_lock.h"
#include "mvskt/skt.h"
#include "mvskt/sync.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

void free_request_protocol(vix_protocol* protocol, int32_t) {
  free_vix_search_grammars(static_cast<vix_search_grammars*>(protocol->data));
  delete protocol;
}

// Parses text into the context's parsed request and runs the dispatcher.
int parse_and_run(vix_request* request, const vix_search_grammars* g, vix_search_context* context,
                  const char* text, vix* index) {
  if (g == nullptr ||
      !parse_vix_protocol(context->parsed, text, g->request_parser, context->request_context))
    return 0;
  return dispatch_request_vix(request, context->parsed, nullptr, g, context, index) != 0 ? 1 : 0;
}

const vix_search_grammars* grammars_of(const vix_protocol* protocol) {
  return protocol != nullptr ? static_cast<const vix_search_grammars*>(protocol->data) : nullptr;
}

}  // namespace

vix_protocol* new_vix_request_protocol() {
  vix_search_grammars* g = new_vix_search_grammars();
  if (g == nullptr) return nullptr;
  vix_protocol* p = new (std::nothrow) vix_protocol{};
  if (p == nullptr) {
    free_vix_search_grammars(g);
    p_throw(MV_MEMORY, "can't allocate a protocol object");
    return nullptr;
  }
  p->data = g;
  p->free = free_request_protocol;
  p->read_request_file = read_request_file;
  p->read_request_buffer = read_request_buffer;
  p->read_request_socket = read_request_socket;
  p->read_answer = read_vix_answer;
  p->write_answer = write_vix_answer;
  p->getdoc_allowed = 0;
  return p;
}

void free_vix_protocol(vix_protocol* protocol, int32_t owner) {
  if (protocol != nullptr && protocol->free != nullptr) protocol->free(protocol, owner);
}

int read_request_file(vix_request* request, vix_protocol* protocol, void*,
                      vix_search_context* context, FILE* file, vix* index) {
  std::string line;
  while (read_text_line(file, &line, true)) {
    reset_vix_request(request);
    if (line.empty()) continue;
    if (parse_and_run(request, grammars_of(protocol), context, line.c_str(), index)) return 1;
    reset_vix_request(request);
  }
  return 0;
}

int read_request_buffer(vix_request* request, vix_protocol* protocol, void*,
                        vix_search_context* context, const vix_client_request* client,
                        const char* text, vix* index) {
  reset_vix_request(request);
  std::string written;
  if (client != nullptr) {
    if (!write_vix_request(&written, client)) return 0;
    if (!written.empty()) written.pop_back();
    text = written.c_str();
  }
  if (text == nullptr) return 0;
  return parse_and_run(request, grammars_of(protocol), context, text, index);
}

int read_request_socket(vix_request* request, vix_protocol* protocol, int socket,
                        vix_server_state* server, vix_search_context* context, FILE* log) {
  reset_vix_request(request);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (!line || server == nullptr) return 0;
  const int read =
      server->close_socket
          ? read_logged_line_timed_socket(line.get(), socket, server->read_timeout,
                                          server->log_level, log)
          : read_logged_line_blocking_socket(line.get(), socket, server->log_level, log);
  if (!read) return 0;
  const vix_search_grammars* g = grammars_of(protocol);
  if (g == nullptr || !parse_vix_protocol(context->parsed, get_d_string(line.get()),
                                          g->request_parser, context->request_context))
    return 0;
  // Lock order: the read-write lock, then the mutex. The mutex is never held
  // while waiting for the read-write lock.
  const int wait = server->wait_ms > 0 ? server->wait_ms : VIX_INDEX_WAIT_MS;
  if (!read_lock_timed_rw_lock(server->index_lock, wait)) return 0;
  lock_sync(server->index_sync);
  while (!server->index_loaded) {
    read_unlock_rw_lock(server->index_lock);
    const int woken = timed_wait_sync(server->index_sync, wait);
    const int loaded = server->index_loaded;
    unlock_sync(server->index_sync);
    if (!woken && !loaded) return 0;
    if (!read_lock_timed_rw_lock(server->index_lock, wait)) return 0;
    lock_sync(server->index_sync);
  }
  vix* index = server->index;
  unlock_sync(server->index_sync);
  if (!dispatch_request_vix(request, context->parsed, nullptr, g, context, index)) {
    read_unlock_rw_lock(server->index_lock);
    return 0;
  }
  return 1;
}

void leave_request_vix_server(vix_server_state* server) { read_unlock_rw_lock(server->index_lock); }

int read_request_socket_nowait(vix_request* request, vix_protocol* protocol, int socket,
                               vix_search_context* context) {
  reset_vix_request(request);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (!line || !wait_readable_socket(socket, 0) ||
      !read_nonempty_line_timed_socket(line.get(), socket, 1))
    return 0;
  return parse_and_run(request, grammars_of(protocol), context, get_d_string(line.get()), nullptr);
}

int run_request_text_vix(vix_request* request, void* grammars, void*, vix_search_context* context,
                         const char* text, vix* index) {
  reset_vix_request(request);
  return parse_and_run(request, static_cast<const vix_search_grammars*>(grammars), context, text,
                       index);
}

namespace {

int set_loaded(vix_server_state* server, vix* index, int32_t loaded) {
  const int wait = server->wait_ms > 0 ? server->wait_ms : VIX_INDEX_WAIT_MS;
  if (!write_lock_timed_rw_lock(server->index_lock, wait)) return 0;
  lock_sync(server->index_sync);
  server->index = index;
  server->index_loaded = loaded;
  broadcast_sync(server->index_sync);
  unlock_sync(server->index_sync);
  write_unlock_rw_lock(server->index_lock);
  return 1;
}

}  // namespace

int load_index_vix_server(vix_server_state* server, vix* index) {
  return set_loaded(server, index, 1);
}

int unload_index_vix_server(vix_server_state* server) { return set_loaded(server, nullptr, 0); }
