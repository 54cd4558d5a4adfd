// vix_docs: the document table of an index, and vix_fields, its field table.
//
// The document table maps each virtual document (one non-empty field of one
// document) to its document and field, each document to its first virtual
// document, identifier (url), info text, date, boolean term ids and the
// optional per-document values the configuration asks for (end dates, sort
// keys, term counts, x/y/z coordinates, int-field values). It is written
// into the .idx stream after the term arrays (doc/formats/vix_docs.md) and
// merged when indexes are joined. The field table names the text fields and
// int fields with their numbers.
//
// The stored forms carry no magic or version: the readers check every
// count, offset and length against the bytes left and the table's own
// invariants, and refuse damaged data with code 0 "Corrupted document
// table\n" / "Corrupted field table\n" and a null result.
//
// Thread safety: read-only once read; any number of readers.
#ifndef MVIX_VIX_VIX_DOCS_H
#define MVIX_VIX_VIX_DOCS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvix/vix/vix_words.h"

struct g_hash_string;
struct vix_alph;

struct vix_docs {
  uint32_t nb_vdocs;  // V
  uint32_t nb_docs;   // D
  uint32_t set_total;
  uint32_t garbage_break;
  uint32_t low_date, high_date;
  // The document of each vdoc (V entries), or empty in a table that
  // compact_vix_docs found with each document's one vdoc of its own number
  // (one_vdoc_each). Read it through doc_of_vdoc_vix_docs and
  // doc_of_vdocs_vix_docs.
  std::vector<uint32_t> doc_of_vdoc;
  // The field of each vdoc (V entries), or empty in a table that
  // compact_vix_docs found with every vdoc of one field (one_field). Read it
  // through field_of_vdoc_vix_docs and field_of_vdocs_vix_docs.
  std::vector<uint32_t> field_of_vdoc;
  // The first vdoc of each document (D entries), or empty in a table that
  // compact_vix_docs found with each document's one vdoc of its own number
  // (one_vdoc_each). Read it through first_vdoc_vix_docs and
  // first_vdocs_vix_docs.
  std::vector<uint32_t> first_vdoc;
  vix_u32s url_offsets;  // D, packed as read_vix_docs leaves them (vix_words.h)
  std::string urls;      // NUL-terminated identifiers
  // The start of each document's info text (D entries): narrow once
  // compact_vix_docs found the texts below 4 GiB, packed as read_vix_docs
  // leaves them (vix_words.h). Read them through info_offset_vix_docs and
  // info_offsets_vix_docs.
  vix_words info_offsets;
  std::string infos;            // NUL-terminated info texts
  std::vector<uint32_t> dates;  // D
  uint32_t has_end_dates;
  std::vector<uint32_t> end_dates;
  // The start of each document's boolean ids in bterms (D entries), or
  // empty in a table that compact_vix_docs found without any boolean id
  // (every start 0). Read them through get_bterms_vix_docs and
  // first_bterms_vix_docs.
  std::vector<uint32_t> first_bterm;
  std::vector<uint32_t> bterms;  // ascending per document
  uint32_t has_sort_keys;
  std::vector<uint32_t> sort_keys;
  uint32_t has_term_counts;
  std::vector<uint32_t> term_counts;
  uint32_t has_x, has_y, has_z;
  std::vector<float> x, y, z;
  std::vector<uint32_t> int_values;  // D x F
  uint32_t nb_int_fields;            // F
  // 1 when the vdocs of each document d are exactly first_vdoc[d] up to the
  // next document's first (checked when the table is read; 0 when unknown).
  uint32_t vdocs_in_order;
  // 1 when each document has exactly one vdoc, the vdoc of its own number
  // (vdoc v belongs to document v; checked when the table is read, 0 when
  // unknown). The search then needs no look-up in doc_of_vdoc or first_vdoc.
  uint32_t one_vdoc_each;
  // 1 when every vdoc is of the field sole_field (checked when the table is
  // read, 0 when unknown): a field filter then needs no read of
  // field_of_vdoc, a scattered one for each vdoc a search visits.
  uint32_t one_field;
  uint32_t sole_field;
};

vix_docs* new_vix_docs();
void free_vix_docs(vix_docs* table);
// Appends one document (its vdocs' fields, identifier, info, date, sorted
// boolean ids); the optional arrays get a 0 entry when their flag is set.
void add_doc_vix_docs(vix_docs* table, const std::vector<uint32_t>& vdoc_fields, const char* url,
                      const char* info, uint32_t date, std::vector<uint32_t> bterms);
// Returns 1, or 0 when a write failed.
int write_vix_docs(const vix_docs* table, FILE* file);
// Null after raising code 0 "Corrupted document table\n".
vix_docs* read_vix_docs(FILE* file);

// 1 when the table's arrays agree with its counts and with each other (the
// checks of read_vix_docs), else 0.
int verify_vix_docs(const vix_docs* table);
// 1 when every vdoc belongs to the document whose run of vdocs, from its
// first_vdoc to the next document's, holds it (so the vdocs after a vdoc of
// document d that doc_of_vdoc gives to another document begin at
// first_vdoc[d + 1]), else 0.
uint32_t vdocs_in_order_vix_docs(const vix_docs* table);
// 1 when there are as many vdocs as documents and vdoc v is the one vdoc of
// document v (doc_of_vdoc[v] == v and first_vdoc[v] == v), else 0.
uint32_t one_vdoc_each_vix_docs(const vix_docs* table);
// 1 when the table has vdocs and every one is of the field of the first
// (*field set to it), else 0.
uint32_t one_field_vix_docs(const vix_docs* table, uint32_t* field);
// The field of a vdoc below nb_vdocs (without a read of field_of_vdoc when
// every vdoc is of one field).
inline uint32_t field_of_vdoc_vix_docs(const vix_docs* t, uint32_t vdoc) {
  return t->one_field != 0 ? t->sole_field : t->field_of_vdoc[vdoc];
}
// The document of a vdoc below nb_vdocs (without a read of doc_of_vdoc when
// each document has its one vdoc).
inline uint32_t doc_of_vdoc_vix_docs(const vix_docs* t, uint32_t vdoc) {
  return t->one_vdoc_each != 0 ? vdoc : t->doc_of_vdoc[vdoc];
}
// The first vdoc of a document below nb_docs (without a read of first_vdoc
// when each document has its one vdoc).
inline uint32_t first_vdoc_vix_docs(const vix_docs* t, uint32_t doc) {
  return t->one_vdoc_each != 0 ? doc : t->first_vdoc[doc];
}
// The vdoc after a document's last one (doc below nb_docs).
inline uint32_t end_vdoc_vix_docs(const vix_docs* t, uint32_t doc) {
  return doc + 1 < t->nb_docs ? first_vdoc_vix_docs(t, doc + 1) : t->nb_vdocs;
}
// The start of a document's info text (doc below nb_docs).
inline uint64_t info_offset_vix_docs(const vix_docs* t, uint32_t doc) {
  return t->info_offsets[doc];
}
// Every vdoc's document, field, and every document's first vdoc, as the
// writers store them.
std::vector<uint32_t> doc_of_vdocs_vix_docs(const vix_docs* table);
std::vector<uint32_t> field_of_vdocs_vix_docs(const vix_docs* table);
std::vector<uint32_t> first_vdocs_vix_docs(const vix_docs* table);
// Every document's info start, as the writers store them.
std::vector<uint64_t> info_offsets_vix_docs(const vix_docs* table);
// Every document's boolean start, as the writers store them.
std::vector<uint32_t> first_bterms_vix_docs(const vix_docs* table);
// Makes a table read from file smaller in memory: its info starts in 32 bits
// when the info texts are smaller than 4 GiB (else left as they are), no
// boolean starts when no document has a boolean id, no document of each
// vdoc nor first vdoc of each document when each document has its one vdoc
// (one_vdoc_each), and no field of each vdoc when all are of one field
// (one_field).
void compact_vix_docs(vix_docs* table);
// Identifier and info text of a document ("" out of range).
const char* get_url_vix_docs(const vix_docs* table, uint32_t doc);
const char* get_info_vix_docs(const vix_docs* table, uint32_t doc);
// The value of the document's first info line that begins with key (one
// "=" after the key skipped). out is empty when there is none.
void get_info_value_vix_docs(std::string& out, const vix_docs* table, uint32_t doc,
                             const char* key);
// The document's boolean term ids: *ids points into the table.
uint32_t get_bterms_vix_docs(const uint32_t** ids, const vix_docs* table, uint32_t doc);
// The document's boolean terms as text, each decoded by parse_bterm_vix
// and followed by "; ". Returns 1, or 0 (out empty) after raising code 0
// "the index corrupt\n" when an id has no text in the dictionary.
int get_bterms_text_vix_docs(std::string& out, const vix_alph* dict, const vix_docs* table,
                             uint32_t doc);
// The n boolean term ids as text, each decoded by parse_bterm_vix and
// followed by "; ". Returns 1, or 0 (out empty) after raising code 0 "the
// index corrupt\n" when an id has no text in the dictionary.
int bterms_text_vix(std::string& out, const vix_alph* dict, const uint32_t* ids, uint32_t n);
// qsort comparator of boolean term ids (ascending).
int compare_bterms_vix_docs(const void* a, const void* b);
// The first table's documents followed by the second's. Null after raising
// code 0: "can't merge two index with different configruation\n" (end-date
// flags differ), "int fields does not match\n".
vix_docs* merge_vix_docs(const vix_docs* first, const vix_docs* second);
// As merge_vix_docs, with every boolean id of the second table replaced by
// map[id] and each of its documents' ids sorted again. Null after raising
// code 0 "Boolean term corrupt\n" when an id is outside the map or two ids
// of one document become equal.
vix_docs* merge_remap_vix_docs(const vix_docs* first, const vix_docs* second, const uint32_t* map,
                               uint32_t map_size);
// 1 when every identifier of second is one of first's.
int same_docs_vix_docs(const vix_docs* first, const vix_docs* second);

struct vix_fields {
  int32_t refcount;
  uint32_t nb_text;
  g_hash_string* text_names;
  uint32_t nb_int;
  g_hash_string* int_names;
};

vix_fields* new_vix_fields();
// Adds a text or int field under the next number of its kind.
void add_text_field_vix(vix_fields* fields, const char* name);
void add_int_field_vix(vix_fields* fields, const char* name);
// Freezes the name tables and writes them. Returns 1, or 0 on failure.
int write_vix_fields(FILE* file, vix_fields* fields);
// Null after raising code 0 "Corrupted field table\n".
vix_fields* read_vix_fields(FILE* file);
void free_vix_fields(vix_fields* fields, int32_t owner);
// The field's number, or 100000000.
uint32_t text_field_id_vix(const char* name, const vix_fields* fields);
uint32_t int_field_id_vix(const char* name, const vix_fields* fields);

#endif  // MVIX_VIX_VIX_DOCS_H
