// Document sources: documents for a build taken from a list file of paths,
// a flatsite file, a socket feed or a callback, each handed out as one
// source document (url, type, text). build_typed_from_source_vix takes each
// in through the intake of its type (vix_intake.h) and indexes its fields.
//
// List file: one path a line, typed by its extension through the type table
// of the configuration; a path without an entry is passed over. A type with
// a plug-in (vix_plugin.h) has its file's content converted by it (a file
// that cannot be read, status 0 or a failing plug-in passes the document
// over).
//
// Flatsite file: lines (line ends removed); a line equal to the start marker
// opens a document and one equal to the end marker closes it; lines outside
// documents are passed over. Inside, a line that begins with the url-start
// marker gives the url (up to the url-end marker when the line ends with
// it), likewise the type; lines beginning with "DB_DOC_DATE=",
// "MV_CRAWLER_DATE=" or "DB_DOC_LEN=" are dropped; every other line is
// appended to the text followed by "\n" (with keep_markers the url, type
// and dropped lines as well). The type defaults to the default type. A
// document with an empty text is passed over.
//
// Socket feed (one connection at a time): the first byte of a connection is
// the stop byte (not 0 ends the source); then per document a kind byte (1
// closes both sockets and ends the source), the url length (u32, network
// byte order), the url, the text length and the text. The source listens on
// the socket layer's listening address (mvskt/skt.h): 127.0.0.1 unless the
// program configures another. Every length is checked against
// the source's cap before anything is allocated; a length above it, a read
// that ends early or a peer silent for longer than the read time-out closes
// the connection and loses that document only: the next call accepts a new
// connection. Waiting for a connection is bounded by the connect time-out
// (before the first connection) or the reconnect time-out (after it).
//
// Errors are raised with code 0 through the error handler.
//
// Thread safety: a source belongs to one build thread.
#ifndef MVIX_VIX_VIX_SOURCES_H
#define MVIX_VIX_VIX_SOURCES_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct coll_context;
struct tokenizer_o;
struct vix;
struct vix_builder;
struct vix_doc;
struct vix_plugin;

struct vix_source_doc {
  std::string url, type, text;
  // Set by a typed list source: the document's type-table entry, and
  // whether text holds its content (else the intake reads the file at url).
  int32_t entry = -1;
  bool has_text = true;
};

// The callback of a callback source: fills the document and returns 1, or
// returns 0 at the end.
using vix_source_callback = int (*)(vix_source_doc& doc, void* user);

struct vix_flatsite_markers {
  std::string doc_start = "<DOC>", doc_end = "</DOC>";
  std::string url_start = "<URL>", url_end = "</URL>";
  std::string type_start = "<TYPE>", type_end = "</TYPE>";
  std::string default_type = "txt";
  bool keep_markers = false;
};

struct vix_socket_options {
  uint16_t port = 0;  // 0: any free port (socket_source_port_vix)
  uint32_t connect_timeout_ms = 10000;
  uint32_t reconnect_timeout_ms = 10000;
  uint32_t read_timeout_ms = 10000;
  uint32_t max_length = 64u << 20;  // cap of a url or text length
};

struct vix_source;

// A list source that types its documents by the type table of cc
// (find_type_coll_context; borrowed for the source's life): a path with no
// entry is passed over with the warning "The document %s has no type among
// -ext; it is passed over.\n". For an entry whose extension has a plug-in in
// plugins (not owned) the file is read whole and converted (a file that
// cannot be read, status 0 or a failing plug-in passes the document over);
// both are counted with the documents the build passes over;
// otherwise the document carries no text and the intake reads the file.
// Null after raising "can't open list file %s\n".
vix_source* new_typed_list_source_vix(const char* path, const coll_context* cc,
                                      const std::map<std::string, vix_plugin*>& plugins);
// Null after raising "can't open flatsite file %s\n".
vix_source* new_flatsite_source_vix(const char* path, const vix_flatsite_markers& markers);
// Listens at once. Null after raising "can't open the port\n".
vix_source* new_socket_source_vix(const vix_socket_options& options);
vix_source* new_callback_source_vix(vix_source_callback callback, void* user);
// A source over copies of the documents of a builder command: document i
// has url urls[i], type types[i] (looked up as a name in the type table)
// and text texts[i]; the three lists are taken to the shortest one's
// length. Nothing is run: the source only hands out the texts it holds.
vix_source* new_command_source_vix(const std::vector<std::string>& urls,
                                   const std::vector<std::string>& types,
                                   const std::vector<std::string>& texts);
void free_source_vix(vix_source* source);
// 1 when the source ended on a raise (a socket source that saw no
// connection within its time-out) rather than at its end.
int source_failed_vix(const vix_source* source);
// The vqx flag of a list or flatsite source (the builder's -vqx): when set,
// a typed build reads the vdocs of the configuration's vqx fields as vqx
// text (vix_vqx.h). Other kinds keep no flag.
void set_vqx_source_vix(vix_source* source, int vqx);
// The port a socket source listens on (0 for other kinds).
uint16_t socket_source_port_vix(const vix_source* source);

// The next document: 1, or 0 at the end of the source or after a raise
// ("can't accept\n" when no connection came within the time-out, "can't
// read list file %s\n" or "can't read flatsite file %s\n" when a read of
// the file failed); source_failed_vix then tells the raise from the end.
int next_source_document_vix(vix_source* source, vix_source_doc& doc);

// Reads one document of the socket feed from read(user, buffer, n) (which
// returns 1 when all n bytes were read, else 0). Returns 1 for a document,
// 0 for kind 1 (the end), -1 for a feed that ends early or a length above
// max_length (checked before anything is allocated).
int read_feed_document_vix(int (*read)(void* user, void* buffer, size_t n), void* user,
                           uint32_t max_length, vix_source_doc& doc);

// Indexes every document of the source through the intake of its type,
// with the builder's configuration, type table, word tokenizer and
// dictionary (the builder's files open). A document's entry is the one a
// typed list source gave, the first entry for a socket source, else the
// entry of its type looked up as a name (find_type_coll_context). A
// document without an entry, whose entry has no handler, whose converter
// fails or whose parse fails, one left without a url, and one none of
// whose fields holds text (warning "The document %s holds no text; it is
// passed over.\n") is passed over and counted in *passed_over when that is
// not null, with what a list source passed over itself (a path without an
// entry, a failed plug-in conversion). Otherwise its fields are produced in turn
// (an empty field is passed over) and each is indexed as one vdoc (index_vdoc_vix_builder; with
// the builder's sentence tokenizer each sentence is a context, new_intake_doc_ops_vix): the
// first carries the document's url (the url element's text when one is configured, else the url the
// source gave), info text, date and int values and, in field 0 or the first field with text, its
// "xybt-" boolean terms; the later ones carry no url. With the source's vqx flag the document
// record is the vqx one (new_vqx_intake_doc_ops_vix), and a vqx field whose text does not read
// stops the build. A flatsite document takes its date (and to-date) from the configuration's
// flatsite date fields (vix_build.h) when they are set. Element texts are joined by the builder's
// separator (vix_build_settings; ";" by default). When wildcard_words is not null, the wildcard
// text of every vdoc indexed goes into it (write_wildcard_words_vix). Returns the number of
// documents indexed, or -1 after raising code 0 "the build has no word tokenizer\n" (no
// tokenizer), "a typed build needs a field configuration\n", "can't write wildcard file\n" or an
// indexing error, and when the source ended on a raise (source_failed_vix).
int64_t build_typed_from_source_vix(vix_builder* builder, vix_source* source, int64_t* passed_over,
                                    FILE* wildcard_words = nullptr);

// Context file check of an index of context level 2 against the documents
// it was built from: the builder's own source (vix_builder_build) is read
// again, every document taken in as the build takes it
// (build_typed_from_source_vix, with the builder's configuration,
// tokenizers and dictionary: give the builder the index's dictionary), and
// the term id of every term of every context batch is compared in order
// with the next id stored in the index's .ctx (records of a u32 byte count
// and that many bytes of varint term ids; a record's ids read up, the next
// record is taken). progress receives "%d\n" with the document count before
// every 10th document taken in (0, 10, 20, ...); mismatches receives "term
// %d in doc %d does not match\n" with the batch's term id and the document
// count for every difference. Returns 1 when the source has no more
// documents, 0 after raising "not enough context level\n" (an index below
// level 2 or without its contexts mapped) or what the source or the intake
// raised.
int check_context_file_vix(vix_builder* builder, const vix* index, std::string& progress,
                           std::string& mismatches);

#endif  // MVIX_VIX_VIX_SOURCES_H
