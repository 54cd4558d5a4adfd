// The records of a TERMSIFT run and the routines that fill and read them.
//
// TERMSIFT counts terms across a collection in host B-trees ("hqbplus"):
// the term tree (term key -> term_entry, one per distinct term), the
// document tree (term key -> doc_term_entry and position_entry values, one
// document at a time) and the parent tree (term key -> parent_link: lemma,
// synonym parent or the parent of an earlier term table). After the last
// document the links become the ancestor map and the children map, and the
// term table is written from the term tree in key order.
//
// Term key: the lowercased term text; when the role is part of the term's
// identity, a blank, the role and a NUL follow (key length text + 1 + role).
//
// Every host failure is returned as the host's code; allocation failures
// return 0x80000803.
//
// Thread-safety: one step at a time per loaded module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine_option_record.h"
#include "qel_abi.h"
#include "textfront.h"

struct termsift_counts;

constexpr uint32_t kRcNoMemory = 0x80000803u;
constexpr uint32_t kRcFailed = 0x80000000u;

// ---------------------------------------------------------------- term records
// The texts of a term record by index: 0 role, 1 term, 2 parent, then their
// UTF-8 originals once the texts are converted to the session encoding.
enum term_pair : int {
  kPairRole = 0,
  kPairTerm = 1,
  kPairParent = 2,
};
struct pair_ref {
  char*& text;
  int32_t& length;
};
inline pair_ref term_pair(term_record* t, int k) {
  switch (k) {
    case 0:
      return {t->role, t->role_length};
    case 1:
      return {t->term, t->term_length};
    case 2:
      return {t->parent, t->parent_length};
    case 3:
      return {t->role2, t->role2_length};
    case 4:
      return {t->term2, t->term2_length};
    default:
      return {t->parent2, t->parent2_length};
  }
}
inline pair_ref term_pair(const term_record* t, int k) {
  return term_pair(const_cast<term_record*>(t), k);
}

// ---------------------------------------------------------------- records
// Value of the term tree (44 bytes).
struct term_entry {
  int32_t text_length;         // 0
  int32_t role_length;         // 4: -1 when the role is not part of the key
  char attribute[8];           // 8: token type label, blank-padded
  int32_t frequency;           // 16
  int32_t children_frequency;  // 20
  int32_t documents;           // 24
  int32_t parent_documents;    // 28: numdocs of the parent row of an earlier table
  int32_t last_document;       // 32
  int32_t term_number;         // 36
  int32_t flags;               // 40: 1 parent, 2 new in this run (NEWKEY=)
};
static_assert(sizeof(term_entry) == 44);
static_assert(offsetof(term_entry, frequency) == 16);
static_assert(offsetof(term_entry, term_number) == 36);
constexpr int32_t kEntryParent = 1;
constexpr int32_t kEntryNew = 2;

// First value of a key in the document tree (180 bytes).
struct doc_term_entry {
  int32_t term_number;    // 0
  int32_t document;       // 4
  int32_t paragraph;      // 8
  int32_t sentence;       // 12
  int32_t count;          // 16
  int32_t offset;         // 20
  int32_t length;         // 24
  char term[48];          // 28
  int32_t parent_length;  // 76
  char parent[48];        // 80
  int32_t role_length;    // 128
  char role[48];          // 132
};
static_assert(sizeof(doc_term_entry) == 180);
static_assert(offsetof(doc_term_entry, parent_length) == 76);
static_assert(offsetof(doc_term_entry, role_length) == 128);

// Further values of a key when positions are wanted (4, 8 or 12 bytes used).
struct position_entry {
  int32_t offset;
  int32_t sentence_or_paragraph;
  int32_t paragraph;
};

// Value of the parent tree and of the ancestor map: the header, then the
// parent text, a blank and the role, NUL-terminated (a NUL right after the
// text when there is no role). Value length (text + role + 29) & ~15.
struct parent_link {
  int32_t kind;         // 0: 1 from the SYN= data set, 0 otherwise
  int32_t text_length;  // 4
  int32_t role_length;  // 8: 0 or -1 when there is none
  char text[4];         // 12: the text runs on past the header
};
static_assert(offsetof(parent_link, text) == 12);
constexpr uint32_t parent_link_size(int32_t text_length, int32_t role_length) {
  return static_cast<uint32_t>(text_length + (role_length > 0 ? role_length : 0) + 29) & ~15u;
}

struct termsift_counters {
  int32_t role_width;
  int32_t term_width;
  char* key;
  int32_t key_size;
  int32_t key_text_length;
  char* probe;
  int32_t probe_size;
  int32_t link_size;
  int32_t current_document;
  int32_t last_term_number;
  termsift_counts* counts;  // the run's counts in memory; null outside the document loop
};

struct termsift_data_sets {
  qel::ds_handle* data;
  qel::ds_handle* inkey;
  qel::ds_handle* out;
  qel::ds_handle* outoffset;
  qel::ds_handle* key;
  qel::ds_handle* newkey;
  int32_t document_var;
  int32_t docnum_var;  // 0 when there is none
  // The handles of the lists, by which the list reader tells them apart.
  qel::ds_handle* stop;
  qel::ds_handle* start;
  qel::ds_handle* ignore;
};

struct termsift_list_trees {
  qel::btree_object* ignore;
  qel::btree_object* retain;
  qel::btree_object* stop;
  qel::btree_object* start;
  qel::btree_object* parents;
};

// Role and term widths that the synonym reader raises.
struct termsift_widths {
  int32_t role_width;
  int32_t term_width;
};

// ---------------------------------------------------------------- the run's hqbplus
// The "hqbplus" extension of the step; set by termsift_main before the
// lists are read.
extern qel::slot_object* g_hqbplus;

// ---------------------------------------------------------------- tree helpers
qel::btree_object* tree_create(qel::slot_object* ext, uint32_t kind, uint32_t key_length,
                               uint32_t multi, uint32_t parameter);
uint32_t tree_insert(qel::btree_object* t, qel::btree_request* r);
uint32_t tree_update(qel::btree_object* t, qel::btree_request* r);
uint32_t tree_find(qel::btree_object* t, qel::btree_request* r);
uint32_t tree_empty(qel::btree_object* t);
// Closes the tree when present and clears the word. Returns 0 or the code.
uint32_t tree_close(qel::btree_object** t);
void* tree_cursor(qel::btree_object* t);
uint32_t cursor_next(void* c, qel::btree_request* r);
uint32_t cursor_seek(void* c, qel::btree_request* r);
void cursor_close(void* c);
// A request for key/length (value and options cleared), or with a value to
// insert and the request options.
qel::btree_request tree_request(const void* key, uint32_t key_length);
qel::btree_request tree_request(const void* key, uint32_t key_length, const void* value,
                                uint32_t value_length, uint32_t options);

// ---------------------------------------------------------------- roles and types
// The 18 part-of-speech names and the 19 entity type names, in order.
extern const char* const kPosNames[18];
extern const char* const kEntityNames[19];
// 1 when the text is non-empty and not a part-of-speech name, else 0.
int termsift_role_not_pos(const char* text, int32_t length);
// Normalises a role field in place (missing number -> blanks; cut after the
// last letter; a part-of-speech name in any case -> "Noun", "VerbAdj" ...).
void termsift_role_canonical(char* field, int32_t length);

// ---------------------------------------------------------------- term lists and SYN=
uint32_t termsift_term_list_read(qel::ds_handle* ds, qel::btree_object** out, qel::slot_object* ext,
                                 int zero, engine_option_record* rec,
                                 const termsift_data_sets* lists);
uint32_t termsift_read_file_text(const char* path, int32_t path_length, char** buffer,
                                 int32_t* length, int32_t* size);
uint32_t termsift_synonyms_read(qel::ds_handle* ds, qel::btree_object** out, qel::slot_object* ext,
                                int zero, engine_option_record* rec, termsift_widths* widths);

// ---------------------------------------------------------------- term store
// True when the parser's token types stand as they are (a Japanese parse
// under the session's setting); else a type the parser left open comes from
// the term's text.
bool termsift_parser_types_stand(const engine_option_record* rec);
// The type of t as the session's text decides it (parser_types: the answer
// of termsift_parser_types_stand).
int32_t termsift_term_type(term_record* t, bool parser_types);
uint32_t termsift_terms_to_session(engine_option_record* rec, term_record* list);
// The key of the term is in the counters' key buffer (text_length bytes of
// lowercased text; the role, when role_length >= 1, after a blank).
uint32_t termsift_key_term(term_record* t, termsift_counters* c, char** link, int32_t text_length,
                           int32_t role_length, qel::btree_object* parents,
                           engine_option_record* rec);
// Counts the list's terms in `counts`; the document's rows go to `counts`,
// or, when positions are wanted, to the document tree.
uint32_t termsift_count_terms(term_record* list, termsift_counters* c,
                              const termsift_list_trees* lists, engine_option_record* rec,
                              qel::btree_object* doc_tree, termsift_counts* counts,
                              const termsift_data_sets* ds);
// True when positions are wanted (ADDOFFSET, ADDSENTENCE, ADDPARAGRAPH or
// an OUTOFFSET= data set).
bool termsift_positions(const engine_option_record* rec, const termsift_data_sets* ds);

// ---------------------------------------------------------------- parents
uint32_t termsift_apply_parent_list(qel::slot_object* ext, qel::btree_object* term_tree,
                                    qel::btree_object* parents, int32_t first_free,
                                    qel::btree_object** ancestors, qel::btree_object** children);
uint32_t termsift_inkey_read(qel::btree_object* parents, qel::btree_object* term_tree,
                             termsift_data_sets* ds, termsift_counters* c,
                             engine_option_record* rec);

// ---------------------------------------------------------------- tables
uint32_t termsift_out_table_define(qel::ds_handle* ds, engine_option_record* rec,
                                   const termsift_data_sets* sets);
// The rows of the document tree (positions wanted); the term number of each
// row is added to `numbers` when it is not null.
uint32_t termsift_write_rows(qel::btree_object* doc_tree, qel::ds_handle* ds,
                             engine_option_record* rec, const termsift_data_sets* sets,
                             std::vector<int32_t>* numbers);
// The document's rows in `counts` (no positions), in key order; their term
// numbers are recorded in `counts` for the documents of parents.
uint32_t termsift_write_counted_rows(termsift_counts* counts, qel::ds_handle* ds,
                                     engine_option_record* rec, const termsift_data_sets* sets);
// The term table; the "+" rows count the distinct documents of a parent and
// its children from the OUT= rows recorded in `counts`. With `from_counts`
// the terms are read from the table in `counts` in key order instead of from
// the term tree (a run without parents, whose term tree stays empty).
uint32_t termsift_term_table_write(qel::slot_object* ext, termsift_data_sets* sets,
                                   qel::btree_object* term_tree, qel::btree_object* ancestors,
                                   qel::btree_object* children, int32_t term_width,
                                   int32_t role_width, qel::btree_object* start,
                                   qel::btree_object* stop, engine_option_record* rec,
                                   const termsift_counts* counts, bool from_counts = false);

// ---------------------------------------------------------------- filter and documents
uint32_t termsift_filter_terms(term_record* list, termsift_counters* c, char** link,
                               const termsift_list_trees* lists, engine_option_record* rec);
uint32_t termsift_key_entities(term_record* entities, term_record* noun_groups,
                               termsift_counters* c, char** link, const termsift_list_trees* lists,
                               engine_option_record* rec);
uint32_t termsift_drop_duplicate_terms(term_record** entities, term_record** noun_groups,
                                       term_record** terms, parser_table* table,
                                       qel::btree_object* dedup);
// Reads the file a document names. The file warning budget is reset at
// document number 0.
uint32_t doc_read_fileref(termsift_counters* c, const char* path, int32_t path_length,
                          char** buffer, int32_t* length, int32_t* capacity);
// The largest document file read (bytes); a longer file is cut with a warning.
constexpr int64_t kMaxDocumentFile = int64_t{1} << 30;
