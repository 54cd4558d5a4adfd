// Changing a built term index in place: term patches (terms and types
// added to documents), the bit fields and their ".modif" file, document
// patches built from lists of URLs (deletions, boolean field values added
// or removed) with their union, mirror and application, field updates of
// the postings and of the per-document term lists, and document-term
// files.
//
// Errors are raised with code 0 and the operation returns 0, leaving the
// index as it was: "unknow doc id in the patch\n", "wrong type in applying
// patch to index doc=%d\n", "mip corrupt\n", "can't union two patch
// without the same document sets\n", "no such a field %s\n".
//
// A collection document n is the index documents n x k .. n x k + k - 1 (k
// the configuration's std fields); the URL of a collection document is on
// its first index document, and deleting a URL deletes those k documents.
//
// Thread safety: offline operations on an index no search is using.
#ifndef MVIDX_MV_MAINTENANCE_H
#define MVIDX_MV_MAINTENANCE_H
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct mv_index;
struct term_patch;
struct mip_patch;
struct collection_context;

// ---- URLs of documents ----

// h = (h x 128 + byte) mod m over the bytes, from 0.
uint32_t url_hash(const char* text, uint32_t m);
// The documents whose stored string begins with "url=", filed by the hash
// of their URL (the text up to the line end) modulo 2 x nb_docs; empty for
// an index without documents.
struct url_table {
  uint32_t modulus = 0;
  std::vector<std::vector<uint32_t>> buckets;
  std::vector<std::string> urls;  // per document ("" without one)
};
void build_url_table(url_table* table, const mv_index* index);
// The first document of the URL's bucket whose URL equals it, or MV_NONE.
uint32_t find_url(const url_table& table, const std::string& url);

// ---- term patches ----

// Lines "external id,term id". Returns 1, or 0 after raising.
int add_terms_term_patch(term_patch* patch, FILE* stream, const mv_index* index);
// Lines "external id,type".
int add_types_term_patch(term_patch* patch, FILE* stream, const mv_index* index);
// Writes the ".patch" form that read_term_patch reads. Returns 1, or 0 on
// a write error.
int write_term_patch(FILE* stream, term_patch* patch);
// Grows the term directory to the patch's terms, sets the types, flags the
// terms boolean and puts every patched document's terms into its list
// (sorted, without repeats). Returns 1, or 0 after raising (a type above
// 255; nothing is changed then).
int apply_term_patch(mv_index* index, const term_patch* patch);
// Sorts values[from, to) and removes repeats; returns the new end.
uint32_t sort_unique_ints(std::vector<uint32_t>* values, uint32_t from, uint32_t to);

// ---- bit fields ----

// Sets (value != 0) or clears bit `bit` of column `column` of the document
// numbered by the decimal text. 1, or 0 for a document out of range.
int set_bit_field(mv_index* index, const char* doc_text, uint32_t column, uint32_t bit,
                  uint32_t value);
// The same by external id, falling back on the auxiliary index.
int set_bit_field_by_id(mv_index* index, uint32_t id, uint32_t column, uint32_t bit,
                        uint32_t value);
// Lines "id<TAB>column<TAB>bit<TAB>value" (lines not starting with a digit
// are skipped).
void read_modif(mv_index* index, FILE* stream);
// read_modif of the file when it opens.
void load_modif(mv_index* index, const char* path);

// ---- document patches ----

int write_mip_patch(FILE* stream, mip_patch* mip);
// Each stream may be null: URLs to delete; "url <== field:value" lines to
// remove, then to add. Returns 1, or 0 after raising.
int build_mip_patch(mip_patch* mip, FILE* delete_stream, FILE* add_stream, FILE* remove_stream,
                    mv_index* index, const collection_context* cc);
// a then b: b's changes win; null after raising for different document sets.
mip_patch* union_mip_patch(const mip_patch* a, const mip_patch* b);
mip_patch* mirror_mip_patch(const mip_patch* mip);
// Marks the deletions and puts the changed documents' lists in place (the
// changes taken in document order).
void apply_mip_patch(mv_index* index, void* unused, const mip_patch* mip);

// ---- field updates ----

// "url <== field:value" lines give each selected document (+ the field's
// position among the std fields) the "stbt-" term of field and value; the
// postings of every named term become exactly its listed documents (a
// document listed twice counts 2) and the whole postings file is written
// to out_prefix".td" (through a temporary file), which the index then
// reads. Returns 1, or 0 after raising.
int update_field_postings(mv_index* index, const char* out_prefix, const collection_context* cc,
                          const char* path);
// "url <== field:value" lines: every named "xybt-" term leaves every list;
// the selected documents get their terms.
int update_bool_terms(mv_index* index, const char* path);
// "url <== field:value" lines of add_path give the selected documents their
// "xybt-" terms; the (document, term) pairs of remove_path's lines (terms
// looked up only) leave those documents' lists. A file that does not open
// is empty.
int update_bool_terms_delta(mv_index* index, const char* add_path, const char* remove_path);
// "field:value" lines: the named "xybt-" terms leave every list.
int drop_bool_terms(mv_index* index, const char* path);
// "field:value" lines: the postings of the named "stbt-" terms (those the
// alphabet knows) are emptied; the whole postings file is written to
// out_prefix".td" (through a temporary file), which the index then reads.
// Returns 1, or 0 after raising.
int drop_field_postings(mv_index* index, const char* out_prefix, const char* path);
// The stored name of a term added after the build (the document table's
// name store, then the auxiliary index's), or null.
const char* bool_term_text(const mv_index* index, uint32_t term);
// 1 and, in out, the field name of an "xybt-" term (the text between
// "xybt-" and the next hyphen); else 0.
int bool_field_of_term(std::string* out, const mv_index* index, uint32_t term);
// "document,term text" lines (in any order): every named term leaves every
// list; the documents get their terms.
int set_doc_terms(mv_index* index, const char* path);

#endif  // MVIDX_MV_MAINTENANCE_H
