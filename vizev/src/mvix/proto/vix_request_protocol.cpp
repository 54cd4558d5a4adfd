// The request-protocol object: construction, its four request readers and
// the index waits of the socket reader; the in-process run of one client
// request.
#include "mvix/proto/vix_request_protocol.h"

#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix/vix/vix_protocol_diagnosis.h"
#include "mvskt/buffer_pool.h"
#include "mvskt/rw_lock.h"
#include "mvskt/skt.h"
#include "mvskt/sync.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// The grammars travel in the protocol's data pointer, so they must be freed before the object that
// holds the pointer is deleted. The owner argument is ignored.
void free_request_protocol(vix_protocol* protocol, int32_t) {
  free_vix_search_grammars(static_cast<vix_search_grammars*>(protocol->data));
  delete protocol;
}

// Why a request that parsed is not run.
constexpr const char* kNotRun =
    "request not run: a query, constraint or field-weight text in it does not read";

// Parses text into the context's parsed request and runs the dispatcher;
// a request that does not parse or run adds why to the context's refused
// lines.
int parse_and_run(vix_request* request, const vix_search_grammars* g, vix_search_context* context,
                  const char* text, vix* index) {
  // Without grammars the result is 0 and no reason is added to the refused lines.
  if (g == nullptr) return 0;
  if (!parse_vix_protocol(context->parsed, text, g->request_parser, context->request_context)) {
    context->refused.push_back(describe_unparsed_request_vix(text));
    return 0;
  }
  // The count taken here shows whether the dispatcher added a reason of its own. With 2 lines
  // before and 3 after a failed dispatch, the general text is left out; with 2 still there, it
  // becomes the third.
  const size_t said = context->refused.size();
  if (dispatch_request_vix(request, context->parsed, nullptr, g, context, index) != 0) return 1;
  // The reading may have said why itself.
  if (context->refused.size() == said) context->refused.push_back(kNotRun);
  return 0;
}

// A null protocol gives null grammars, which both parse-and-run functions turn into a plain 0.
const vix_search_grammars* grammars_of(const vix_protocol* protocol) {
  return protocol != nullptr ? static_cast<const vix_search_grammars*>(protocol->data) : nullptr;
}

// The line reader cuts an overlong line to this bound plus one byte and leaves its refusal to the
// parser. If the parser's bound were larger, the cut line could be taken for a whole request.
static_assert(VIX_REQUEST_MAX_LINE == VIX_PROTOCOL_MAX_REQUEST);

}  // namespace

vix_protocol* new_vix_request_protocol() {
  vix_search_grammars* g = new_vix_search_grammars();
  if (g == nullptr) return nullptr;
  return new_vix_protocol(g);
}

// Takes over g in every case: on success the protocol owns it, and on a failed allocation it is
// freed here. A caller must not free g after this call.
vix_protocol* new_vix_protocol(vix_search_grammars* g) {
  if (g == nullptr) return nullptr;
  vix_protocol* p = new (std::nothrow) vix_protocol{};
  if (p == nullptr) {
    // Freed before raising, so the grammars are released whether or not p_throw comes back.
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
  // GETDOC starts switched off; a program that wants it must set this field after construction.
  p->getdoc_allowed = 0;
  return p;
}

void free_vix_protocol(vix_protocol* protocol, int32_t owner) {
  if (protocol != nullptr && protocol->free != nullptr) protocol->free(protocol, owner);
}

// Returns 1 at the first request that runs, leaving it filled in for the caller, who calls again
// for the next one. Requests that fail are passed over and their reasons gather in the context's
// refused lines; 0 means that the end of the file was reached.
int read_request_file(vix_request* request, vix_protocol* protocol, void*,
                      vix_search_context* context, FILE* file, vix* index) {
  std::string line;
  while (read_text_line(file, &line, true)) {
    reset_vix_request(request);
    if (line.empty()) continue;
    if (parse_and_run(request, grammars_of(protocol), context, line.c_str(), index)) return 1;
    // Clears what a failed request left behind, so that the request is also empty when the file
    // ends right after it.
    reset_vix_request(request);
  }
  return 0;
}

// A client record takes precedence over text, which is then ignored.
int read_request_buffer(vix_request* request, vix_protocol* protocol, void*,
                        vix_search_context* context, const vix_client_request* client,
                        const char* text, vix* index) {
  reset_vix_request(request);
  // Declared outside the branch because text may point into it until parse_and_run returns.
  std::string written;
  if (client != nullptr) {
    if (!write_vix_request(&written, client)) return 0;
    // The last byte of the written request is not passed to the parser. The test for empty is
    // needed because pop_back on an empty string is undefined.
    if (!written.empty()) written.pop_back();
    text = written.c_str();
  }
  if (text == nullptr) return 0;
  return parse_and_run(request, grammars_of(protocol), context, text, index);
}

namespace {

// Logs a received request line with its SESSION_KEY values hidden.
void log_request(const vix_server_state* server, FILE* log, const std::string& line) {
  if (log == nullptr || server->log_level == 0 || line.empty()) return;
  log_line_socket(log, redact_request_vix_protocol(line.c_str()).c_str());
}

// Parses the line, then waits for the server's index and runs the request
// on it (see read_request_socket).
int parse_and_run_served(vix_request* request, vix_protocol* protocol, const std::string& line,
                         vix_server_state* server, vix_search_context* context) {
  const vix_search_grammars* g = grammars_of(protocol);
  if (g == nullptr) return 0;
  // Parsing comes before any lock, so a malformed request neither waits for the index nor delays
  // an unload.
  if (!parse_vix_protocol(context->parsed, line.c_str(), g->request_parser,
                          context->request_context)) {
    if (!line.empty()) context->refused.push_back(describe_unparsed_request_vix(line));
    return 0;
  }
  // Lock order: the read-write lock, then the mutex. The mutex is never held
  // while waiting for the read-write lock.
  const int wait = server->wait_ms > 0 ? server->wait_ms : VIX_INDEX_WAIT_MS;
  // The wait bounds each lock or condition wait separately, not their sum. Running out of time
  // returns 0 without a refused line.
  if (!read_lock_timed_rw_lock(server->index_lock, wait)) return 0;
  lock_sync(server->index_sync);
  while (!server->index_loaded) {
    // The read section must be left while waiting, since a load needs the write section to set the
    // flag. The mutex stays held from the test of the flag until the condition wait, so a
    // broadcast in between cannot be missed.
    read_unlock_rw_lock(server->index_lock);
    const int woken = timed_wait_sync(server->index_sync, wait);
    const int loaded = server->index_loaded;
    unlock_sync(server->index_sync);
    // A time-out counts only if the flag is still clear, so a load that lands just as the wait
    // ends is still used. After a wake-up the loop tests the flag again, because an unload may
    // have come in before the read section was retaken.
    if (!woken && !loaded) return 0;
    if (!read_lock_timed_rw_lock(server->index_lock, wait)) return 0;
    lock_sync(server->index_sync);
  }
  // The pointer stays valid after the mutex is released, because replacing it takes the write
  // section and this thread holds a read section.
  vix* index = server->index;
  unlock_sync(server->index_sync);
  const size_t said = context->refused.size();
  if (!dispatch_request_vix(request, context->parsed, nullptr, g, context, index)) {
    read_unlock_rw_lock(server->index_lock);
    if (context->refused.size() == said) context->refused.push_back(kNotRun);
    return 0;
  }
  // Success returns with the read section still held, so that the index stays in place while the
  // answer is made. The caller must then call leave_request_vix_server once; after a 0 it must
  // not, as nothing is held.
  return 1;
}

// One LF-ended line from the reader (CR bytes dropped), at most max bytes,
// the whole line within timeout microseconds (no limit for 0 or less).
// 1 for a line; 0 at the end of the stream, on an error or a time-out. A
// longer line is read to its end, within the same time, and kept as its
// first max + 1 bytes, so that the next line starts where the peer's does.
int read_bounded_line(socket_reader* reader, std::string* line, long timeout, size_t max) {
  line->clear();
  using clock = std::chrono::steady_clock;
  // One deadline covers the whole line, so a peer sending a byte at a time cannot extend it. It is
  // checked only when the buffer is empty: a line already received is returned even if late.
  const clock::time_point deadline = clock::now() + std::chrono::microseconds(timeout);
  for (;;) {
    if (reader->position >= reader->count) {
      int filled;
      if (timeout > 0) {
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now()).count());
        if (left <= 0) return 0;
        filled = fill_reader_timed(reader, left);
      } else {
        filled = fill_reader(reader);
      }
      // A last line without its LF is dropped when the stream ends.
      if (filled < 0) return 0;
    }
    const char c = reader->data[reader->position++];
    if (c == '\n') return 1;
    if (c == '\r') continue;
    // With max 10, a line of 25 bytes is kept as 11: the eleventh is pushed at size 10, the rest
    // are read and discarded. The extra byte is what marks the line as too long.
    if (line->size() <= max) line->push_back(c);
  }
}

}  // namespace

int read_request_socket(vix_request* request, vix_protocol* protocol, int socket,
                        vix_server_state* server, vix_search_context* context, FILE* log) {
  reset_vix_request(request);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (!line || server == nullptr) return 0;
  const int read = server->read_timeout > 0
                       ? read_line_timed_socket(line.get(), socket, server->read_timeout)
                       : read_line_blocking_socket(line.get(), socket);
  if (!read) return 0;
  std::string text = get_d_string(line.get());
  while (!text.empty() && text.back() == '\r') text.pop_back();
  log_request(server, log, text);
  return parse_and_run_served(request, protocol, text, server, context);
}

// The reader may already hold the start of the next request, so the same one must be passed for
// the whole life of a connection.
int read_request_reader(vix_request* request, vix_protocol* protocol, socket_reader* reader,
                        vix_server_state* server, vix_search_context* context, FILE* log) {
  reset_vix_request(request);
  if (reader == nullptr || server == nullptr) return 0;
  std::string text;
  // Empty lines between requests are passed over, as on standard input.
  do {
    // A line of CR bytes alone also counts as empty, since they are dropped while reading.
    if (!read_bounded_line(reader, &text, server->read_timeout, VIX_REQUEST_MAX_LINE)) return 0;
  } while (text.empty());
  log_request(server, log, text);
  return parse_and_run_served(request, protocol, text, server, context);
}

// Ends the read section left open by a successful read_request_socket or read_request_reader.
void leave_request_vix_server(vix_server_state* server) { read_unlock_rw_lock(server->index_lock); }

// Returns 0 at once when nothing is waiting on the socket. The request runs with a null index and
// no lock is taken, so leave_request_vix_server must not follow.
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

// Taking the write section waits for the requests still using the index. On a time-out nothing has
// changed and the result is 0. The old pointer is overwritten, not freed.
int set_loaded(vix_server_state* server, vix* index, int32_t loaded) {
  const int wait = server->wait_ms > 0 ? server->wait_ms : VIX_INDEX_WAIT_MS;
  if (!write_lock_timed_rw_lock(server->index_lock, wait)) return 0;
  lock_sync(server->index_sync);
  server->index = index;
  server->index_loaded = loaded;
  // Wakes every waiting worker, not just one. They still have to retake the read section, so none
  // goes on before the write section is left below.
  broadcast_sync(server->index_sync);
  unlock_sync(server->index_sync);
  write_unlock_rw_lock(server->index_lock);
  return 1;
}

}  // namespace

int load_index_vix_server(vix_server_state* server, vix* index) {
  return set_loaded(server, index, 1);
}

// Once this returns 1, no request holds the old index, so a caller that kept its pointer may free
// it.
int unload_index_vix_server(vix_server_state* server) { return set_loaded(server, nullptr, 0); }

// Returns 0 both for a request that failed and for one without matches. The request and result
// belong to the context, so one context serves one call at a time.
uint32_t run_request_vix_protocol(vix_client_answer* answer, const vix_client_request* record,
                                  const char* text, vix_protocol* protocol, void* qa_config, void*,
                                  vix* index, vix_search_context* context, int32_t concordance) {
  vix_request* request = context->request;
  vix_result* result = context->result;
  uint32_t count = 0;
  if (protocol->read_request_buffer(request, protocol, qa_config, context, record, text, index)) {
    // Set only after the read, because the reader resets the request first.
    request->query->want_ccd = concordance;
    if (run_search_vix(result, request, index, qa_config, nullptr, context) &&
        collect_search_vix(result, request, index, nullptr, context)) {
      std::string written;
      if (protocol->write_answer(&written, result, index, request, protocol, context)) {
        // The answer is written as text and parsed back, the same form a client gets from a
        // server. On any earlier failure this function leaves answer untouched.
        parse_vix_client_answer(answer, written);
        count = answer->doc_count;
      }
    }
  }
  // Runs on every path, so the context can be used again after a failure.
  reset_vix_request(request);
  reset_vix_result(result);
  end_request_vix_search_context(context);
  context->refused.clear();  // the count tells the caller
  return count;
}
