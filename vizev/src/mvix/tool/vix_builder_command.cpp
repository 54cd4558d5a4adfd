// The builder command protocol: record, writer, readers and client side.
#include "mvix/tool/vix_builder_command.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "mvdt/object_pool.h"
#include "mvskt/buffer_pool.h"
#include "mvskt/skt.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"

namespace {

// Bodies are read and stored in pieces of this size, so that memory follows
// the bytes that arrived.
constexpr uint64_t kBodyPiece = 65536;

// Receive buffer of a command read from a socket: lines and bodies come out
// of it, so a command costs one receive per buffer rather than per byte.
constexpr uint32_t kReceiveBuffer = 65536;

// Bytes of a command's first line at most (the longest is 25).
constexpr size_t kFirstLineBytes = 64;
// A whole command read from a socket must arrive within this many
// time-outs.
constexpr long kCommandTimeouts = 60;
// Slice of every wait, so that a stop is seen.
constexpr long kSliceUs = 100000;

constexpr const char* kCommandLines[] = {
    "COMMAND=ADD_DOCS",    "COMMAND=DEL_DOCS", "COMMAND=DEL_DOCS_BY_QUERY",
    "COMMAND=UPDATE_DOCS", "COMMAND=UNION",    "COMMAND=DEL_INDEX",
    "COMMAND=STOP"};

constexpr const char kPrefixKey[] = "INDEX_PREFIX=";
constexpr const char kNbDocsKey[] = "NB_DOCS=";
constexpr const char kUrlKey[] = "DOC_URL=";
constexpr const char kTypeKey[] = "DOC_TYPE=";
constexpr const char kLenKey[] = "DOC_LEN=";
constexpr const char kEnd[] = "END_COMMAND";

// One read of a command: its source, its scratch strings from the pool and
// the running total of body bytes. Over a socket the bytes go through a
// receive buffer; a connection carries one command, so what the buffer holds
// past END_COMMAND is dropped with it.
class command_reader {
 public:
  command_reader(int socket, long timeout, FILE* file, object_pool* pool,
                 const std::atomic<int>* stop = nullptr)
      : socket_(socket), timeout_(timeout), file_(file), pool_(pool), stop_(stop) {
    if (timeout_ > 0)
      deadline_ = clock::now() + std::chrono::microseconds(timeout_) * kCommandTimeouts;
    line_ = take();
    body_ = take();
    if (file_ == nullptr) {
      buffers_ = new_buffer_pool(kReceiveBuffer);
      if (buffers_ != nullptr) received_ = get_buffer(buffers_, socket_);
    }
  }
  ~command_reader() {
    give_back(line_);
    give_back(body_);
    if (received_ != nullptr) release_buffer(received_);
    free_buffer_pool(buffers_);
  }
  command_reader(const command_reader&) = delete;
  command_reader& operator=(const command_reader&) = delete;

  bool ready() const {
    return line_ != nullptr && body_ != nullptr && (file_ != nullptr || received_ != nullptr);
  }

  // The next non-empty line, or null (also when the command grows past its
  // bound).
  const char* next_line() {
    if (file_ != nullptr) {
      if (read_line_socket(line_, socket_, timeout_, file_) != 1) return nullptr;
    } else {
      // Empty lines are skipped, as the unbuffered socket reader does; each
      // counts one byte towards the bound of the whole command.
      do {
        if (!read_socket_line() || total_ >= VIX_BUILDER_COMMAND_MAX_BYTES) return nullptr;
        ++total_;
      } while (length_d_string(line_) == 0);
    }
    // Every line counts towards the bound of the whole command.
    const uint64_t n = length_d_string(line_);
    if (n > VIX_BUILDER_COMMAND_MAX_BYTES - total_) return nullptr;
    // Command lines are text: a NUL byte would cut the value where it is
    // stored (a query read as its first part), so the command is refused,
    // whichever way it arrived.
    if (n > 0 && std::memchr(get_d_string(line_), '\0', n) != nullptr) return nullptr;
    total_ += n;
    return get_d_string(line_);
  }
  // The first line of a command: at most kFirstLineBytes, so that a
  // stranger's long line is refused at once.
  const char* first_line() {
    max_line_ = kFirstLineBytes;
    const char* line = next_line();
    max_line_ = VIX_BUILDER_COMMAND_MAX_LINE;
    return line;
  }
  // The value after key when the next line starts with it, else null.
  const char* next_value(const char* key, size_t key_length) {
    const char* line = next_line();
    if (line == nullptr || std::strncmp(line, key, key_length) != 0) return nullptr;
    return line + key_length;
  }
  bool next_is_end() {
    const char* line = next_line();
    return line != nullptr && std::strcmp(line, kEnd) == 0;
  }
  // Reads exactly m body bytes and stores them (as text) at entry i of list.
  bool read_body(uint64_t m, d_strings* list, uint32_t i) {
    if (m > VIX_BUILDER_COMMAND_MAX_DOC_LEN || m > VIX_BUILDER_COMMAND_MAX_BYTES - total_)
      return false;
    total_ += m;
    uint64_t done = 0;
    while (done < m) {
      const uint64_t piece = m - done < kBodyPiece ? m - done : kBodyPiece;
      if (!grow_d_string(body_, done + piece + 1, 2.0f)) return false;
      char* at = get_d_string(body_) + done;
      if (file_ != nullptr) {
        if (static_cast<uint64_t>(read_socket_or_file(at, piece, socket_, timeout_, file_)) !=
            piece)
          return false;
      } else if (!read_received(at, piece, done == 0)) {
        return false;
      }
      done += piece;
    }
    if (!grow_d_string(body_, m + 1, 2.0f)) return false;
    get_d_string(body_)[m] = '\0';
    return set_compact_d_strings(list, i, get_d_string(body_)) == 1;
  }

 private:
  using clock = std::chrono::steady_clock;

  // Refills the receive buffer, waiting at most until `until` (and the
  // deadline of the whole command) in slices that notice a stop. false on
  // a time-out, a stop, the end of the stream or an error.
  bool refill(clock::time_point until) {
    socket_reader* r = received_;
    if (timeout_ == 0 && stop_ == nullptr) return fill_reader(r) >= 0;
    for (;;) {
      if (stop_ != nullptr && stop_->load() != 0) return false;
      long wait = kSliceUs;
      if (timeout_ > 0) {
        const clock::time_point end = until < deadline_ ? until : deadline_;
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(end - clock::now()).count());
        if (left <= 0) return false;
        if (left < wait) wait = left;
      }
      if (wait_readable_socket(socket_, wait)) return fill_reader(r) >= 0;
    }
  }

  // One LF-ended line from the receive buffer into line_ (CR bytes
  // dropped): at most max_line_ bytes, and the whole line within the
  // time-out.
  bool read_socket_line() {
    clear_d_string(line_);
    socket_reader* r = received_;
    const clock::time_point until = clock::now() + std::chrono::microseconds(timeout_);
    for (;;) {
      if (r->position >= r->count && !refill(until)) return false;
      const char* at = r->data + r->position;
      const size_t held = static_cast<size_t>(r->count - r->position);
      const char* lf = static_cast<const char*>(std::memchr(at, '\n', held));
      const size_t piece = lf != nullptr ? static_cast<size_t>(lf - at) : held;
      for (size_t k = 0; k < piece; ++k) {
        if (at[k] == '\r') continue;
        if (length_d_string(line_) >= max_line_ || !add_char_d_string(line_, at[k])) return false;
      }
      r->position += static_cast<int32_t>(piece + (lf != nullptr ? 1 : 0));
      if (lf != nullptr) return true;
    }
  }

  // Exactly n bytes from the receive buffer, refilled as needed; with
  // skip_line_ends, CR and LF bytes before the first one are passed over.
  bool read_received(char* at, uint64_t n, bool skip_line_ends) {
    socket_reader* r = received_;
    uint64_t got = 0;
    // Each piece of a body must arrive within the time-out.
    const clock::time_point until = clock::now() + std::chrono::microseconds(timeout_);
    while (got < n) {
      if (r->position >= r->count && !refill(until)) return false;
      if (skip_line_ends && got == 0) {
        const char c = r->data[r->position];
        if (c == '\r' || c == '\n') {
          ++r->position;
          continue;
        }
      }
      const uint64_t held = static_cast<uint64_t>(r->count - r->position);
      const uint64_t take_now = n - got < held ? n - got : held;
      std::memcpy(at + got, r->data + r->position, take_now);
      r->position += static_cast<int32_t>(take_now);
      got += take_now;
    }
    return true;
  }

  d_string* take() { return pool_ ? get_d_string_from_pool(pool_) : new_d_string(100); }
  void give_back(d_string* s) {
    if (s == nullptr) return;
    if (pool_)
      put_back_d_string_to_pool(pool_, s);
    else
      free_d_string(s);
  }

  int socket_;
  long timeout_;
  FILE* file_;
  object_pool* pool_;
  d_string* line_ = nullptr;
  d_string* body_ = nullptr;
  buffer_pool* buffers_ = nullptr;
  socket_reader* received_ = nullptr;
  uint64_t total_ = 0;
  const std::atomic<int>* stop_;
  clock::time_point deadline_ = clock::time_point::max();
  size_t max_line_ = VIX_BUILDER_COMMAND_MAX_LINE;
};

// A decimal number read from the start of text (no leading digit: 0), or
// false when it is above limit.
bool read_count(const char* text, uint64_t limit, uint64_t* value) {
  uint64_t v = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > limit) return false;
  }
  *value = v;
  return true;
}

bool read_prefix(command_reader& r, vix_builder_command* command) {
  const char* value = r.next_value(kPrefixKey, sizeof kPrefixKey - 1);
  return value != nullptr && copy_d_string(command->prefix, value) != nullptr;
}

bool read_nb_docs(command_reader& r, uint64_t* n) {
  const char* value = r.next_value(kNbDocsKey, sizeof kNbDocsKey - 1);
  return value != nullptr && read_count(value, VIX_BUILDER_COMMAND_MAX_DOCS, n);
}

// The document blocks of ADD_DOCS and UPDATE_DOCS, then END_COMMAND.
bool read_documents(command_reader& r, vix_builder_command* command) {
  uint64_t n = 0;
  if (!read_prefix(r, command) || !read_nb_docs(r, &n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const char* url = r.next_value(kUrlKey, sizeof kUrlKey - 1);
    if (url == nullptr || !set_compact_d_strings(command->urls, i, url)) return false;
    const char* type = r.next_value(kTypeKey, sizeof kTypeKey - 1);
    if (type == nullptr || !set_compact_d_strings(command->types, i, type)) return false;
    const char* len = r.next_value(kLenKey, sizeof kLenKey - 1);
    uint64_t m = 0;
    if (len == nullptr || !read_count(len, VIX_BUILDER_COMMAND_MAX_DOC_LEN, &m)) return false;
    if (!r.read_body(m, command->texts, i)) return false;
  }
  if (!r.next_is_end()) return false;
  command->nb_docs = static_cast<int32_t>(n);
  return true;
}

bool read_urls(command_reader& r, vix_builder_command* command) {
  uint64_t n = 0;
  if (!read_prefix(r, command) || !read_nb_docs(r, &n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const char* url = r.next_value(kUrlKey, sizeof kUrlKey - 1);
    if (url == nullptr || !set_compact_d_strings(command->urls, i, url)) return false;
  }
  if (!r.next_is_end()) return false;
  command->nb_docs = static_cast<int32_t>(n);
  return true;
}

bool read_query(command_reader& r, vix_builder_command* command) {
  if (!read_prefix(r, command)) return false;
  const char* query = r.next_line();
  if (query == nullptr || copy_d_string(command->query, query) == nullptr) return false;
  return r.next_is_end();
}

bool read_prefix_only(command_reader& r, vix_builder_command* command) {
  return read_prefix(r, command) && r.next_is_end();
}

bool read_nothing(command_reader& r, vix_builder_command*) { return r.next_is_end(); }

int run_reader(bool (*body)(command_reader&, vix_builder_command*), int32_t kind,
               vix_builder_command* command, int socket, long timeout, FILE* file,
               object_pool* pool) {
  if (command == nullptr) return 0;
  command->kind = VIX_BUILDER_COMMAND_NONE;
  command_reader r(socket, timeout, file, pool);
  if (!r.ready() || !body(r, command)) return 0;
  command->kind = kind;
  return 1;
}

using body_reader = bool (*)(command_reader&, vix_builder_command*);
// The body reader of each kind, by kind - 1.
constexpr body_reader kBodies[] = {read_documents,   read_urls,        read_query,  read_documents,
                                   read_prefix_only, read_prefix_only, read_nothing};

}  // namespace

vix_builder_command* vix_builder_command_new() {
  auto* c = static_cast<vix_builder_command*>(mem_calloc(sizeof(vix_builder_command)));
  if (c == nullptr) return nullptr;
  c->prefix = new_d_string(100);
  c->urls = new_d_strings_sized(100, 100);
  c->types = new_d_strings_sized(100, 100);
  c->texts = new_d_strings_sized(100, 100);
  c->query = new_d_string(100);
  if (!c->prefix || !c->urls || !c->types || !c->texts || !c->query) {
    free_vix_builder_command(c);
    return nullptr;
  }
  return c;
}

void free_vix_builder_command(vix_builder_command* command) {
  if (command == nullptr) return;
  free_d_string(command->prefix);
  free_d_string(command->query);
  if (command->urls) free_d_strings(command->urls, 0);
  if (command->types) free_d_strings(command->types, 0);
  if (command->texts) free_d_strings(command->texts, 0);
  mem_free(command);
}

int write_vix_builder_command(d_string* text, const vix_builder_command* c) {
  clear_d_string(text);
  const char* prefix = get_d_string(c->prefix);
  bool ok = true;
  auto documents = [&](const char* line, bool bodies) {
    ok = printf_d_string(text, "%s\nINDEX_PREFIX=%s\nNB_DOCS=%d\n", line, prefix, c->nb_docs) >= 0;
    for (int32_t i = 0; ok && i < c->nb_docs; ++i) {
      const auto at = static_cast<uint32_t>(i);
      ok = printf_d_string(text, "DOC_URL=%s\n", get_d_strings(nullptr, c->urls, at)) >= 0;
      if (ok && bodies) {
        const char* body = get_d_strings(nullptr, c->texts, at);
        ok = printf_d_string(text, "DOC_TYPE=%s\nDOC_LEN=%u\n%s\n",
                             get_d_strings(nullptr, c->types, at),
                             static_cast<unsigned>(std::strlen(body)), body) >= 0;
      }
    }
    ok = ok && cat_d_string(text, "END_COMMAND\n") != nullptr;
  };
  switch (static_cast<vix_builder_command_kind>(c->kind)) {
    case VIX_BUILDER_COMMAND_NONE:
      return 1;
    case VIX_BUILDER_COMMAND_ADD_DOCS:
      documents("COMMAND=ADD_DOCS", true);
      break;
    case VIX_BUILDER_COMMAND_DEL_DOCS:
      documents("COMMAND=DEL_DOCS", false);
      break;
    case VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY:
      ok = printf_d_string(text, "COMMAND=DEL_DOCS_BY_QUERY\nINDEX_PREFIX=%s\n%s\nEND_COMMAND\n",
                           prefix, get_d_string(c->query)) >= 0;
      break;
    case VIX_BUILDER_COMMAND_UPDATE_DOCS:
      documents("COMMAND=UPDATE_DOCS", true);
      break;
    case VIX_BUILDER_COMMAND_UNION:
      ok = printf_d_string(text, "COMMAND=UNION\nINDEX_PREFIX=%s\nEND_COMMAND\n", prefix) >= 0;
      break;
    case VIX_BUILDER_COMMAND_DEL_INDEX:
      ok = printf_d_string(text, "COMMAND=DEL_INDEX\nINDEX_PREFIX=%s\nEND_COMMAND\n", prefix) >= 0;
      break;
    case VIX_BUILDER_COMMAND_STOP:
      ok = cat_d_string(text, "COMMAND=STOP\nEND_COMMAND\n") != nullptr;
      break;
    default:
      return 0;
  }
  return ok ? 1 : 0;
}

int read_add_docs_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                      FILE* file, object_pool* pool) {
  return run_reader(read_documents, VIX_BUILDER_COMMAND_ADD_DOCS, command, socket, timeout, file,
                    pool);
}

int read_del_docs_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                      FILE* file, object_pool* pool) {
  return run_reader(read_urls, VIX_BUILDER_COMMAND_DEL_DOCS, command, socket, timeout, file, pool);
}

int read_del_docs_by_query_vix_builder_command(vix_builder_command* command, int socket,
                                               long timeout, FILE* file, object_pool* pool) {
  return run_reader(read_query, VIX_BUILDER_COMMAND_DEL_DOCS_BY_QUERY, command, socket, timeout,
                    file, pool);
}

int read_update_docs_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                         FILE* file, object_pool* pool) {
  return run_reader(read_documents, VIX_BUILDER_COMMAND_UPDATE_DOCS, command, socket, timeout, file,
                    pool);
}

int read_union_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                   FILE* file, object_pool* pool) {
  return run_reader(read_prefix_only, VIX_BUILDER_COMMAND_UNION, command, socket, timeout, file,
                    pool);
}

int read_del_index_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                       FILE* file, object_pool* pool) {
  return run_reader(read_prefix_only, VIX_BUILDER_COMMAND_DEL_INDEX, command, socket, timeout, file,
                    pool);
}

int read_stop_vix_builder_command(vix_builder_command* command, int socket, long timeout,
                                  FILE* file, object_pool* pool) {
  return run_reader(read_nothing, VIX_BUILDER_COMMAND_STOP, command, socket, timeout, file, pool);
}

int32_t command_line_kind_vix_builder_command(const char* line) {
  for (int32_t k = 0; k < 7; ++k)
    if (std::strcmp(line, kCommandLines[k]) == 0) return k + 1;
  return VIX_BUILDER_COMMAND_NONE;
}

int read_vix_builder_command(vix_builder_command* command, int socket, long timeout, FILE* file,
                             object_pool* pool) {
  return read_vix_builder_command_until(command, socket, timeout, file, pool, nullptr);
}

int read_vix_builder_command_until(vix_builder_command* command, int socket, long timeout,
                                   FILE* file, object_pool* pool, const std::atomic<int>* stop) {
  if (command == nullptr) return 0;
  command->kind = VIX_BUILDER_COMMAND_NONE;
  // One reader for the whole command: the first line and the rest come out
  // of one receive buffer.
  command_reader r(socket, timeout, file, pool, stop);
  if (!r.ready()) return 0;
  const char* line = r.first_line();
  const int32_t kind =
      line != nullptr ? command_line_kind_vix_builder_command(line) : VIX_BUILDER_COMMAND_NONE;
  if (kind == VIX_BUILDER_COMMAND_NONE || !kBodies[kind - 1](r, command)) return 0;
  command->kind = kind;
  return 1;
}

int send_vix_builder_command(const char* host, int port, const vix_builder_command* command,
                             long timeout, d_string* reply) {
  clear_d_string(reply);
  std::unique_ptr<d_string, void (*)(d_string*)> text(new_d_string(256), free_d_string);
  if (!text || !write_vix_builder_command(text.get(), command)) return 0;
  const int s = skt_open_socket(host, port, timeout);
  if (s < 0) return 0;
  int ok = write_socket_timeout(s, get_d_string(text.get()), length_d_string(text.get()), timeout);
  if (ok) {
    char buf[65];
    const int64_t got = read_bytes_timed_socket(buf, 64, s, timeout);
    if (got > 0) set_bytes_d_string(reply, buf, static_cast<uint64_t>(got));
  }
  close_socket(s);
  return ok && std::strcmp(get_d_string(reply), VIX_BUILDER_REPLY_OK) == 0 ? 1 : 0;
}
