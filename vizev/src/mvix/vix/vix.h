// vix: the handle of a full-text index as the search side sees it.
//
// A local handle holds the term table of one index (per term: its last
// vdoc, its vdoc count, the offset of its postings in P.toc and its first
// skip word), the skip table, the postings file mapped read-only, the
// document and field tables, the term dictionary, the tokenizer and the
// concordance header. A composite handle stands for several local parts
// that share one term-id space; the global update gives every part the
// document frequencies and the vdoc total of the whole set.
//
// Term table file P.idx (doc/formats/vix_idx.md; no magic, no version,
// little-endian): N; last vdoc, vdoc count (u32 each), posting start (u64),
// first skip word (u32) per term; S and S skip words (pairs of vdoc before
// the posting and its offset); the skip interval; the document table; the
// context level and, above 1, the first context per vdoc, the number of
// contexts and their offsets; the tokenizer; the field table; the
// concordance flag and, when set, its header.
//
// The reader checks every count against the bytes left and every offset
// and index against the sizes they point into (the postings file's size once
// it is mapped); a damaged file is refused with code 0 "Corrupted idx
// file\n".
//
// Thread safety: an open handle is read-only and may be read by any number
// of threads. Opening, the global update and free_vix run on one thread.
#ifndef MVIX_VIX_VIX_H
#define MVIX_VIX_VIX_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvix/vix/vix_words.h"
#include "mvstd/mv_array.h"

struct query_mapping;
struct vix_concept_tree;
struct query_speller;
struct vix_phrase_matchers;
struct token;
struct tokenizer_o;
struct vix_alph;
struct vix_token_pool;
struct vix_builder;
struct vix_ccd;
struct vix_docs;
struct vix_fields;
struct vix_patch;

inline constexpr uint32_t VIX_LOCAL = 0;
inline constexpr uint32_t VIX_COMPOSITE = 1;
// An index served by a query server elsewhere (remote_host, remote_port).
inline constexpr uint32_t VIX_REMOTE = 2;

struct vix {
  uint32_t refcount;        // extra holders: 0 means one
  uint32_t kind;            // VIX_LOCAL or VIX_COMPOSITE
  std::vector<vix*> parts;  // composite: owned
  vix_builder* builder;     // builder-backed handle: owned
  std::string prefix;
  uint32_t ctx_level;
  uint32_t mmap_level;
  vix_alph* dict;  // counted reference
  uint32_t nb_terms;
  // The term, skip and context tables own their elements, except in a
  // handle opened from its image, where they view the mapped image (kept
  // until the handle is freed). Read from P.idx, the term and skip tables
  // are packed (vix_words.h).
  vix_u32s last_vdoc;  // N
  vix_u32s df;         // N
  vix_words toc_pos;   // N
  vix_u32s skip_pos;   // N, in skip words
  vix_words skips;     // S words: pairs (vdoc, offset)
  uint32_t skip_interval;
  const uint8_t* toc;  // mapped P.toc, or null
  uint64_t toc_size;
  // P.toc open for the posting cursors' positional reads (the mapping then
  // serves checks and the writers that copy postings), or -1: the cursors
  // then read the mapping.
  int32_t toc_fd = -1;
  mv_array<uint64_t> first_context;    // V, context level > 1
  mv_array<uint64_t> context_offsets;  // C, context level > 1
  const uint8_t* ctx;                  // mapped P.ctx, or null
  uint64_t ctx_size;
  std::vector<uint32_t> global_df;  // after the global update of a composite
  vix_docs* docs;
  vix_fields* fields;
  tokenizer_o* tokenizer;  // counted reference
  // Spare tokens of the tokenizer that searches cut their words with
  // (take_query_token_vix), guarded by the pool's lock; freed with the
  // handle or when its tokenizer is replaced. Made by new_vix.
  vix_token_pool* query_tokens;
  uint32_t has_ccd;
  vix_ccd* ccd;
  uint64_t caller_value;
  int32_t lock_fd;          // query-server lock held by the handle, or -1
  std::string remote_host;  // VIX_REMOTE
  int32_t remote_port;
  // A composite of remote parts that serves a list of index prefixes: per
  // entry the position of the part that serves it (0 the first part) and
  // the prefix, from the remote-server configuration (vix_index_spec.h).
  std::vector<int32_t> server_numbers;
  std::vector<std::string> server_names;
  // The query speller loaded with the index (owned), and the query-mapping
  // table its owner hands it (borrowed); null when there is none.
  query_speller* speller;
  const query_mapping* mapping;
  // The phrase matchers of the query service (its language table), shared
  // with the index description that opened the index; null when none.
  std::shared_ptr<const vix_phrase_matchers> phrases;
  // The concept tree of the index (owned), or null.
  vix_concept_tree* concepts;
  // The patch opened with the index from P.pch (owned; vix_patch.h), or
  // null, and per document 1 when the patch deletes it.
  vix_patch* patch;
  std::vector<uint8_t> patch_deleted;
  // The mapped P.sidx whose tables the handle views, or null.
  void* image;
  uint64_t image_size;
};

vix* new_vix();
// Drops one holder; the last frees the parts, the builder, the tables and
// the mappings and releases the dictionary, the tokenizer and the lock.
// Null is ignored.
void free_vix(vix* handle, int32_t owner);

// Writes the term table of a finished local handle to prefix.idx through a
// checked save (a failed save leaves no new file), then, when a character
// normalizer is current, that normalizer to prefix.cn (same save; without
// one a prefix.cn of an earlier build is removed). Returns
// 1, or 0 after raising code 0 "can't write idx file %s\n" or "can't write
// character normalizer file %s\n".
int write_idx_vix(const char* prefix, const vix* handle);
// The extensions of the files that make up one index set: P.idx, P.alph,
// P.toc, P.ccd, P.ctx, P.expt, P.expo, P.cn and the patch P.pch. A writer replaces them as a
// whole (file_set_stage, mvstd/file_set_replace.h): the staged ones take the
// place of the old files, the old files of the others go.
const std::vector<std::string>& vix_index_set_extensions();

// Makes the character normalizer stored at path the process-wide current
// one when none is current yet. Several threads may call it at once: the
// first normalizer installed stays, the others' copies are released, and a
// normalizer once current is never replaced. Returns 1 (installed or one
// already current), or 0 when the file cannot be read (nothing installed).
int install_character_normalizer_vix(const char* path);
// Reads a term table from file into the empty local handle. Returns 1, or 0
// after raising code 0 "Corrupted idx file\n" (or the message of the
// tokenizer, document-table, field-table or concordance reader).
int read_idx_vix(vix* handle, FILE* file);

// 1 when the term table of a read handle is sound against a postings file of
// toc_size bytes: posting starts rising within it, skip indexes rising
// within the skip table, every skip pair's vdoc below the vdoc count and its
// offset inside the postings, vdoc counts and last vdocs within the
// document table, context arrays within their counts. Else 0.
int verify_term_table_vix(const vix* handle, uint64_t toc_size);

// Opens the local index at prefix with mmap level 0, 1 or 2: P.toc mapped
// and open for positional reads, P.idx read, P.alph read, P.ccd open for
// positional reads (vix_ccd.h) when the index has a concordance.
// Null after a raise: "can't find toc file\n", "can't mmap toc\n", "can't
// find idx file\n" (level 0) or "can't fine idx file\n" (level 1), a
// damaged file, "error in concordance\n" (a P.ccd of the wrong size),
// "unsupport mmap level\n". When no character normalizer is current and
// P.cn exists, it is installed (install_character_normalizer_vix); a P.cn
// that cannot be read refuses the open with "Cannot load character
// normalizer \"%s\".\n". A P.pch beside the index is opened with it as the
// handle's patch (load_handle_patch_vix, vix_patch.h); a damaged one refuses
// the open. The files are opened under the shared lock of the prefix, after
// a replacement that a killed writer left has been completed
// (file_set_read_lock): the handle holds one whole set, old or new; a
// replacement that cannot be completed refuses the open with "can't
// complete the replacement of the files of %s\n".
//
// Level 2 opens the images written beside the index (vix_serialized.h):
// the term, document and field tables and the concordance header from
// P.sidx, the tokenizer from P.tkzo ("can't load tokenizer, check the
// prefix option, and the file prefix.tkzo\n"), then P.toc, P.ccd, P.ctx,
// P.cn and P.pch as above. Its term dictionary must be a shared one
// (load_vix_prefix_with_dict): without one code 0 "A serialized alphabet
// file (.salph) must be specified" is raised and null returned.
vix* load_vix_prefix(const char* prefix, uint32_t mmap_level);
// load_vix_prefix with a shared term dictionary: when dict is not null the
// handle takes a count of it instead of reading P.alph (the dictionary must
// cover the index's terms: else "alphabet mismatch with the index\n").
vix* load_vix_prefix_with_dict(const char* prefix, uint32_t mmap_level, vix_alph* dict);

// Recomputes the date-order break of the document table (the first vdoc of
// the first document whose date falls below its predecessor's; the vdoc
// count when the dates never fall) and its date range.
void compute_date_break_vix(vix_docs* docs);

// A composite of the given local handles (taken over). Runs no update.
vix* new_composite_vix(vix** parts, uint32_t count);
// A builder-backed handle over the in-memory state of a builder that is
// still growing (taken over; freed with the handle): it shares the
// builder's dictionary, and the accessors below read the builder's document
// table, term counts and settings. It holds no postings. Null for a builder
// without a dictionary.
vix* new_builder_vix(vix_builder* builder);
// Opens the builder saved at prefix.bdr (vix_builder_file.h) as a
// builder-backed handle that a search can read: its dictionary is
// prefix.alph, chained to parent when one is given (a mapped dictionary
// image whose ids the builder's terms continue; the handle takes a count of
// it); its postings are its chunk records in prefix.0.cnk merged in memory
// (memory_term_pass_vix_builder); prefix.ccd is open for positional reads
// when the builder keeps a concordance, and prefix.ctx mapped when its
// context level is above 1.
// The builder stays with the handle, and the accessors read it; the
// documents it marks (vix_mark_terms) are hidden from searches. It has no
// field names and no tokenizer of its own. P.cn is installed as by
// load_vix_prefix. Null after raising what the builder file reader raises,
// "can't load alph file %s\n", "alphabet mismatch with the index\n" (a term
// id of the builder that the dictionary does not know), "error in
// concordance\n" (a prefix.ccd of another size than the builder's), the
// chunk readers' messages or "Corrupted idx file\n".
vix* load_builder_prefix_vix(const char* prefix, vix_alph* parent);

// Gives a builder-backed handle what its builder file does not keep: the
// word tokenizer saved at tkzo and the field names of the field
// configuration at fields (either may be null: left as it is). Returns 1, or
// 0 after the loaders' raise or code 0 "not a builder-backed index\n".
int set_builder_query_files_vix(vix* handle, const char* tkzo, const char* fields);

// Gives every part of a composite the document frequencies of the whole set
// (indexed by term id) and the set's vdoc total. A builder-backed part
// counts the terms and vdocs its builder holds so far (the chunk files
// written and the postings still in memory); its term ids are its
// dictionary's, so a builder whose dictionary continues the loaded parts'
// (a copy of their P.alph, or a child of it) counts in the same id space.
// Loaded parts that each read a dictionary of their own (indexes built
// apart) number their terms apart: a term's count over the set then adds
// the counts of the same text in every part. Returns 1, or 0 after
// raising code 0 "I can only update a set of index\n" or "can't apply
// global update on non-local index\n".
int global_update_vix(vix* composite);

// The handle form of expand_regex_vix (wildcard_expander.h): the terms of
// the index that the expression finds, at most max (0 means 50), searched
// in the index's dictionary (a builder-backed handle's builder's when it
// has none); a composite of one part, that part's; of two (a main index
// and its builder), the main part's dictionary (the root of its chain)
// and then the builder part's. A composite of more parts raises code 0
// "can't support index set other than main/builder" and adds nothing; a
// remote index adds nothing. Returns the number added.
uint32_t expand_regex_vix(std::vector<std::string>& list, const char* expression, uint32_t max,
                          const vix* index);

// The set's counts of one index of a set built apart (P.gdf, written by
// global_update_index_set): the 8 bytes "VIXGDF01", the set total, the
// index's term count n and, per term id, the term's count over the set (n
// u32, little-endian). A query server that serves one index of the set
// ranks with them as one index of the whole set (the global update of a
// composite gives the same counts in memory). write: checked save under a
// temporary name; 1, or 0 after raising code 0 "can't write set counts
// file %s\n". read: the handle's global counts when the file is there and
// names the handle's set total and term count (a file left by an earlier
// build or set is passed over); 1 then and when there is no file, 0 after
// raising code 0 "can't read set counts file %s\n" for a file that is not
// one.
int write_set_counts_vix(const char* prefix, const vix* handle);
int read_set_counts_vix(vix* handle);
// The same from an open stream; path names it in the message.
int read_set_counts_stream_vix(vix* handle, FILE* stream, const char* path);

// Consistency check: every disagreement between the term table, the skip
// table, the postings and the document table is appended to report as one
// line. Returns 1.
int check_vix(const vix* handle, std::string& report);

// Context check of an index of context level 2 or more: the words of each
// vdoc's stored contexts, numbered from 0 over the vdoc, must stand in the
// postings of their terms at those positions (the document's boolean terms
// "xybt-..." and its fields' values "stbt-...", which stand where the intake
// put them, take no number and are not checked). progress receives
// "%d/%d\n" (vdoc, vdoc count) before each vdoc; report receives one line per disagreement: "ERROR:
// term %u in doc %d with wrong pos\n" (the term's next position in the vdoc is another), "ERROR:
// term %u in doc %d not found\n" (the term has no posting at the vdoc), "term %u in doc %d wrong
// for skip\n" (a skip pair of the term does not lead to its posting).
// Returns 1; 0 after raising code 0 "not enough context level\n" (below
// level 2 or without its contexts or postings mapped) or "corrupted
// index\n" (a context record or posting that does not read).
int check_contexts_vix(const vix* handle, std::string& progress, std::string& report);

// Accessors: the builder's data for a builder-backed handle, else the
// loaded data.
uint32_t get_nb_docs_vix(const vix* handle);
uint32_t get_nb_vdocs_vix(const vix* handle);
uint32_t get_term_df_vix(const vix* handle, uint32_t id);
uint32_t get_term_last_vdoc_vix(const vix* handle, uint32_t id);
uint32_t get_vdoc_doc_vix(const vix* handle, uint32_t vdoc);
const char* get_doc_url_vix(const vix* handle, uint32_t doc);
int has_concordance_vix(const vix* handle);
// Writes the handle's tokenizer at the stream's position through its write
// operation. Returns 1, or 0 for a handle without a tokenizer or after the
// write's failure.
int write_tokenizer_vix(const vix* handle, FILE* stream);
// A token of the handle's tokenizer for cutting a query's words: a spare
// one when the handle keeps one, else a new one; null for a handle without
// a tokenizer or pool. Give it back with give_back_query_token_vix to the
// same handle. Thread-safe: the spares are taken under the pool's lock.
token* take_query_token_vix(const vix* handle);
void give_back_query_token_vix(const vix* handle, token* t);
// Frees the handle's spare tokens. Call it before the handle's tokenizer
// is released or replaced, when no search is running on the handle.
void free_query_tokens_vix(vix* handle);
int get_ctx_level_vix(const vix* handle);
void set_caller_value_vix(vix* handle, uint64_t value);

// One decoded posting of a term.
struct vix_posting {
  uint32_t vdoc;
  std::vector<uint32_t> positions;
};
// The postings of a term, read from the mapped P.toc (or, for a
// builder-backed handle, nothing). Returns 1, or 0 after raising code 0
// "corrupted index\n" when a posting does not fit its term's range.
int read_term_postings_vix(std::vector<vix_posting>& out, const vix* handle, uint32_t id);

#endif  // MVIX_VIX_VIX_H
