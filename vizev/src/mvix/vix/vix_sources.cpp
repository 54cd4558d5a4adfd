/*
 * Pulls documents one at a time from a list file, a flatsite file, a listening socket, a callback
 * or arrays in memory, and runs typed index builds and the check of stored contexts over them. A
 * constructor returns a vix_source whose kind selects the reader behind next_source_document_vix;
 * that gives 1 with a document filled in, or 0 at the end. Since 0 also follows a raise, the
 * failed flag tells the two ends apart. typed_pass turns the documents into vdocs and hands them
 * to its caller's callbacks, so the build and the check pass over the same documents.
 */
#include "mvix/vix/vix_sources.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mvix/coll_context/coll_context.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_intake.h"
#include "mvix/vix/vix_plugin.h"
#include "mvix/vix/vix_vqx.h"
#include "mvskt/skt.h"
#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

// Fixed when the source is created. Besides picking the reader, it decides how typed_pass finds a
// document's type and whether dates are read from its fields.
enum class source_kind { list, flatsite, socket, callback, command };

// One record holds the state of all kinds. The two descriptors are plain ints that the destructor
// does not close, so a source is released with free_source_vix, not with delete. cc and the
// plugins in the map are borrowed: nothing here frees them, and they must outlive the source.
struct vix_source {
  source_kind kind;
  file_own file;     // list, flatsite
  std::string path;  // list, flatsite: the file's path
  std::map<std::string, vix_plugin*> plugins;
  const coll_context* cc = nullptr;  // typed list source
  vix_flatsite_markers markers;
  vix_socket_options options;
  // -1 marks a descriptor that is not open; next_socket accepts a new connection whenever conn_fd
  // is negative.
  int listen_fd = -1, conn_fd = -1;
  uint16_t port = 0;
  // Selects the wait in accept: connect_timeout_ms up to the first connection,
  // reconnect_timeout_ms after it.
  bool connected_once = false;
  // Set by the socket reader only, so that later calls return 0 without going back to the
  // listener.
  bool ended = false;
  bool failed = false;  // the source ended on a raise, not at its end
  vix_source_callback callback = nullptr;
  void* user = nullptr;
  bool vqx = false;  // list, flatsite: vqx fields are read as vqx text
  // list: the lines passed over before they became documents (no type for
  // the name, or a preprocessor that failed), counted with the build's
  int64_t passed_over = 0;
  // command
  std::vector<std::string> urls, types_of_docs, texts;
  size_t next_doc = 0;
};

namespace {

// Reads up to a newline and drops trailing carriage returns. A last line without a newline still
// counts: "a\nb" gives a, then b, then false. An empty line returns true, so false means the end
// of the file or a read error; end_of_file_source tells which.
bool read_line(FILE* f, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == EOF && line.empty()) return false;
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The end of a list or flatsite file: a read that failed ends the source on
// a raise, so that a build over it fails instead of ending early.
int end_of_file_source(vix_source* s, const char* what) {
  // Testing failed first keeps a second call after the error from raising again.
  if (!s->failed && std::ferror(s->file.get())) {
    s->failed = true;
    P_THROWF(MV_ERROR, "can't read %s file %s\n", what, s->path.c_str());
  }
  return 0;
}

// The file's content, false when it does not open or a read fails.
bool read_whole_file(const std::string& path, std::string& out) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(1000));
  if (!s || !read_whole_file_d_string(s.get(), path.c_str())) return false;
  // The length is passed along so that a zero byte in the file does not cut the content short.
  out.assign(get_d_string(s.get()), length_d_string(s.get()));
  return true;
}

// Reads one path per line until one can be returned. Where a plugin is registered for the type's
// extension, its output becomes the text; otherwise has_text stays false and the handler or
// converter works from the path alone.
int next_typed_list(vix_source* s, vix_source_doc& doc) {
  std::string path, type;
  while (read_line(s->file.get(), path)) {
    uint32_t entry = 0;
    if (path.empty()) continue;
    if (!find_type_coll_context(&entry, type, path.c_str(), s->cc)) {
      P_THROWF(MV_WARNING, "The document %s has no type among -ext; it is passed over.\n",
               path.c_str());
      ++s->passed_over;
      continue;
    }
    // The caller reuses doc between calls, so its text and flag are cleared here; otherwise the
    // plugin output of one document would carry over to the next one without a plugin.
    doc.url = path;
    doc.type = type;
    // Storing the entry spares typed_pass a second lookup of the type.
    doc.entry = static_cast<int32_t>(entry);
    doc.text.clear();
    doc.has_text = false;
    auto plugin = s->plugins.find(s->cc->types[entry].extension);
    if (plugin != s->plugins.end() && plugin->second != nullptr) {
      std::string content;
      if (!read_whole_file(path, content) ||
          request_plugin_vix(plugin->second, s->cc->types[entry].extension.c_str(), content,
                             doc.text) == 0) {
        ++s->passed_over;
        continue;
      }
      doc.has_text = true;
    }
    return 1;
  }
  return end_of_file_source(s, "list");
}

// An empty marker matches nothing. Without that test, an unset url marker would match each line
// and swallow the document's text.
bool starts_with(const std::string& s, const std::string& p) {
  return !p.empty() && s.compare(0, p.size(), p) == 0;
}

// The text after the start marker, up to the end marker when the line ends
// with it.
std::string between(const std::string& line, const std::string& start, const std::string& end) {
  // Callers have matched start with starts_with, so the line is at least that long and substr
  // cannot throw. With start "URL=" and end ";", both "URL=a;" and "URL=a" give "a".
  std::string v = line.substr(start.size());
  if (!end.empty() && v.size() >= end.size() &&
      v.compare(v.size() - end.size(), end.size(), end) == 0)
    v.resize(v.size() - end.size());
  return v;
}

// Outside a document, lines other than doc_start are ignored; inside, lines are markers or text
// until doc_end. A document with no text is dropped without being counted, and one still open at
// the end of the file is not returned.
int next_flatsite(vix_source* s, vix_source_doc& doc) {
  const vix_flatsite_markers& m = s->markers;
  std::string line;
  bool inside = false;
  while (read_line(s->file.get(), line)) {
    if (!inside) {
      if (line == m.doc_start) {
        inside = true;
        // Replacing the whole record clears what the previous document left and sets the default
        // type, which a type line may then override.
        doc = vix_source_doc{"", m.default_type, ""};
      }
      continue;
    }
    if (line == m.doc_end) {
      inside = false;
      if (!doc.text.empty()) return 1;
      continue;
    }
    bool marker = true;
    if (starts_with(line, m.url_start))
      doc.url = between(line, m.url_start, m.url_end);
    else if (starts_with(line, m.type_start))
      doc.type = between(line, m.type_start, m.type_end);
    else
      marker = starts_with(line, "DB_DOC_DATE=") || starts_with(line, "MV_CRAWLER_DATE=") ||
               starts_with(line, "DB_DOC_LEN=");
    // With keep_markers, a marker line is both parsed and kept as text, so a document made of
    // markers alone is not empty and is returned.
    if (!marker || m.keep_markers) doc.text += line + "\n";
  }
  return end_of_file_source(s, "flatsite");
}

struct conn_reader {
  int fd;
  uint32_t timeout_ms;
};

// All n bytes within the read time-out of each wait. 0 when the peer closed,
// fell silent or failed.
int read_conn(void* user, void* buffer, size_t n) {
  auto* c = static_cast<conn_reader*>(user);
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    // The wait is given in microseconds: a time-out of 500 ms becomes 500000.
    if (wait_readable_socket(c->fd, static_cast<long>(c->timeout_ms) * 1000) != 1) return 0;
    const ssize_t r = recv(c->fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return 1;
}

// Resetting the variable makes next_socket accept anew, and keeps free_source_vix from closing a
// descriptor number that the system may have given out again.
void close_fd(int& fd) {
  close_socket(fd);
  fd = -1;
}

// A new connection opens with one byte: 0 means documents follow, another value stops the source.
// The connection stays open between calls, so that byte is read once per connection and later
// calls go straight to the next document.
int next_socket(vix_source* s, vix_source_doc& doc) {
  for (;;) {
    if (s->ended) return 0;
    if (s->conn_fd < 0) {
      const uint32_t wait =
          s->connected_once ? s->options.reconnect_timeout_ms : s->options.connect_timeout_ms;
      s->conn_fd = accept_socket_timeout(s->listen_fd, static_cast<long>(wait) * 1000);
      if (s->conn_fd < 0) {
        // This is the one way a socket source ends as failed, which makes typed_pass return -1. A
        // stop byte or an orderly end of the feed leaves the flag unset.
        s->failed = true;
        s->ended = true;
        p_throw(MV_ERROR, "can't accept\n");
        return 0;
      }
      s->connected_once = true;
      conn_reader c{s->conn_fd, s->options.read_timeout_ms};
      uint8_t stop = 0;
      if (!read_conn(&c, &stop, 1)) {
        // A peer that connects and then sends nothing in time costs only its own connection; the
        // listener stays open.
        close_fd(s->conn_fd);
        continue;
      }
      if (stop != 0) {
        close_fd(s->conn_fd);
        close_fd(s->listen_fd);
        s->ended = true;
        return 0;
      }
    }
    conn_reader c{s->conn_fd, s->options.read_timeout_ms};
    const int r = read_feed_document_vix(read_conn, &c, s->options.max_length, doc);
    if (r == 1) {
      // The feed carries no type and doc is reused, so an old type is cleared; typed_pass takes
      // the first entry of the type table for socket documents.
      doc.type.clear();
      return 1;
    }
    close_fd(s->conn_fd);
    if (r == 0) {
      close_fd(s->listen_fd);
      s->ended = true;
      return 0;
    }
    // A cut feed loses this document only: wait for a new connection.
  }
}

}  // namespace

// A document is one kind byte, then the url and the text, each as a 4-byte big-endian length
// followed by that many bytes; the url "ab" is sent as 0 0 0 2 a b. A kind of 1 ends the feed.
// Returns 1 for a document, 0 at that end, and -1 when a read fails or a length is over
// max_length; doc may then be half filled.
int read_feed_document_vix(int (*read)(void* user, void* buffer, size_t n), void* user,
                           uint32_t max_length, vix_source_doc& doc) {
  uint8_t kind = 0;
  if (!read(user, &kind, 1)) return -1;
  if (kind == 1) return 0;
  for (std::string* out : {&doc.url, &doc.text}) {
    uint32_t n = 0;
    if (!read(user, &n, 4)) return -1;
    n = ntohl(n);
    // Tested before the resize, so a corrupt length cannot ask for more memory than max_length.
    if (n > max_length) return -1;
    out->resize(n);
    if (n > 0 && !read(user, out->data(), n)) return -1;
  }
  return 1;
}

vix_source* new_typed_list_source_vix(const char* path, const coll_context* cc,
                                      const std::map<std::string, vix_plugin*>& plugins) {
  auto s = std::make_unique<vix_source>();
  s->kind = source_kind::list;
  s->file.reset(std::fopen(path, "rb"));
  if (!s->file) {
    P_THROWF(MV_ERROR, "can't open list file %s\n", path);
    return nullptr;
  }
  s->path = path;
  // The map is copied, but its plugins are not.
  s->plugins = plugins;
  s->cc = cc;
  return s.release();
}

vix_source* new_flatsite_source_vix(const char* path, const vix_flatsite_markers& markers) {
  auto s = std::make_unique<vix_source>();
  s->kind = source_kind::flatsite;
  s->file.reset(std::fopen(path, "rb"));
  if (!s->file) {
    P_THROWF(MV_ERROR, "can't open flatsite file %s\n", path);
    return nullptr;
  }
  s->path = path;
  s->markers = markers;
  return s.release();
}

vix_source* new_socket_source_vix(const vix_socket_options& options) {
  auto s = std::make_unique<vix_source>();
  s->kind = source_kind::socket;
  s->options = options;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  s->listen_fd = skt_open_socket(nullptr, options.port, 0);
  if (s->listen_fd < 0 || getsockname(s->listen_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // The unique_ptr would delete only the record, so the listener is closed by hand.
    close_fd(s->listen_fd);
    p_throw(MV_ERROR, "can't open the port\n");
    return nullptr;
  }
  // Read back from the bound socket, so socket_source_port_vix reports the port actually in use.
  s->port = ntohs(a.sin_port);
  return s.release();
}

vix_source* new_callback_source_vix(vix_source_callback callback, void* user) {
  auto* s = new vix_source{};
  s->kind = source_kind::callback;
  s->callback = callback;
  s->user = user;
  return s;
}

vix_source* new_command_source_vix(const std::vector<std::string>& urls,
                                   const std::vector<std::string>& types,
                                   const std::vector<std::string>& texts) {
  auto* s = new vix_source{};
  s->kind = source_kind::command;
  // The shortest array sets the count, so next_doc can index all three: 3 urls, 3 types and 2
  // texts give 2 documents.
  const size_t n = std::min({urls.size(), types.size(), texts.size()});
  s->urls.assign(urls.begin(), urls.begin() + static_cast<std::ptrdiff_t>(n));
  s->types_of_docs.assign(types.begin(), types.begin() + static_cast<std::ptrdiff_t>(n));
  s->texts.assign(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n));
  return s;
}

void free_source_vix(vix_source* s) {
  if (s == nullptr) return;
  close_fd(s->conn_fd);
  close_fd(s->listen_fd);
  delete s;
}

// Meaningful once next_source_document_vix has returned 0: it then tells a failure from a normal
// end.
int source_failed_vix(const vix_source* s) { return s->failed ? 1 : 0; }

// Ignored for the other kinds. typed_pass reads the flag when it sets up its intake document, so
// it must be set before the build starts.
void set_vqx_source_vix(vix_source* source, int vqx) {
  if (source->kind == source_kind::list || source->kind == source_kind::flatsite)
    source->vqx = vqx != 0;
}

uint16_t socket_source_port_vix(const vix_source* s) {
  return s->kind == source_kind::socket ? s->port : 0;
}

int next_source_document_vix(vix_source* s, vix_source_doc& doc) {
  switch (s->kind) {
    case source_kind::list:
      return next_typed_list(s, doc);
    case source_kind::flatsite:
      return next_flatsite(s, doc);
    case source_kind::socket:
      return next_socket(s, doc);
    case source_kind::callback:
      // A source without a callback ends at once.
      return s->callback != nullptr && s->callback(doc, s->user) ? 1 : 0;
    case source_kind::command:
      if (s->next_doc >= s->urls.size()) return 0;
      doc = vix_source_doc{s->urls[s->next_doc], s->types_of_docs[s->next_doc],
                           s->texts[s->next_doc]};
      ++s->next_doc;
      return 1;
  }
  return 0;
}

namespace {

// Takes every document of the source in through the intake of its type with
// the builder's configuration, type table, tokenizers and dictionary, and
// calls vdoc(ops, document count) for each field it produces (the first
// with the document's url and info text) and, before that, document(count)
// for each document taken in. A document without an entry, whose entry has
// no handler, whose converter or parse fails, or left without a url, is
// passed over and counted in *passed_over (when not null). Returns the
// number of documents taken in, or -1 after a raise (or when a callback
// returned false).
template <typename Document, typename Vdoc>
int64_t typed_pass(vix_builder* b, vix_source* s, int64_t* passed_over, Document document,
                   Vdoc vdoc) {
  // The setup failures below return before *passed_over is written, so the caller's value is left
  // as it was.
  const coll_context* cc = get_coll_context_vix_builder(b);
  if (cc == nullptr) {
    p_throw(MV_ERROR, "a typed build needs a field configuration\n");
    return -1;
  }
  if (b->tokenizer == nullptr) {
    p_throw(MV_ERROR, "the build has no word tokenizer\n");
    return -1;
  }
  vix_intake_doc* doc = new_intake_doc_vix(b->tokenizer);
  if (doc == nullptr) {
    p_throw(MV_ERROR, "running out of memory\n");
    return -1;
  }
  doc->dict = b->dict;
  doc->vqx = s->vqx;
  if (b->sources != nullptr) {
    doc->separator = b->sources->separator;
    doc->sentence_tokenizer = b->sources->sentence_tokenizer;
  }
  // The record owns the document from here on.
  vdoc_ops* record = s->vqx ? new_vqx_intake_doc_ops_vix(doc) : new_intake_doc_ops_vix(doc);
  // No record took the document over, so it is freed here.
  if (record == nullptr) {
    free_intake_doc_vix(doc);
    p_throw(MV_ERROR, "running out of memory\n");
    return -1;
  }
  // The deleter calls the record's own free function, which suits either kind of record on each
  // return below.
  std::unique_ptr<vdoc_ops, void (*)(vdoc_ops*)> ops(record, [](vdoc_ops* o) { o->free(o); });
  vix_source_doc in;
  std::string type, converted;
  int64_t n = 0, skipped = 0;
  while (next_source_document_vix(s, in)) {
    uint32_t entry = 0;
    bool found = true;
    // A document that brings its entry, as those of a list do, keeps it; a socket document takes
    // entry 0, provided the table is not empty; the rest are looked up by type name.
    if (in.entry >= 0)
      entry = static_cast<uint32_t>(in.entry);
    else if (s->kind == source_kind::socket)
      found = !cc->types.empty();
    else
      found = find_type_coll_context(&entry, type, in.type.c_str(), cc) != 0;
    // The entry may come from a callback, hence the range test.
    const coll_type_entry* e = found && entry < cc->types.size() ? &cc->types[entry] : nullptr;
    if (e == nullptr || e->handler == nullptr) {
      ++skipped;
      continue;
    }
    const char* text = in.has_text ? in.text.c_str() : nullptr;
    if (e->converter != nullptr) {
      converted.clear();
      // The converter gets the text or, when there is none, the url, which for a list is the
      // file's path. Its output then replaces the text given to the handler.
      if (!e->converter(converted, in.has_text ? in.text.c_str() : in.url.c_str(),
                        e->converter_argument)) {
        ++skipped;
        continue;
      }
      text = converted.c_str();
    }
    reset_intake_doc_vix(doc);
    if (!e->handler(doc, in.url.c_str(), text, e->filter)) {
      ++skipped;
      continue;
    }
    start_document_intake_doc_vix(doc, cc, in.url.c_str());
    if (s->kind == source_kind::flatsite && !cc->date_field.empty()) {
      // to_date is kept from falling before date: a date of 20 with a to-date of 10 gives 20 for
      // both.
      doc->date = read_int_info_vix(doc, cc->date_field.c_str());
      if (!cc->to_date_field.empty())
        doc->to_date = std::max(doc->date, read_int_info_vix(doc, cc->to_date_field.c_str()));
    }
    if (s->kind == source_kind::flatsite) doc->third = 0;
    if (doc->url.empty()) {
      // Without a url its vdocs would join the document before it.
      ++skipped;
      continue;
    }
    // Comes before the fields are produced, so a document that proves to hold no text is announced
    // too, and the next one is announced under the same number.
    document(n);
    bool produced = false;
    for (uint32_t f = 0; f < cc->nb_std; ++f) {
      if (!produce_field_intake_doc_vix(doc, f)) continue;
      produced = true;
      // The second test follows the callback because it can stop the pass even when the callback
      // returned true.
      if (!vdoc(ops.get(), n) || vqx_read_failed_vix(ops.get())) {
        if (passed_over != nullptr) *passed_over = skipped + s->passed_over;
        return -1;
      }
      if (doc->first_field) {
        // Later vdocs of the document carry no url, so the builder adds
        // them to this document.
        doc->first_field = 0;
        doc->url.clear();
        doc->info.clear();
      }
    }
    if (!produced) {
      // No field holds a word or a value: the index would not hold it.
      P_THROWF(MV_WARNING, "The document %s holds no text; it is passed over.\n", in.url.c_str());
      ++skipped;
      continue;
    }
    // Only documents that produced a field advance the number: of three documents with an empty
    // second one, the third is number 1.
    ++n;
  }
  if (passed_over != nullptr) *passed_over = skipped + s->passed_over;
  // A source that ended on a raise turns the result into -1, although the documents before it have
  // already gone through the callbacks.
  return source_failed_vix(s) ? -1 : n;
}

}  // namespace

int64_t build_typed_from_source_vix(vix_builder* b, vix_source* s, int64_t* passed_over,
                                    FILE* wildcard_words) {
  // Wildcard words are written only after the vdoc has been indexed. A failure of either ends the
  // pass with -1; vdocs indexed before it are not taken back out of the builder.
  return typed_pass(
      b, s, passed_over, [](int64_t) {},
      [&](vdoc_ops* ops, int64_t) {
        if (!index_vdoc_vix_builder(b, ops, nullptr)) return false;
        if (wildcard_words != nullptr &&
            !write_wildcard_words_vix(wildcard_words, b->tokenizer,
                                      static_cast<vix_intake_doc*>(ops->doc)->wildcard.c_str())) {
          p_throw(MV_ERROR, "can't write wildcard file\n");
          return false;
        }
        return true;
      });
}

// Runs the intake again over the builder's documents and compares their term ids, in order, with
// the contexts stored in h. Mismatches do not change the result: 1 means the pass ran to its end,
// so the caller must look at mismatches as well.
int check_context_file_vix(vix_builder* b, const vix* h, std::string& progress,
                           std::string& mismatches) {
  if (h == nullptr || h->ctx_level < 2 || h->ctx == nullptr) {
    p_throw(MV_ERROR, "not enough context level\n");
    return 0;
  }
  std::unique_ptr<vix_source, void (*)(vix_source*)> s(vix_builder_build(b), free_source_vix);
  if (!s) return 0;
  std::unique_ptr<vix_context_batch, void (*)(vix_context_batch*)> batch(new_vix_context_batch(),
                                                                         free_vix_context_batch);
  batch->level = h->ctx_level;
  // The stored records one after the other: u32 byte count, then that many
  // bytes of term ids as varints.
  byte_reader stored = make_byte_reader(h->ctx, h->ctx_size);
  // Starts empty so that the first term makes the loop open the first stored record.
  byte_reader record = make_byte_reader(h->ctx, 0);
  char line[96];
  const int64_t n = typed_pass(
      b, s.get(), nullptr,
      [&](int64_t count) {
        // Reports 0, 10, 20 and so on.
        if (count % 10 == 0) progress += std::to_string(count) + "\n";
      },
      [&](vdoc_ops* ops, int64_t count) {
        for (vix_context_batch* c = ops->first_context(ops, batch.get(), nullptr); c != nullptr;
             c = ops->next_context(ops, batch.get(), nullptr))
          for (uint32_t i = 0; i < c->nb_terms; ++i) {
            // A stored record is opened only when the one before is used up, so batches and
            // records need not end together: a batch of 5 terms can be compared with records of 3
            // and 2.
            if (br_remaining(&record) == 0) {
              uint32_t size = 0;
              // When the byte count cannot be read or exceeds what is left, record stays empty and
              // the read below reports the term as a mismatch.
              if (br_read_u32(&stored, &size) && size <= br_remaining(&stored)) {
                record = make_byte_reader(stored.pos, size);
                br_skip(&stored, size);
              }
            }
            uint32_t got = MV_NONE;
            if (br_read_varint(&record, &got) != BR_OK || got != c->ids[i]) {
              std::snprintf(line, sizeof line, "term %d in doc %d does not match\n",
                            static_cast<int>(c->ids[i]), static_cast<int>(count));
              mismatches += line;
            }
          }
        return true;
      });
  return n < 0 ? 0 : 1;
}
