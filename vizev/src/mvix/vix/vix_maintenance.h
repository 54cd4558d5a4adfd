// Maintenance of finished local indexes: removing documents, changing the
// documents of boolean field values, sorting by date, uniting two indexes
// and telling whether one index holds everything of another.
//
// No operation changes the files it reads. Each writes a complete new file
// set (P.toc, P.alph, P.ccd when the index has a concordance, P.ctx above
// context level 1, P.expo for a union) under a new prefix, every file through
// a checked save; the caller writes P.idx with write_idx_vix. When any step
// fails, no file of the new set is left and the handles are as they were.
//
// Posting records are moved, not decoded: a record's data bytes (count,
// positions, context and paragraph numbers) do not depend on its vdoc, so a
// record that gets a new vdoc keeps its data and only its gap, its length
// and its trailer are written again (vix_builder.h gives the layout).
//
// Errors are raised with code 0 through the error handler; each function
// states its result after the handler returns.
//
// Thread safety: the handles given are read only (the in-place routines
// excepted, which the caller owns); one operation per thread.
#ifndef MVIX_VIX_VIX_MAINTENANCE_H
#define MVIX_VIX_VIX_MAINTENANCE_H

#include <cstdint>
#include <string>
#include <vector>

struct vix;

// Removes the documents whose identifiers the id file lists (one per line,
// CR/LF removed; empty and unknown lines remove nothing; a missing file
// removes nothing) and writes the rest under new_prefix. Documents and vdocs
// keep their order and are numbered densely; term ids are kept (a term whose
// postings all went keeps its id with no posting). With per_listing 0 every
// document bearing a listed identifier goes; with 1 each line removes the
// earliest document bearing it that is still kept.
//
// vix_delete_documents returns a new local handle (the source's dictionary,
// field table and tokenizer shared), or null after raising: "can't delete
// documents on this index type\n" (not local), "can't open toc file\n",
// "wrong estimate\n", "corrupted index\n", "do not delete document from
// patched index, apply the patch first\n" (a handle opened with a patch,
// vix_patch.h), or a write failure. When the
// index has a concordance, the new header takes its Huffman code over and the
// source keeps a copy.
vix* vix_delete_documents(vix* handle, const char* id_file, const char* new_prefix);
// As above with per_listing, and the handle's tables replaced by the new
// ones (its mapped postings still hold the old file: what remains to do with
// it is write_idx_vix(new_prefix, handle) and free_vix). A handle whose mmap
// level is not 0 raises "can't do this operation with mmaped index". Returns
// 1, or 0 after a raise (the handle unchanged, nothing written).
int vix_delete_documents_in_place(vix* handle, const char* id_file, const char* new_prefix,
                                  int per_listing);
int vix_delete_all_listed_documents(vix* handle, const char* id_file, const char* new_prefix);

// Boolean term updates. The update file holds one change per line: "ID <==
// FIELD:VALUE" gives the document with identifier ID the value, "FIELD:VALUE"
// alone names the value with no document. Every value named loses all its
// old documents and gets exactly those the file gives it (its "xybt-" id in
// the documents' boolean lists, one posting of its "stbt-" term in the vdoc
// of the field). New terms are added to the (shared) dictionary.
//
// Null / 0 after raising: "can't delete documents on this index type\n",
// "can't open boolean update file\n", "can't update boolean terms in the
// field which is not originally in the document\n", "update boolean
// contains duplicated entries\n", "wrong update format\n" (a value of
// blanks only), "do not update boolean terms from patched index, apply the
// patch first\n" (a handle opened with a patch), or a write failure.
vix* vix_update_boolean_terms(vix* handle, const char* update_file, const char* new_prefix,
                              void* context);
int vix_update_boolean_terms_in_place(vix* handle, const char* update_file, const char* new_prefix,
                                      void* context);
// One line of an update file: "ID <== FIELD:VALUE" or "FIELD:VALUE" (the
// identifier is the text before the first " <== "; the field ends at the
// first colon; a line without a colon is a field with an empty value).
struct vix_update_line {
  bool has_id;
  std::string id, field, value;
  bool has_colon;
};
void parse_update_line_vix(vix_update_line& out, const std::string& line);
// The lines of a text file with their line ends (CR, LF) removed. 0 when it
// does not open.
int read_text_lines_vix(std::vector<std::string>& out, const char* path);
// The vdoc of the document that holds the text field, or MV_NONE after
// raising "can't update boolean terms in the field which is not originally
// in the document\n".
uint32_t field_vdoc_vix(const vix* handle, uint32_t doc, const char* field);

// Orders two u32 pairs by first, then second member.
int compare_update_pairs(const void* a, const void* b);

// Rewrites the index with its documents in increasing date order (equal
// dates keep their order). The new handle shares the field table and
// tokenizer and holds no dictionary (it is written to new_prefix.alph).
// Null after raising "can't sort index on this index type\n" or a failure
// of the rewrite.
vix* vix_sort_by_date(vix* handle, const char* new_prefix);
// 1 when the documents are in date order as far as the date-order break
// says; 0 with the first document out of order (its identifier and date)
// when they are not. Document 0's date takes no part. A break that
// disagrees with the dates raises "wrong garbage break\n" and gives 0 with
// out_id empty.
int check_date_order_vix(std::string* out_id, uint32_t* out_date, const vix* handle);
// Orders (value, index) pairs of u32 by value, then index.
int compare_date_pairs(const void* a, const void* b);

// The main index's documents followed by the second's under new_prefix.
// vix_union builds a merged dictionary (the main terms keep their ids, the
// second's are renumbered); with force_merge 0 and a second dictionary that
// is not a frozen image it takes the shared-dictionary route, which needs
// the term ids of both indexes to agree. Null after raising: "wrong mapping
// for main index alph\n", "can't merge two index with different
// configruation\n", "int fields does not match\n", "Boolean term corrupt\n",
// "can't union indexes of different context levels\n", "can't union indexes
// of different tokenizers\n" (the two tokenizers write different bytes; the
// union keeps the main one, which would cut the searches of the second
// part's words otherwise than its documents were cut), or a failure of the
// rewrite. Nothing is written under new_prefix before these checks pass.
vix* vix_union(vix* main, vix* second, const char* new_prefix, int force_merge, void* context);
vix* vix_union_shared_dictionary(vix* main, vix* second, const char* new_prefix);

// 1 when every document of the candidate (identifier, fields, date, end
// date, boolean terms) and every term occurrence is also in the container,
// else 0. Raises "can't do this operation on non-local index\n" and gives 0
// for a handle that is not local.
int vix_contains_index(vix* container, vix* candidate, void* context);

// Set totals: every index of the set (named by its prefix) records in its
// P.idx the number of vdocs of the whole set, and in P.gdf the count of each
// of its terms over the set (write_set_counts_vix, vix.h), as the global
// update of a composite of the same indexes works them out, so that a query
// server of one index ranks as one index of the set. All indexes are opened
// first (each with its own dictionary); when one cannot be opened nothing is
// written. P.gdf and P.idx are then rewritten through checked saves. Returns 1,
// or 0 after a raise (an index that does not open, "I can only update a set
// of local index\n" for an empty set, or a failed write).
int global_update_index_set(const std::vector<std::string>& prefixes);

#endif  // MVIX_VIX_VIX_MAINTENANCE_H
