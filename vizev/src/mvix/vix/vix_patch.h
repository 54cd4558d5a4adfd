// Patches: pending changes kept beside an index in prefix.pch until they
// are applied: the identifiers of deleted documents, and boolean field
// values whose documents changed.
//
// Term states (one byte per term id): 0 untouched, '1' the term has no
// document any more, '2' its documents are those of its patch list ('3'
// stands for '2' while a build marks a term a second time). A changed
// "stbt-" term lists its vdocs; the matching "xybt-" term has the same state
// and its id is in the document lists of its documents. Lists are stored one
// after another, each ended by 100000000 (MV_NONE); entry 0 is a lone
// terminator, so a start of 0 is an empty list.
//
// .pch file (little-endian, no magic, no version): the deleted set (a
// hash_string, mvdt/hash_string.h), the number of deleted identifiers, the
// deleted list (a d_strings, mvstd/d_strings.h), then four u32 counts each
// followed by its array: the term states (bytes), the term list starts, the
// term lists, the document list starts, the document lists. load_patch
// checks every count against the bytes left and every start and list entry
// against the lists, and refuses a damaged file with code 0 "patch
// corrupt\n".
//
// Errors are raised with code 0 through the error handler.
//
// Thread safety: a patch belongs to one thread while it is built; a finished
// patch may be read by several.
#ifndef MVIX_VIX_VIX_PATCH_H
#define MVIX_VIX_VIX_PATCH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct d_strings;
struct hash_string;
struct vix;

struct vix_patch {
  hash_string* deleted;     // identifier -> 1
  d_strings* deleted_list;  // in the order they were added
  uint32_t nb_deleted;
  std::string states;                 // per term id
  std::vector<uint32_t> term_starts;  // per term id
  std::vector<uint32_t> term_lists;   // vdocs
  std::vector<uint32_t> doc_starts;   // per document
  std::vector<uint32_t> doc_lists;    // "xybt-" ids
};

// An empty patch (a deleted set of 100 buckets, both list areas holding
// their lone terminator). Null after the memory handler returned.
vix_patch* new_patch();
void free_patch(vix_patch* patch);
// Null when the file does not open (nothing raised) or after raising
// "patch corrupt\n".
vix_patch* load_patch(const char* path);
// Through a checked save. 1, or 0 after raising "can't write patch file
// %s\n".
int write_patch(const vix_patch* patch, const char* path);
void copy_patch(vix_patch* target, const vix_patch* source);

// prefix.pch (an empty patch when it cannot be read) with each of the first
// count identifiers of ids added unless already deleted.
vix_patch* add_deleted_ids_patch(const d_strings* ids, uint32_t count, const char* prefix,
                                 void* context);
// The given patch of the index (or none) with the deletions of
// deletion_file (identifiers of the index, one per line; listed again when
// already there) and the changes of update_file (the update-file form of
// vix_update_boolean_terms) added; either path may be null. New terms are
// added to the index's dictionary. Null after raising "wrong update
// format\n", "can't update boolean terms in the field which is not
// originally in the document\n", "patch corrupt\n", "patch error...\n" or
// "update boolean contains duplicated entries\n".
vix_patch* build_patch_vix(vix* handle, const vix_patch* loaded, const char* deletion_file,
                           const char* update_file, void* context);
// The patch a handle is opened with (vix.h: patch, patch_deleted): takes
// patch over (freeing the one held before) and marks every document whose
// identifier the patch deletes; null leaves the handle without one.
void set_handle_patch_vix(vix* handle, vix_patch* patch);
// Detaches the handle's patch (null when none) and gives it to the caller.
vix_patch* take_handle_patch_vix(vix* handle);
// Opens the patch file at path, when there is one, as the handle's patch.
// Returns 1 (also without a file), or 0 after load_patch raised "patch
// corrupt\n".
int load_handle_patch_vix(vix* handle, const char* path);
// The patch state of a term in the handle's patch: 0 untouched (also
// without a patch), '1' removed, '2' replaced by its patch list.
char term_patch_state_vix(const vix* handle, uint32_t term);
// The document's boolean term ids, ascending: the document table's, or, when
// the handle's patch changes boolean terms, those get_patched_doc_bterms_vix
// gives (held in scratch). *ids points to them; returns their count.
uint32_t get_doc_bterms_vix(const uint32_t** ids, std::vector<uint32_t>& scratch, const vix* handle,
                            uint32_t doc);
// The document's boolean terms (get_doc_bterms_vix) as text, each decoded
// by parse_bterm_vix and followed by "; ". Returns 1, or 0 (out empty) after
// raising "the index corrupt\n" when an id has no text.
int get_doc_bterms_text_vix(std::string& out, const vix* handle, uint32_t doc);

// Writes the index with the patch applied under the prefix out (P.toc,
// P.alph, P.ccd, P.ctx and P.idx); the handle is left as it was. The work
// files ("%s.del_doc.tmp*", "%s.update_bool.tmp*" under out, each with a
// unique suffix) are removed on every path, and on failure nothing is left
// under out. A null patch stands for the handle's own, which is detached
// while its documents are removed. Returns 1, or 0 after a raise ("No patch
// available" when there is neither, or the failure of the removal, the
// update or a write).
int vix_apply_patch(vix* handle, const vix_patch* patch, const char* out, void* context);
// The index with the handle's own patch applied as a new handle, whose
// files other than P.idx are under out (its term table is the caller's to
// write); the handle is kept. A handle without a patch is given back with
// one holder more. Null after a raise, with nothing left under out.
vix* vix_apply_patch_copy(vix* handle, const char* out, void* context);
// The document's boolean term ids as the patch changes them, ascending.
uint32_t get_patched_doc_bterms_vix(std::vector<uint32_t>& ids, const vix* handle,
                                    const vix_patch* patch, uint32_t doc);
// Prints the identifier of every document the patch has not deleted, one a
// line. Returns 1, or 0 when a write failed.
int print_live_document_ids_vix(FILE* file, const vix* handle, const vix_patch* patch);

#endif  // MVIX_VIX_VIX_PATCH_H
