// vix_builder: turns a stream of documents into the index files of one
// full-text index under an output prefix P.
//
// The caller creates a builder from an option table, opens its files, and
// hands it one vix_doc per document (index_doc_vix_builder). Each non-empty
// field of a document becomes one virtual document (vdoc); each distinct
// term of a vdoc gives one posting, kept in an in-memory chunk store that is
// written to the chunk file P.N.cnk whenever it reaches the chunk size.
// finish_vix_builder then merges the chunk files term by term into the
// postings file P.toc with a skip pair before every 100th posting of a term,
// writes the dictionary to P.alph and returns the new index handle, whose
// term table write_idx_vix (vix.h) writes to P.idx. The concordance text of
// every vdoc goes Huffman-coded into P.ccd.
//
// Posting (doc/formats/vix_toc.md): prefix varints gap (vdoc minus the
// term's previous vdoc), length (bytes after it, trailer included), count,
// the positions as differences, then, at context level 1 and above, the
// context numbers (differences) and paragraph numbers, and a trailer that
// holds the byte length of the fields before it as a reversed varint, so a
// reader can walk postings backwards. Every posting is at least 5 bytes.
//
// Chunk record: i32 term, i32 number of postings P, i32 byte length L, then
// the L bytes of postings (little-endian).
//
// Errors are raised with code 0 through the error handler; each function
// states its result after the handler returns.
//
// Thread safety: a builder belongs to one thread.
#ifndef MVIX_VIX_VIX_BUILDER_H
#define MVIX_VIX_VIX_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mvix/coll_context/coll_context.h"

struct coll_context;
struct HF_ASCII;
struct string_pair_table;
struct tokenizer_o;
struct vdoc_ops;
struct vix;
struct vix_alph;
struct vix_build_settings;
struct vix_context_batch;
struct vix_doc;
struct vix_docs;
struct vix_plugin;
struct xml_filter;

inline constexpr uint32_t VIX_SKIP_INTERVAL = 100;
inline constexpr uint32_t VIX_DEFAULT_CHUNK_SIZE = 100000;

// One posting in the chunk store's buffer.
struct vix_chunk_entry {
  uint32_t term;
  uint32_t length;
  uint64_t offset;
};

// Postings added since the last chunk file was written, in insertion order.
struct vix_chunk_store {
  uint32_t chunk_size;
  uint64_t added;  // bytes added since the last flush
  std::string bytes;
  std::vector<vix_chunk_entry> entries;
  uint32_t nb_chunks;  // chunk files written
};

// Occurrences of the terms of one vdoc.
struct vix_vdoc_terms {
  std::vector<uint32_t> slot_of;  // per term id: local number + 1 (0 none)
  std::vector<uint32_t> ids;      // term ids in order of first occurrence
  std::vector<std::vector<uint32_t>> positions, contexts, paras;
};

struct vix_builder {
  uint32_t max_term;  // greatest term id + 1
  uint32_t nb_vdocs;
  uint64_t nb_contexts;
  // Per term id.
  std::vector<uint32_t> last_vdoc;  // last vdoc holding the term (0 none yet)
  std::vector<uint32_t> term_df;    // vdocs holding the term (at flushes)
  // Chunk records kept by offset: every flush is appended to P.0.cnk and
  // the offset of each term's record is kept here (per term id). Builders in
  // chunk-only mode and builders loaded from a builder file work this way;
  // others write P.0.cnk, P.1.cnk ... in sequence.
  uint32_t by_offset;
  uint32_t chunk_only;  // "-chunk_only": flush only at the end of a run
  std::vector<std::vector<uint32_t>> chunk_offsets;
  uint64_t chunk_bytes;  // bytes in P.0.cnk (records kept by offset)
  // Sizes of P.0.cnk, P.ctx and P.ccd that an earlier run left (a loaded
  // builder): a failed continuation cuts the files back to them. P.ctx and
  // P.ccd are measured when a run opens them (UINT64_MAX until then).
  uint32_t continued;
  uint64_t kept_cnk, kept_ctx, kept_ccd;
  // A loaded builder's distinct terms as its file lists them (ids rising;
  // each one's last vdoc, vdoc count and chunk record offsets) until they
  // are spread into the per-term-id arrays (terms_spread set;
  // spread_loaded_terms_vix_builder, vix_builder_file.h).
  std::vector<uint32_t> loaded_ids, loaded_last, loaded_df;
  std::vector<std::vector<uint32_t>> loaded_offsets;
  uint32_t terms_spread;
  // Per vdoc and per document: the document table being filled.
  vix_docs* docs;
  std::vector<uint64_t> context_offsets;
  std::vector<uint64_t> first_context;  // per vdoc, context level > 1
  std::vector<uint64_t> ccd_offsets;    // per vdoc with a concordance
  uint64_t ccd_size;
  vix_chunk_store chunks;
  // Settings.
  uint32_t ctx_level;
  uint32_t ccd;
  uint32_t mmap_level;
  uint32_t skip_interval;
  uint32_t log_level;
  uint32_t no_source;
  uint32_t max_info;
  // Owned objects.
  std::string prefix;
  std::string log_prefix;
  coll_context* cc;
  tokenizer_o* tokenizer;
  HF_ASCII* code;
  vix_alph* dict;
  // While the files are open.
  FILE* log;
  FILE* ctx_file;
  FILE* ccd_file;
  vix_vdoc_terms* acc;
  vdoc_ops* ops;
  vix_context_batch* batch;
  uint32_t files_open;
  // Scratch of the posting encoder and the context writer.
  std::string posting, record, ccd_unit;
  // Document preprocessor plug-ins (vix_plugin.h), stopped when the builder
  // is freed, and the plug-in of each extension.
  std::vector<vix_plugin*> plugins;
  std::map<std::string, vix_plugin*> plugin_of_ext;
  // The element filters of the registered document types (owned; the type
  // table of the configuration borrows them).
  std::vector<xml_filter*> filters;
  // The document source and its settings (vix_build.h; owned, null until
  // set).
  vix_build_settings* sources;
  // Document marks: byte d is '1' when document d is marked (deleted by a
  // builder command, vix_mark_terms); the text ends after the last marked
  // document.
  std::string marks;
};

// The value of an option as a whole decimal number (anything else reads as
// 0, values above 32 bits as the largest); otherwise when the key is absent.
uint32_t option_u32_vix(const string_pair_table* options, const char* key, uint32_t otherwise);

// An empty builder: skip interval 100, a chunk store of chunk_size bytes,
// no configuration, tokenizer or dictionary yet.
vix_builder* new_vix_builder(uint32_t chunk_size);
// A builder from the option table (keys exact): "-builder" (a saved builder
// file, vix_builder_file.h, continued when the file is there; one that does
// not read is refused; its context level and concordance must agree with
// "-ctx" and "-ccd" when given, and its int fields with the configuration;
// without "-alph" it goes on with the dictionary P.alph of its prefix, and
// "can't load alph file %s\n" refuses a prefix without one; a dictionary
// that does not know every term id of the file, as one saved over a
// "-salph" image and continued without it, is refused with "alphabet
// mismatch with the index\n"),
// "-chunk_only" (chunk records kept by offset and written only at the end of
// a run), "-chunk_size" (a new builder's), "-fields",
// "-log_prefix", "-log_level", "-max_info", "-prefix", "-ctx", "-ccd",
// "-mmap", "-tkzo", "-alph", "-salph" (load_salph_vix_builder, after
// "-alph"), "-character_normalizer" (a normalizer file made
// the process-wide normalizer when none is current; write_idx_vix keeps it
// as P.cn), "-ext" (extension and type words separated by single spaces,
// e1 t1 e2 t2 ...: each pair registered with vix_builder_add_type once the
// field configuration is read; a word left without a partner raises
// "-ext needs extension and type pairs\n"), the keys of the document preprocessor plug-ins
// (declare_plugins_vix, vix_plugin.h) and the options of the document
// source (read_source_options_vix_builder, vix_build.h; read before
// "-ext"). Any other key is passed over. A builder without a dictionary
// gets an empty one; with a field configuration that names no list file,
// flatsite file or port it takes documents from its caller. Null after raising code 0 for a file
// that does not load, a prefix whose folders cannot be made, a context level above 4, or a plug-in
// that cannot be launched.
vix_builder* new_options_vix_builder(int ignored, const string_pair_table* options);
void free_vix_builder(vix_builder* builder, int32_t owner);
// Loads the field configuration. Returns 1, or 0 after a raise.
int vix_builder_set_config(vix_builder* builder, const char* path);
// Registers a document type: a new element filter (mode 0) listing every
// element name of the configuration (the elements of all std and vqx
// fields, the bol, info and int field names and the url element when set)
// is kept by the builder, the pair goes into the type table
// (add_type_coll_context) and the handler of the type (type_handler_vix)
// with that filter is set on every entry whose type selects it. A type with
// no handler is registered without one. Returns 1, or 0 after raising
// "a document type needs a field configuration\n" (no configuration) or
// "running out of memory\n".
int vix_builder_add_type(vix_builder* builder, const char* extension, const char* type);
// Sets the converter of every entry of that extension
// (set_type_converter_coll_context). Nothing without a configuration.
void set_converter_vix_builder(vix_builder* builder, const char* extension,
                               coll_type_converter converter, void* argument);
// Sets the output prefix. A prefix of an empty name or of a "\" raises.
void vix_builder_set_prefix(vix_builder* builder, const char* prefix);
// Creates every folder of the prefix's path (up to its last "/").
// Returns 1, or 0 after raising code 0 "can't create the index folder %s\n".
int vix_builder_make_prefix_dirs(vix_builder* builder);
// Replaces the builder's dictionary by the one read from the dictionary
// file at path (the old one released). Returns 1, or 0 after raising
// "Unable to open %s." (the builder keeps its dictionary).
int load_alph_vix_builder(vix_builder* builder, const char* path);
// Maps the dictionary image at path (vix_serialized.h) as the parent of the
// builder's dictionary (an empty one is made first when there is none): the
// builder's new terms take ids after the image's. Returns 1, or 0 after
// raising "Unable to open %s." or "the builder's dictionary already has a
// parent\n".
int load_salph_vix_builder(vix_builder* builder, const char* path);
// Loads the word tokenizer from a tokenizer-object file of any kind, the CJK
// segmenters' included (load_cjk_tokenizer_o; one reference held). Returns
// 1, or 0 after the loader raised code 0.
int vix_builder_set_tokenizer(vix_builder* builder, const char* path);
void set_ctx_level_vix_builder(vix_builder* builder, uint32_t level);
void set_ccd_vix_builder(vix_builder* builder, uint32_t ccd);
coll_context* get_coll_context_vix_builder(vix_builder* builder);
const char* get_prefix_vix_builder(const vix_builder* builder);
// The number of a std/vqx field, MV_NONE when absent.
uint32_t get_field_number_vix_builder(const vix_builder* builder, const char* name);
uint32_t get_nb_fields_vix_builder(const vix_builder* builder);

// Opens P.ctx (context level > 1), P.ccd (with a concordance) and the log.
// Returns 1, or 0 after raising "can't open context file", "can't open
// concordance file" or "can't open log file".
int open_files_vix_builder(vix_builder* builder);
// Indexes one document. Returns 1, or 0 after a raise (the document may
// then be partly recorded: the build is to be abandoned).
int index_doc_vix_builder(vix_builder* builder, vix_doc* doc, void* search_context);
// Indexes the one vdoc that ops presents (a document kind other than
// vix_doc, such as the intake document of vix_intake.h): a url that is not
// empty begins a new document, which takes the info text, date and int
// values (int_value slot; 0 when the kind has none) from ops; otherwise the
// vdoc belongs to the last document. Terms flagged boolean join the
// document's boolean terms. Returns 1, or 0 after a raise (the build is
// then to be abandoned).
int index_vdoc_vix_builder(vix_builder* builder, vdoc_ops* ops, void* search_context);
// Ends the document pass, writes P.alph and runs the term pass. The new
// handle, or null after a raise.
vix* finish_vix_builder(vix_builder* builder);
// Ends the document pass: closes P.ctx and P.ccd, writes the last chunk and
// P.alph. Returns 1, or 0 after a raise.
int end_document_pass_vix_builder(vix_builder* builder);
// The term pass over the chunk files of a builder whose document pass has
// ended (or a loaded builder): P.toc and the new handle, or null after a
// raise.
vix* term_pass_vix_builder(vix_builder* builder);

// The term pass of a builder whose document pass has ended (a loaded
// builder) into memory: the new handle holds the postings in a private
// read-only mapping instead of P.toc, and copies of the builder's document
// and term tables; the builder's files are only read. The concordance code
// passes from the builder to the handle. Null after a raise ("the document
// pass has not ended\n", the chunk readers' messages, "running out of
// memory\n").
vix* memory_term_pass_vix_builder(vix_builder* builder);

// After a failed build: closes the open files and removes every file the
// builder writes under its prefix (P.ctx, P.ccd, P.N.cnk, P.alph, P.toc,
// P.idx), so that a failed build leaves no index behind. A continued
// builder keeps what the earlier runs wrote: P.0.cnk, P.ctx and P.ccd are
// cut back to their sizes at the start and P.alph stays.
void vix_builder_remove_files(vix_builder* builder);

// ---- document marks ----

// Marks every document whose url is one of the count names (the mark text
// grows to the last marked document). Returns the number of documents
// newly marked.
uint32_t vix_mark_terms(vix_builder* builder, const char* const* names, uint32_t count,
                        void* search_context);
// vix_mark_terms over the urls of a text file, one a line (a CR before the
// line feed dropped, empty lines skipped). Returns the number of documents
// newly marked, or -1 after raising code 0 "can't open the url file %s\n".
int64_t mark_from_file_vix_builder(vix_builder* builder, const char* path);
// 1 when document doc is marked.
int is_marked_vix_builder(const vix_builder* builder, uint32_t doc);
// The number of marked documents.
uint32_t nb_marked_vix_builder(const vix_builder* builder);
// Writes the url of every marked document, in document order, one a line
// ("%s\n"), through a checked save. Returns 1, or 0 after raising code 0
// "can't write the marked urls to %s\n".
int vix_write_marked_terms(const vix_builder* builder, const char* path);

// Appends one posting: the gap, the length, the d data bytes (count,
// positions and context lists) and the trailer holding the number of bytes
// before it; the trailer's length is guessed from the data and corrected
// once. Returns the bytes appended, or 0 (out unchanged) after raising
// "wrong estimate\n".
size_t append_posting_vix(std::string& out, uint64_t gap, const void* data, size_t d);
// The posting of term slot i of the accumulator into out (replaced). Returns
// its length, or 0 after raising "ERROR: size<5\n" or "wrong estimate\n".
size_t encode_posting_vix(std::string& out, const vix_vdoc_terms* acc, uint32_t i, uint32_t gap,
                          uint32_t ctx_level);

#endif  // MVIX_VIX_VIX_BUILDER_H
