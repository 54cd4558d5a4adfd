// vix_alph: the term dictionary of a full-text index.
//
// Gives every distinct term text a dense 32-bit id and the text back for an
// id. The builder grows it while documents are indexed; the build saves it as
// the index's .alph file; the index handle shares it; the search turns query
// words into ids with it. A dictionary may be chained to a (root) parent:
// its own ids are seen after the parent's, so an auxiliary index that grows
// beside a fixed main index keeps the main ids and adds new ones above them.
// Freezing turns the growing hash into a static hash (read-only form).
//
// A dictionary that an index handle loads for searching keeps its hash in a
// compact form: a table of ids over its own texts (the stored hash's nodes
// and keys, which repeat the texts, are dropped), with the .alph file kept
// open so that a step that needs the stored hash itself (adding a term,
// freezing, writing) reads it back from there: every lookup, write and
// refusal is that of the dictionary as read. A dictionary whose stored hash
// disagrees with its texts keeps the hash as read.
//
// Texts live once in one area, each followed by a NUL byte, reached by
// offset; offset 0 is never a text (the area starts with one byte), so 0
// marks an id without text. 100000000 (MV_NONE) means "no such term".
//
// Also here: the names of boolean terms ("stbt-" / "xybt-" FIELD "-" and
// "x" DECIMAL per value byte), the index terms through which a field value
// is searched exactly.
//
// Errors are raised with code 0 through the error handler; each function
// states its result after the handler returns. Format of .alph:
// doc/formats/vix_alph.md (no magic, no version: the reader checks every
// count and offset against the bytes it has).
//
// Thread safety: lookups without adding and get_term_vix_alph only read and
// may run on several threads (with normalize set the caller's buffer is
// changed in place, so each thread passes its own). Adding is for one thread.
#ifndef MVIX_VIX_VIX_ALPH_H
#define MVIX_VIX_VIX_ALPH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct hash_string;
struct static_hash_string;

inline constexpr uint32_t VIX_ALPH_BUCKETS = 106721;
inline constexpr uint32_t VIX_ALPH_IDS = 100000;
inline constexpr uint32_t VIX_ALPH_TEXT_BYTES = 10000000;

struct vix_alph {
  uint32_t refcount;              // holders; 1 for a new or read dictionary
  int32_t owner;                  // passed on only
  hash_string* hash;              // text -> own id while growing, null once frozen
  uint32_t nb_terms;              // own ids are 0 .. nb_terms - 1
  std::vector<uint32_t> offsets;  // per id: text offset (0: no text); size = table size
  std::string text;               // text area; its size is the area length (>= 1)
  uint32_t frozen;                // 1 once the static hash replaced the growing one
  static_hash_string* shash;      // text -> own id of a frozen dictionary
  std::string flags;              // one byte per own id (vix_alph_term_flag)
  vix_alph* parent;               // counted reference, or null for a root
  // A dictionary opened from a mapped image (vix_serialized.h) keeps the
  // mapping, which its static hash reads, until it is freed.
  void* image;
  uint64_t image_size;
  // The compact form (hash null, not frozen): per slot an own id or
  // MV_NONE, open addressing over a hash of the text; the .alph file held
  // open and the position of its stored hash.
  std::vector<uint32_t> slots;
  int32_t source_fd = -1;
  uint64_t hash_at = 0;
};

// A new root dictionary (count 1) with the initial sizes above. Release
// with release_vix_alph.
vix_alph* new_vix_alph();
// Drops one count; at the last one releases the parent, then frees the
// dictionary. Null is ignored.
void release_vix_alph(vix_alph* dict, int32_t owner);

// Lower-cases the zero-terminated text in place as a look-up without a
// character normalizer does: ASCII letters, and the capitals of well-formed
// UTF-8 whose small form is written with as many bytes (the C.UTF-8
// locale's simple mapping); every other byte stays as it is.
void fold_case_vix_alph(char* text);

// The id of `text` seen through the chain, or MV_NONE. With a parent the
// parent is asked first (without adding or storing). With normalize set the
// term is the text rewritten by the current character normalizer when one
// is in force (the caller's text is left as it is), otherwise the text
// lower-cased in place: ASCII letters, and the capitals of well-formed
// UTF-8 whose lower case has as many bytes ("Élément" and "ÉLÉMENT" give
// "élément"; other bytes stay as they are). With add
// set a missing text gets the next own id. With store_text set an id that
// has no text yet gets this one. context is unused (the work string comes
// from the caller's buffer). Raises code 0 and returns MV_NONE for: add
// without store_text ("lose round trip mapping\n"), add on a frozen
// dictionary ("can't modify serialized alph\n"), an id above 100000000
// ("number is too big").
uint32_t lookup_vix_alph(vix_alph* dict, char* text, int add, int normalize, int store_text,
                         void* context);
// The text of an id seen through the chain, or null.
const char* get_term_vix_alph(const vix_alph* dict, uint32_t id);
// 1 when the text consists only of A-Z and "_" and ends with "_".
int vix_alph_term_flag(const char* text);

// Writes the .alph form. A frozen dictionary writes a growing hash rebuilt
// from its texts. Returns 1, or 0 when a write failed.
int write_vix_alph(const vix_alph* dict, FILE* file);
// Reads the .alph form into a new root dictionary (count 1, growing). Null
// after raising code 0 "Corrupted alph file\n" when a count, offset or
// length does not fit the bytes left or the texts, flags and hash disagree.
vix_alph* read_vix_alph(FILE* file);
// Loads path (null when it cannot be opened, nothing raised; null as
// read_vix_alph, or when bytes follow the dictionary).
vix_alph* vix_alph_load(const char* path);
// vix_alph_load in the compact form when the stored hash finds exactly
// every own text under its id (else as vix_alph_load gives it).
vix_alph* vix_alph_load_compact(const char* path);
// Saves to path through a checked save. Returns 1, or 0 after raising code
// 0 "can't write alph file\n".
int vix_alph_save(const vix_alph* dict, const char* path);
// Bytes of the .alph form.
uint64_t size_vix_alph(const vix_alph* dict);

// Freezes: the growing hash becomes a static hash. Nothing when frozen.
// Returns 1, or 0 when memory ran out.
int make_static_vix_alph(vix_alph* dict);
// Chains child to parent: child's own ids are seen after parent's. Takes a
// count of parent. REQUIRES: child has no parent yet.
void set_parent_vix_alph(vix_alph* child, vix_alph* parent);
// The number of ids the dictionary knows: its own terms and those of the
// dictionaries it is chained to (0 for null).
uint64_t chain_terms_vix_alph(const vix_alph* dict);
// Adds every own term of child (chained to parent) to parent, so each keeps
// the id the chain gave it. Returns 1, or 0 after raising code 0 "can't
// append to static alph" (frozen parent) or when child is not chained to
// parent ("can't append alph to another parent").
int append_vix_alph(vix_alph* parent, vix_alph* child);
// A new root dictionary with the own terms of dict under the same ids (texts
// read through the chain). Null after raising "sladkf;jqwopeldjfl32d" (an id
// without text) or "wrong roundtrip".
vix_alph* vix_alph_rebuild(const vix_alph* dict);
// 1 when every own term of other that has a text is found in dict.
int contains_all_vix_alph(vix_alph* dict, const vix_alph* other, void* context);
// The id of the "stbt-" term with the field and value of the "xybt-" term
// of id, or MV_NONE.
uint32_t get_stbt_id_vix(vix_alph* dict, uint32_t id, void* context);

// Boolean-term names. Set out to the term and return 1, or return 0 when the
// value holds only blanks (space for stbt; isspace for xybt).
int make_stbt_term_vix(std::string& out, const char* field, const char* value);
int make_xybt_term_vix(std::string& out, const char* field, const char* value);

// Decodes a boolean-term text into text: the field name, ":" when the "-"
// after it is there, then one byte per "x" and decimal code. Returns 1 for
// an "xybt-" term, 2 for an "stbt-" term, 0 (text empty) for any other.
int parse_bterm_vix(std::string& text, const char* term);
// The value bytes of an "xybt-" term only (no field, no ":"), each
// lower-cased (C library tolower) when lower is not 0. Returns 1 for an
// "xybt-" term, 0 (text empty) for any other.
int decode_xybt_value_vix(std::string& text, const char* term, int lower);

// Structural check used by tests and the fuzz target: every stored text is
// found under its id, flags are consistent. 1 when sound.
int verify_vix_alph(const vix_alph* dict);

#endif  // MVIX_VIX_VIX_ALPH_H
