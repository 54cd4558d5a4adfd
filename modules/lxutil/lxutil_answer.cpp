// Answer reading and the index-server client.
#include "lxutil_answer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "lx_engine_guard.h"
#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_client.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvskt/buffer_pool.h"
#include "mvskt/skt.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace lxutil {
namespace {

// A line shorter than the prefix compares unequal, so it needs no length check first.
bool starts(const std::string& line, const char* prefix) {
  return line.compare(0, strlen(prefix), prefix) == 0;
}

// Server i stays in the list. Its slots go back to a null reader and socket -1, which is how
// connect_server recognises a server that needs a new connection.
void drop_connection(index_server_list* list, int32_t i) {
  const size_t k = static_cast<size_t>(i);
  if (list->readers[k]) release_buffer(list->readers[k]);
  list->readers[k] = nullptr;
  close_socket(list->sockets[k]);
  list->sockets[k] = -1;
}

// The server to talk to: the current one when its connection is kept,
// otherwise the first of up to `count` servers in turn that accepts. -1
// when none does.
int32_t connect_server(index_server_list* list, bool skip_unconnected_first) {
  if (list->count <= 0) return -1;
  // The rotation advances on every call, so successive requests go round the servers: with three
  // servers and the current one at 0, this call starts at 1.
  int32_t i = next_index_server(list);
  if (list->keep_connections && list->sockets[static_cast<size_t>(i)] >= 0) return i;
  // One more step when the chosen server has no open connection. The loop below still makes
  // `count` attempts, so the server passed over here is tried last.
  if (skip_unconnected_first && list->keep_connections) i = next_index_server(list);
  for (int32_t tried = 0; tried < list->count; ++tried) {
    const size_t k = static_cast<size_t>(i);
    int s = -1;
    {
      lx_engine_scope guard;  // a host that does not resolve is a refusal
      try {
        s = skt_open_socket(list->hosts[k].c_str(), list->ports[k], list->timeout);
      } catch (const lx_engine_failure&) {
        s = -1;
      }
    }
    // A connection counts only once it has both a usable socket and a reader. If either is
    // missing, the socket is closed again and the next server gets its turn.
    if (s >= 0 && check_socket(s) == 1) {
      socket_reader* r = get_buffer(list->buffers, s);
      if (r) {
        list->sockets[k] = s;
        list->readers[k] = r;
        return i;
      }
    }
    if (s >= 0) close_socket(s);
    list->sockets[k] = -1;
    i = next_index_server(list);
  }
  return -1;
}

// The socket requests built below end in a single newline that the sender appends; a line break
// inside the text would put more than one line on the connection.
bool plain_line(const char* text) {
  for (const char* p = text; *p; ++p)
    if (*p == '\n' || *p == '\r') return false;
  return true;
}

}  // namespace

void reset_vix_client_answer(vix_client_answer* a) { *a = vix_client_answer{}; }

void add_alert_vix_client_answer(const std::string& name, const std::string& text,
                                 vix_client_answer* a) {
  a->alerts.emplace_back(name, text);
}

int32_t nb_doc_vix_client_answer(const vix_client_answer* a) { return a->nb_doc; }

// Finds the first line of document `index` that starts with "key=". With the block
// "url=a\ntitle=b\n" and the key "title", `out` becomes "b" and the result is 1. On 0 (index out
// of range or no such line) `out` is left as it was.
int answer_field_vix_client_answer(const vix_client_answer* a, int32_t index, const char* key,
                                   std::string* out) {
  if (index < 0 || static_cast<size_t>(index) >= a->docs.size()) return 0;
  const std::string& block = a->docs[static_cast<size_t>(index)];
  const std::string prefix = std::string(key) + "=";
  for (size_t b = 0; b < block.size();) {
    size_t e = block.find('\n', b);
    if (e == std::string::npos) e = block.size();
    if (block.compare(b, prefix.size(), prefix) == 0) {
      out->assign(block, b + prefix.size(), e - b - prefix.size());
      return 1;
    }
    b = e + 1;
  }
  return 0;
}

// The text is borrowed, not copied: it must stay in place until the last line is read.
void line_source_from_text(line_source* s, const char* text) {
  *s = line_source{};
  s->kind = 1;
  s->position = text;
}
void line_source_from_file(line_source* s, FILE* file) {
  *s = line_source{};
  s->kind = 2;
  s->file = file;
}
void line_source_from_socket(line_source* s, socket_reader* reader) {
  *s = line_source{};
  s->kind = 3;
  s->reader = reader;
}
// Call this after line_source_from_socket, which resets the whole record, timeout included. Only
// the socket kind reads the value.
void set_line_source_timeout(line_source* s, int32_t timeout) { s->timeout = timeout; }

// Returns the next line without its line end, or null at the end, on a failed read or when a line
// exceeds kMaxAnswerLine; only the last sets `overlong`. An empty line comes back as "", not null,
// so loops over a source continue past it. The pointer refers to `buffer` (or the source's own
// line when that is null) and holds until the next read.
const char* read_line_source(line_source* s, std::string* buffer) {
  std::string& out = buffer ? *buffer : s->line;
  out.clear();
  s->overlong = false;
  switch (s->kind) {
    case 1: {
      // A newline at the very end starts no further line: "a\nb\n" gives "a", "b", then null.
      if (!s->position || !*s->position) return nullptr;
      const char* e = strchr(s->position, '\n');
      const size_t n = e ? static_cast<size_t>(e - s->position) : strlen(s->position);
      if (n > kMaxAnswerLine) {
        s->overlong = true;
        return nullptr;
      }
      // Carriage returns are dropped wherever they stand in the line, not just before the newline.
      for (size_t i = 0; i < n; ++i)
        if (s->position[i] != '\r') out.push_back(s->position[i]);
      // Steps over the newline only when there was one; for a last line without it, the position
      // stops on the terminating zero, which ends the next call.
      s->position += n + (e ? 1 : 0);
      return out.c_str();
    }
    case 2: {
      if (!s->file) return nullptr;
      int c = 0;
      // Tells an empty line (a newline was read, so "" is returned) from the end of the file
      // (nothing was read, so null). A last line without a newline still counts as a line.
      bool any = false;
      while ((c = fgetc(s->file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (out.size() >= kMaxAnswerLine) {
          s->overlong = true;
          return nullptr;
        }
        out.push_back(static_cast<char>(c));
      }
      return any ? out.c_str() : nullptr;
    }
    case 3: {
      if (!s->reader) return nullptr;
      std::unique_ptr<d_string, free_fn<free_d_string>> d(new_d_string(128));
      // A negative result ends the source like an end of file, so the callers see an answer
      // without its end marker.
      if (!d || read_line_reader(s->reader, d.get(), s->timeout) < 0) return nullptr;
      const char* text = get_d_string(d.get());
      const size_t n = strlen(text);
      if (n > kMaxAnswerLine) {
        s->overlong = true;
        return nullptr;
      }
      for (size_t i = 0; i < n; ++i)
        if (text[i] != '\r') out.push_back(text[i]);
      return out.c_str();
    }
    default:
      return nullptr;
  }
}

namespace {

// The lines of one answer; `on_line` may claim a line first (a ping's
// version, an information block) by returning true. True when "OK" ended it.
template <typename F>
bool read_answer(line_source* source, vix_client_answer* a, F on_line) {
  // `block` gathers the lines of the current document and `alert_text` those of the open alert; a
  // line goes to one or the other depending on `in_alert`.
  std::string block, alert_name, alert_text, line;
  bool in_alert = false, complete = false;
  size_t total = 0;
  while (read_line_source(source, &line)) {
    total += line.size() + 1;
    // The limit covers the whole answer, with blank and claimed lines counted too. Breaking here
    // leaves `complete` false, so an oversized answer is reported like a broken connection.
    if (total > kMaxAnswerBytes) break;
    if (line.empty()) continue;
    if (on_line(line)) continue;
    if (line == "OK") {
      complete = true;
      break;
    }
    // The "=" belongs to the prefix: without it, an NB_DOC_VAR= line would be taken for the
    // document count.
    if (starts(line, "NB_DOC=")) {
      a->nb_doc = static_cast<int32_t>(atol(line.c_str() + 7));
    } else if (starts(line, "NB_DOC_VAR=")) {
      a->nb_doc_var = atof(line.c_str() + 11);
    } else if (starts(line, "ALERT=")) {
      alert_name = line.substr(6);
      alert_text.clear();
      in_alert = true;
    } else if (starts(line, "END_ALERT")) {
      // An alert is stored only when its end line arrives; one cut off by the end of the answer is
      // dropped.
      add_alert_vix_client_answer(alert_name, alert_text, a);
      in_alert = false;
    } else if (in_alert) {
      alert_text += line + "\n";
    } else {
      // A document has no end line, so the next "url=" closes the one before. The lines url=a,
      // title=x, url=b give the blocks "url=a\ntitle=x\n" and "url=b\n".
      if (starts(line, "url=") && !block.empty()) {
        a->docs.push_back(block);
        block.clear();
      }
      block += line + "\n";
    }
  }
  // No "url=" follows the last document, so it is added here, even when the answer broke off.
  if (!block.empty()) a->docs.push_back(block);
  return complete;
}

// What was read before the break stays in the answer; -3 and the error text mark it as partial.
int32_t finish_answer(vix_client_answer* a, bool complete, int32_t result) {
  if (complete) return result;
  a->error = "SOCKET ERROR";
  return -3;
}

// Selects how the answer is read: documents and ping are parsed up to "OK", info is collected
// unparsed up to "END_INFO".
enum class answer_kind { documents, ping, info };

// Steps 2 to 6 of a request: connect, send, read, keep or close.
int32_t exchange(vix_client_answer* a, const std::string& text, index_server_list* list,
                 answer_kind kind) {
  const bool ping = kind == answer_kind::ping;
  reset_vix_client_answer(a);
  const int32_t i = connect_server(list, false);
  if (i < 0) {
    a->error = "NO SERVER CONNECTION";
    return -1;
  }
  const size_t k = static_cast<size_t>(i);
  if (write_string_socket_timeout(list->sockets[k], text.c_str(), list->timeout) != 1) {
    drop_connection(list, i);
    a->error = "SERVER TIMEOUT";
    return -2;
  }
  line_source_from_socket(&list->source, list->readers[k]);
  set_line_source_timeout(&list->source, list->timeout);
  // Stays -1 when a complete ping answer names no version. The same value means no connection, but
  // then the answer's error text is set.
  int32_t version = -1;
  bool complete = false;
  if (kind == answer_kind::info) {
    // A term-information answer: its lines up to "END_INFO".
    std::string line;
    while (read_line_source(&list->source, &line)) {
      if (line == "END_INFO") {
        complete = true;
        break;
      }
      if (a->info.size() + line.size() + 1 > kMaxAnswerBytes) break;
      a->info += line + "\n";
    }
  } else {
    // The version line is claimed only for a ping; otherwise it would fall through into a document
    // block.
    complete = read_answer(&list->source, a, [&](const std::string& line) {
      if (!ping || !starts(line, "ping_version=")) return false;
      version = static_cast<int32_t>(atol(line.c_str() + 13));
      return true;
    });
  }
  // After an incomplete answer the connection goes even when connections are kept: the unread rest
  // would be taken for the start of the next answer.
  if (!list->keep_connections || !complete) drop_connection(list, i);
  return finish_answer(a, complete, ping ? version : static_cast<int32_t>(a->docs.size()));
}

// The leading "::" names the engine's answer type, which is distinct from the type of the same
// name in this namespace.
void drop_engine_answer(::vix_client_answer* a) { ::free_vix_client_answer(a); }

// A request run in the process on the local index (the record, or the text
// when there is no record), its answer copied into `a`. The number of
// documents answered.
int32_t run_local(vix_client_answer* a, const vix_client_request* record, const char* text,
                  index_server_list* list) {
  reset_vix_client_answer(a);
  std::unique_ptr<::vix_client_answer, free_fn<drop_engine_answer>> got(::new_vix_client_answer());
  if (!got) return 0;
  vix_search_context* c = list->local_context;
  uint32_t n = 0;
  {
    lx_engine_scope guard;
    try {
      n = run_request_vix_protocol(got.get(), record, text, list->local_protocol, nullptr, nullptr,
                                   list->local_index, c, list->local_ccd);
    } catch (const lx_engine_failure&) {
      // A request that failed half way leaves nothing for the next one.
      reset_vix_request(c->request);
      reset_vix_result(c->result);
      end_request_vix_search_context(c);
      return 0;
    }
  }
  a->nb_doc = static_cast<int32_t>(got->nb_doc);
  a->nb_doc_var = got->nb_doc_var;
  a->docs = got->docs;
  // Names and bodies are paired by position; an entry without its counterpart is left out.
  for (size_t i = 0; i < got->alert_names.size() && i < got->alert_bodies.size(); ++i)
    add_alert_vix_client_answer(got->alert_names[i], got->alert_bodies[i], a);
  return static_cast<int32_t>(n);
}

// These wrappers fix the second argument of the engine's free functions, giving the one-argument
// form that the unique_ptr deleters take.
void drop_options(string_pair_table* t) { free_string_pair_table(t, 0); }
void drop_spec(vix_index_spec* s) { free_vix_index_spec(s, 0); }
void drop_index(vix* v) { free_vix(v, 0); }
void drop_context(vix_search_context* c) { free_vix_search_context(c, 0); }
void drop_protocol(vix_protocol* p) { free_vix_protocol(p, 0); }

bool local(const index_server_list* list) { return list->mode == 1 && list->local_index; }

// The context and protocol go before the index, and the index before the spec it was loaded from.
// Mode 0 sends later requests to the servers again.
void close_local(index_server_list* list) {
  free_vix_search_context(list->local_context, 0);
  free_vix_protocol(list->local_protocol, 0);
  free_vix(list->local_index, 0);
  free_vix_index_spec(list->local_spec, 0);
  list->local_context = nullptr;
  list->local_protocol = nullptr;
  list->local_index = nullptr;
  list->local_spec = nullptr;
  list->mode = 0;
}

}  // namespace

// Reads an answer from any kind of source. The text "NB_DOC=7\nurl=a\nOK\n" sets nb_doc to 7 and
// returns 1, the number of documents actually present.
int32_t read_answer_lines(line_source* source, vix_client_answer* a) {
  reset_vix_client_answer(a);
  const bool complete = read_answer(source, a, [](const std::string&) { return false; });
  return finish_answer(a, complete, static_cast<int32_t>(a->docs.size()));
}

index_server_list* new_index_server_list() {
  auto* list = new index_server_list();
  list->buffers = new_buffer_pool(4096);
  return list;
}

void free_index_server_list(index_server_list* list) {
  if (!list) return;
  // The readers come from the buffer pool, so they must be given back before the pool is freed.
  for (int32_t i = 0; i < list->count; ++i) drop_connection(list, i);
  free_buffer_pool(list->buffers);
  close_local(list);
  delete list;
}

index_server_list* load_index_server_list(const char* path) {
  index_server_list* list = new_index_server_list();
  FILE* f = fopen(path, "rb");
  // A file that cannot be opened gives an empty list, not null; the caller owns the list either
  // way.
  if (!f) return list;
  line_source source;
  line_source_from_file(&source, f);
  std::string line;
  while (read_line_source(&source, &line)) {
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    // "alpha:7000" gives host "alpha" and port 7000; a line without a colon is all host, with port
    // 0.
    const int32_t port =
        colon == std::string::npos ? 0 : static_cast<int32_t>(atol(line.c_str() + colon + 1));
    add_index_server(list, line.substr(0, colon).c_str(), port);
  }
  fclose(f);
  return list;
}

// Hosts, ports, sockets and readers are parallel vectors indexed by server; every insertion and
// removal must touch all four and `count`.
void add_index_server(index_server_list* list, const char* host, int32_t port) {
  list->hosts.emplace_back(host);
  list->ports.push_back(port);
  list->sockets.push_back(-1);
  list->readers.push_back(nullptr);
  ++list->count;
}

void remove_index_server(index_server_list* list, const char* host, int32_t port) {
  // Stops at the first match, so a second entry with the same host and port stays.
  for (int32_t i = 0; i < list->count; ++i)
    if (list->hosts[static_cast<size_t>(i)] == host && list->ports[static_cast<size_t>(i)] == port)
      return remove_index_server_at(list, i);
}

void remove_index_server_at(index_server_list* list, int32_t index) {
  if (index < 0 || index >= list->count) return;
  drop_connection(list, index);
  list->hosts.erase(list->hosts.begin() + index);
  list->ports.erase(list->ports.begin() + index);
  list->sockets.erase(list->sockets.begin() + index);
  list->readers.erase(list->readers.begin() + index);
  --list->count;
  // Keeps `current` inside the shorter list: with three servers and current 2, a removal gives 1.
  // An emptied list gets -1, which makes next_index_server choose a fresh start.
  if (list->current >= list->count) list->current = list->count > 0 ? list->count - 1 : -1;
}

const char* first_index_server_host(const index_server_list* list) {
  return list->count > 0 ? list->hosts[0].c_str() : nullptr;
}
int32_t first_index_server_port(const index_server_list* list) {
  return list->count > 0 ? list->ports[0] : 0;
}
void set_keep_connections(index_server_list* list, int32_t flag) { list->keep_connections = flag; }
void set_index_server_timeout(index_server_list* list, int32_t timeout) { list->timeout = timeout; }

int32_t next_index_server(index_server_list* list) {
  if (list->count <= 0) return -1;
  // The first call takes its start from the clock, so that separate runs do not all begin with the
  // first server. Later calls step on and wrap: with three servers, 2 is followed by 0.
  list->current = list->current < 0 ? static_cast<int32_t>(time(nullptr) % list->count)
                                    : (list->current + 1) % list->count;
  return list->current;
}

int32_t send_text_to_index_server(vix_client_answer* a, const char* text, index_server_list* list) {
  if (!plain_line(text)) {
    reset_vix_client_answer(a);
    a->error = "INVALID REQUEST";
    return -1;
  }
  if (local(list)) return run_local(a, nullptr, text, list);
  return exchange(a, std::string(text) + "\n", list, answer_kind::documents);
}

int32_t send_request_to_index_server(vix_client_answer* a, const vix_client_request* request,
                                     index_server_list* list) {
  // run_local works from a record or a text, so a missing request becomes the empty text. Over a
  // connection it is sent as a bare newline.
  if (local(list)) return run_local(a, request, request ? nullptr : "", list);
  std::string text = "\n";
  if (request && !write_vix_request(&text, request)) {
    reset_vix_client_answer(a);
    a->error = "INVALID REQUEST";
    return -1;
  }
  // The kind decides which end marker to wait for; a term-information answer ends with "END_INFO"
  // instead of "OK".
  const bool info = request && request->kind == 2;
  return exchange(a, text, list, info ? answer_kind::info : answer_kind::documents);
}

int32_t ping_index_server(vix_client_answer* a, index_server_list* list) {
  if (local(list)) return run_local(a, nullptr, "PING ENDRQ", list);
  return exchange(a, "PING ENDRQ\n", list, answer_kind::ping);
}

// Returns 1 when the whole document arrived, its lines each ending in a newline. On 0 the output
// may hold the part received before the break.
int get_document_from_index_server(std::string* output, const char* id, index_server_list* list) {
  output->clear();
  // The id must stay one word of the GETDOC line, so blanks and control characters are refused.
  // The cast keeps bytes from 0x80 up from turning negative and being refused as well.
  for (const char* p = id; *p; ++p)
    if (static_cast<unsigned char>(*p) <= ' ') return 0;
  const int32_t i = connect_server(list, true);
  if (i < 0) return 0;
  const size_t k = static_cast<size_t>(i);
  if (write_string_socket_timeout(list->sockets[k], (std::string("GETDOC ") + id + "\n").c_str(),
                                  list->timeout) != 1) {
    drop_connection(list, i);
    return 0;
  }
  line_source_from_socket(&list->source, list->readers[k]);
  set_line_source_timeout(&list->source, list->timeout);
  int result = 0;
  std::string line;
  while (read_line_source(&list->source, &line)) {
    if (line == "_END_DOC") {
      result = 1;
      break;
    }
    if (output->size() + line.size() + 1 > kMaxAnswerBytes) break;
    *output += line + "\n";
  }
  if (!list->keep_connections || result != 1) drop_connection(list, i);
  return result;
}

// Builds the new index and its helpers completely before touching the list, so a failed call
// returns 0 and leaves an index opened earlier in use.
int open_local_index_server(index_server_list* list, const char* prefix, int32_t mmap_mode,
                            const char* alph, const char* salph, int32_t load_ccd) {
  if (!list) return 0;
  lx_engine_scope guard;
  try {
    std::unique_ptr<string_pair_table, free_fn<drop_options>> options(new_string_pair_table());
    if (!options) return 0;
    // The option table takes text values: mmap_mode 2 is stored as "2" under "-mmap". A null
    // prefix, alph or salph is simply not set.
    const std::string level = std::to_string(mmap_mode), ccd = std::to_string(load_ccd);
    if ((prefix && !string_pair_set(options.get(), "-prefix", prefix)) ||
        !string_pair_set(options.get(), "-mmap", level.c_str()) ||
        (alph && !string_pair_set(options.get(), "-alph", alph)) ||
        (salph && !string_pair_set(options.get(), "-salph", salph)) ||
        !string_pair_set(options.get(), "-load_ccd", ccd.c_str()))
      return 0;
    std::unique_ptr<vix_index_spec, free_fn<drop_spec>> spec(
        read_options_vix_index_spec(options.get(), nullptr));
    if (!spec) return 0;
    std::unique_ptr<vix, free_fn<drop_index>> index(load_by_spec_vix(spec.get(), nullptr, nullptr));
    std::unique_ptr<vix_search_context, free_fn<drop_context>> context(new_vix_search_context());
    std::unique_ptr<vix_protocol, free_fn<drop_protocol>> protocol(new_vix_request_protocol());
    if (!index || !context || !protocol) return 0;
    // Nothing after this point can fail: the old index is closed, then ownership of the four
    // objects passes to the list. Mode 1 is set last, once all of them are in place.
    close_local(list);
    list->local_spec = spec.release();
    list->local_index = index.release();
    list->local_context = context.release();
    list->local_protocol = protocol.release();
    list->local_ccd = load_ccd;
    list->mode = 1;
    return 1;
  } catch (const lx_engine_failure&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace lxutil
