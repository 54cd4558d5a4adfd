// The term index: an inverted index of its own under one path prefix.
//
// An mv_index maps every term of a collection (an id of its term alphabet)
// to its postings (document, count and, with three values, the index of the
// posting's first occurrence), and keeps a document table (idocs) with a
// stored text and per-document numbers for each document. Its files are the
// prefix followed by a suffix: ".idx" (the record, with the document table),
// ".alph" (the term alphabet), ".td" (coded postings), ".sidx" (a mapped
// image of the record); doc/formats/term_index.md describes them.
//
// Records here are plain heap records with the engine's reference count and
// owner. The per-term and per-document arrays are owned by their record in a
// loaded or cataloged index, and are read-only views into the mapping in a
// mapped one (mv_array.h: reads are alike, a change copies a view first).
//
// Thread safety: a loaded index is read-only and may be shared; postings
// reads through a shared ".td" stream take the postings lock
// (mv_postings.h). Building, saving and the document-table changes are
// single-threaded.
#ifndef MVIDX_MV_INDEX_H
#define MVIDX_MV_INDEX_H
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvidx/mv_patch.h"
#include "mvstd/mem.h"
#include "mvstd/mv_array.h"

struct alph_o;
struct tokenizer_o;
struct g_hash_long;
struct int_coder;
struct d_string;
struct d_int;

// Object types and markers of the stored forms.
inline constexpr uint32_t MV_INDEX_TYPE = 298338;
inline constexpr uint32_t INDEX_TYPE_TYPE = 887234;
inline constexpr uint32_t IDOCS_TYPE = 39928373;
inline constexpr uint32_t MV_ALPHABET_MARK = 8533;
inline constexpr uint32_t MV_PRESENT = 923434;
inline constexpr uint32_t MV_ABSENT = 100000000;
// v1: record with an inline alphabet and a general tokenizer; v2: optional
// alphabet and tokenizer, ".td" path dropped; v3: ".td" path kept, ".tcx"
// lists and group counts added.
inline constexpr uint32_t MV_INDEX_VERSION = 3;
// v1: tokenizer class, v2: with_text and type_word after six values.
inline constexpr uint32_t INDEX_TYPE_VERSION = 2;
// v1: strings, norms, tokens; v2: ids, bit fields, types, term lists,
// deletions; v3: string positions, groups, dates, names; v4: extra values.
// Coded document strings are marked by the word 2 in place of the strings'
// presence word and follow the strings' used count (code, then bits).
inline constexpr uint32_t IDOCS_VERSION = 4;
inline constexpr uint32_t IDOCS_CODED_STRINGS = 2;

// ---- document table ----

struct idocs {
  int32_t refcount = 1;
  int32_t owner = 0;
  uint32_t doc_strings_compressed = 0;
  uint32_t nb_docs = 0;
  uint32_t has_string_pos = 1;        // doc_string_pos present
  mv_array<uint32_t> doc_string_pos;  // nb_docs + 1 (byte or bit offsets)
  uint32_t has_strings = 1;           // doc_strings present
  uint32_t doc_strings_used = 0;
  mv_array<char> doc_strings;            // texts, each ended by a byte 0
  std::vector<uint8_t> doc_string_bits;  // coded texts (when compressed)
  uint32_t doc_string_nbits = 0;
  struct HF_ASCII* doc_string_coder = nullptr;
  uint32_t has_norms = 0;
  std::vector<float> norms;
  mv_array<uint32_t> doc_tokens;
  uint32_t has_dates = 0;
  mv_array<uint32_t> doc_dates;
  uint32_t has_extern_ids = 0;
  mv_array<uint32_t> extern_long_id;
  g_hash_long* id_table = nullptr;
  uint32_t has_string_ids = 0;
  std::vector<uint32_t> string_id_pos;
  std::string string_ids;              // string_ids_used == size()
  std::vector<uint32_t> field_widths;  // nb_bit_fields == size()
  uint32_t bit_field_word = 0;
  uint32_t row_bytes = 0;
  std::string bit_rows;  // bit_rows_size == size()
  mv_array<char> doc_types;
  uint32_t has_names = 1;
  mv_array<uint32_t> name_offsets;                      // nb_name_slots == size()
  mv_array<char> name_texts = mv_array<char>(1, '\0');  // names_used == size()
  mv_array<char> term_flags;                            // nb_term_flags == size()
  mv_array<uint32_t> list_starts;
  mv_array<uint32_t> doc_terms;  // doc_terms_length == size()
  mv_array<char> deleted;        // nb_deleted_flags == size()
  mv_array<uint32_t> doc_groups;
  mv_array<uint32_t> bol_doc;
  uint32_t has_extra_values = 0;
  mv_array<uint32_t> extra_values;
  std::map<std::string, uint32_t> aliases;  // alias name -> document; not stored
};

// An empty table. Caller owns one reference; release with free_idocs.
idocs* new_idocs(uint32_t capacity);
// Nothing when owner differs; drops a reference when the count is 2 or
// more; otherwise frees the table.
void free_idocs(idocs* table, int32_t owner);
// Writes the stored form (current version). Returns 1, or 0 on a write
// error. Freezes id_table.
int write_idocs(FILE* stream, idocs* table);
// Reads versions 1 to 4. Null without a message for another object type or
// version; null after raising code 0 "Invalid document table\n" when the data
// is truncated or inconsistent (a count beyond the data, an offset beyond
// the strings). Caller owns one reference.
idocs* read_idocs(FILE* stream);
// Appends document nb_docs with its info text (may be null: an empty text)
// and date (MV_NONE: none) and returns its number.
uint32_t add_document_idocs(idocs* table, const char* info, uint32_t date);
// Codes the document strings with a byte code built over them (decodable
// only afterwards; get_doc_string decodes). Returns 1, or 0 when out of
// memory.
int compress_doc_strings_idocs(idocs* table);
// 1 when the table is structurally sound (counts agree, offsets ascend and
// lie inside the strings, term lists inside doc_terms).
int verify_idocs(const idocs* table);
// Line i of the file (counting every line from 0) gives document i the
// comma-separated names after its first "="; each name goes to the alias
// table with the line number (a later one replaces an earlier). A file that
// does not open adds nothing.
void load_aliases(const char* path, mv_index* index);
// Name i of the list becomes an alias of document i.
void set_aliases(mv_index* index, const std::vector<std::string>& names);
// 1 when a and b hold the same documents (strings decoded), numbers and lists.
int equal_idocs(const idocs* a, const idocs* b);

// ---- index type ----

struct index_type {
  int32_t refcount = 1;
  int32_t owner = 0;
  uint32_t with_text = 0;
  uint32_t type_word = 0;
  uint32_t type_values[6] = {0, 0, 0, 0, 0, 0};
};
index_type* new_index_type();
void free_index_type(index_type* t, int32_t owner);
// Writes version 2. 1, or 0 on a write error.
int write_index_type(FILE* stream, const index_type* t);
// Reads version 1 or 2. Null after raising code 0 "Incorrect object type
// (%u)\n", "Unknown version (%u)\n" or "Invalid index record\n" (truncated).
index_type* read_index_type(FILE* stream);

// ---- index ----

struct clmatcher;

struct mv_index {
  int32_t refcount = 1;
  int32_t owner = 0;
  // mapped index (mv_index_image.h): the view, its length, and the pool of
  // the wrappers over it
  void* image_view = nullptr;
  uint64_t image_length = 0;
  struct plmr* image_pool = nullptr;
  index_type* type = nullptr;  // `index_type`
  uint32_t header_word = 0;
  tokenizer_o* index_tokenizer = nullptr;
  idocs* docs = nullptr;  // `idocs`
  uint32_t nb_words = 0;
  uint32_t stored_count = 0;
  uint32_t max_term = 0;
  alph_o* alphabet = nullptr;
  mv_array<uint32_t> ft;
  uint32_t has_group_counts = 0;
  mv_array<uint32_t> group_counts;
  std::vector<uint32_t> spare_ints_b;  // per-term occurrence totals of a cataloged index
  mv_array<uint32_t> tdpos;
  mv_array<uint32_t> lastdoc;
  uint32_t td_values = 2;
  uint32_t td_in_file = 0;
  uint32_t td_memory_count = 0;
  std::vector<uint32_t> td_memory;
  FILE* td_file = nullptr;
  const uint8_t* td_map = nullptr;
  uint64_t td_map_size = 0;
  std::string td_name;
  uint32_t td_blocked = 0;  // postings in the blocked layout, in td_blocked_file
  FILE* td_blocked_file = nullptr;
  uint32_t tdp_present = 0;  // ".idxp" was read
  FILE* tdp_file = nullptr;  // ".tdp": addition postings, plain words
  uint32_t tdp_max_term = 0;
  std::vector<uint32_t> tdp_ft;
  std::vector<uint32_t> tdp_pos;  // in 32-bit words of ".tdp"
  uint32_t tocc_in_file = 0;
  uint32_t nb_occurrences = 0;
  std::vector<uint32_t> occurrences;
  std::string tocc_name;
  uint32_t has_aux = 0;
  mv_index* aux = nullptr;
  uint32_t tc_present = 0;
  std::vector<uint32_t> tc_pos;
  std::vector<uint32_t> tc_count;
  uint32_t tc_compressed = 0;
  int_coder* tc_coder = nullptr;
  uint32_t tcx_present = 0;
  std::vector<uint32_t> tcx_pos;
  std::vector<uint32_t> tcx_count;
  // Side files that other tools write beside the index; the loaders open or
  // read them when present (mv_index_io.h).
  FILE* tocc_file = nullptr;              // ".tocc", when td_values is 3 or more
  std::vector<uint32_t> conc_pos;         // ".concpos": per document its offset in ".conc"
  std::string conc_name;                  // prefix".conc"
  FILE* conc_file = nullptr;              // ".conc": document texts
  std::string index_name;                 // the prefix, when the index keeps token text
  std::vector<uint32_t> text_positions;   // ".txtpos": nb_docs entries
  std::vector<uint32_t> token_positions;  // ".tknpos": nb_words entries
  FILE* tokens_file = nullptr;            // ".tokens": token text
  FILE* tc_file = nullptr;                // ".tc", when tc_present
  FILE* tcx_file = nullptr;               // ".tcx", when tcx_present
  clmatcher* set1 = nullptr;              // term classes of "morv.set1" beside the index
  clmatcher* set2 = nullptr;              // and of "morv.set2"
  mv_index* cat_index = nullptr;
  term_patch_own patch;  // ".patch": terms and types added to documents
  fas_table_own fas;     // ".fas": values per document for the search filter
  mip_patch_own mip;     // ".mip" with its deletion mask (load_mip_mv_index)
};

// A zeroed index (no type, no document table, no arrays). Caller owns one
// reference.
mv_index* new_mv_index();
// Nothing when owner differs; drops a reference when the count is 2 or more;
// otherwise releases every member (closing streams, unmapping the postings
// map), the auxiliary and category indexes, and the record.
void free_mv_index(mv_index* index, int32_t owner);
void add_ref_mv_index(mv_index* index, int32_t owner);
// free_mv_index with owner 0.
void release_mv_index(mv_index* index);
using mv_index_own = std::unique_ptr<mv_index, free_fn<release_mv_index>>;

// Appends the document's term list (from its list start up to MV_NONE or
// the end of doc_terms; none for a document beyond the list starts) to out.
// Returns the number of terms appended.
uint32_t copy_doc_terms(std::vector<uint32_t>* out, uint32_t document, const idocs* table);
// Accessors of an index and its auxiliary index; none takes or drops a
// reference. nb_docs_*: the document count of the table (0 without one).
// deleted_flags_*, extern_ids_mv_index, doc_types_mv_index: the table's
// deletion flags, external ids and document types (null without a table).
uint32_t nb_docs_mv_index(const mv_index* index);
uint32_t nb_docs_aux_mv_index(const mv_index* index);
const mv_array<char>* deleted_flags_mv_index(const mv_index* index);
const mv_array<char>* deleted_flags_aux_mv_index(const mv_index* index);
// Replaces the table's deletion flags by the length bytes at flags (nothing
// without a table).
void set_deleted_flags_mv_index(mv_index* index, const char* flags, uint32_t length);
const mv_array<uint32_t>* extern_ids_mv_index(const mv_index* index);
const mv_array<char>* doc_types_mv_index(const mv_index* index);
uint32_t has_aux_mv_index(const mv_index* index);
mv_index* get_aux_mv_index(const mv_index* index);
// Unhooks the auxiliary index (has_aux 0, aux null) without releasing it:
// the index's reference passes to the caller, who takes it with
// get_aux_mv_index first.
void detach_aux_mv_index(mv_index* index);
// ft[term] plus the auxiliary index's ft[term] when one is attached.
uint32_t ft_mv_index(uint32_t term, const mv_index* index);
// extern_long_id[document], or MV_NONE when absent or out of range.
uint32_t extern_long_id_mv_index(const mv_index* index, uint32_t document);
// The document number of an external id in the table that knows it (the
// index's, else its auxiliary index's, numbered there), or MV_NONE.
uint32_t find_extern_doc(uint32_t id, const mv_index* index);
// The same with the auxiliary index's numbers raised by the index's count.
uint32_t find_extern_doc_global(uint32_t id, const mv_index* index);
// 1 when the index's patch names the term or the document table flags it
// boolean.
int is_bool_term(uint32_t term, const mv_index* index);
// The document's type: for a document at or above the index's count the
// auxiliary index's type (MV_NONE without one); else the patch's type when
// it sets one, else doc_types (0 beyond the table).
uint32_t get_doc_type(uint32_t document, const mv_index* index);
// The table's own type of the document (0 beyond its types).
uint32_t get_doc_type_idocs(uint32_t document, const idocs* table);
// The external-id table of the index's document table, of its auxiliary
// index's (null without one).
g_hash_long* get_id_table(const mv_index* index);
g_hash_long* get_aux_id_table(const mv_index* index);
// The document's stored text into out (empty when it has none).
void get_doc_string(std::string* out, const mv_index* index, uint32_t document);
// The document's string identifier into out: below the index's count its
// table's (string_ids at string_id_pos), else the auxiliary index's of
// document - count. 1, or 0 with out empty when there is none.
int get_string_id(std::string* out, const mv_index* index, uint32_t document);
// Deletion flags of the document table ("deleted", one byte a document,
// nb_deleted_flags == its size; a document past the flags is not deleted).
// is_deleted: the main table's flag. is_deleted_in: with other given and an
// auxiliary index attached, the flag of other's table; else the index's
// flag of document + other's count (document alone without other).
// mark_deleted: a document at or above the count of an index with an
// auxiliary index is flagged in the auxiliary table (document - count),
// else in the main table; the flags grow to cover it. nb_deleted_flags_of:
// the auxiliary table's count when one is attached, else the main one's.
int is_deleted(uint32_t document, const mv_index* index);
int is_deleted_in(uint32_t document, const mv_index* index, const mv_index* other);
void mark_deleted(uint32_t document, mv_index* index);
uint32_t nb_deleted_flags_of(const mv_index* index);
// Stores the tokenizer (one reference taken), releasing the previous one.
void set_tokenizer_mv_index(mv_index* index, tokenizer_o* tokenizer);
// Stores the alphabet (no reference taken or dropped).
void set_alphabet_mv_index(mv_index* index, alph_o* alphabet);
alph_o* get_alphabet_mv_index(const mv_index* index);
void release_alphabet_mv_index(mv_index* index);
// Attaches an auxiliary index (one reference taken), releasing the previous.
void set_aux_mv_index(mv_index* index, mv_index* aux);

#endif  // MVIDX_MV_INDEX_H
