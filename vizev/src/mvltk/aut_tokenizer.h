// aut_tokenizer: the automaton tokenizer, a tokenizer kind (code 23987483)
// whose tokens are the longest matches of a deterministic byte automaton.
//
// Every final state of the token automaton carries a token type. On top of
// it a record may carry five optional layers: known multi-token terms (an
// automaton over token texts joined by "/", with a type and value texts per
// term), a split list (tokens replaced by several parts), cutting byte
// sequences (a sequence found inside a token cuts it), a normalizing
// transducer applied to every token text and a case mapping that classifies
// the case of tokens.
//
// A token is found in up to seven steps, each present only when the record
// has the layer: base match (plain longest match, or the marking search of
// the capture mode), known-term merging, splitting, cutting, skipping of
// type-1 tokens, normalizing, case classification. Type 1 means skipped; a
// type-5 match is never extended to a longer type-5 match; types 4 to 6 and
// 7 and above have fixed case classes.
//
// File section (write_aut_tokenizer / read_aut_tokenizer): the kind code,
// a version 1-8 chosen by the compatibility date, then the members each
// version has (doc/formats/aut_tokenizer.md).
//   v1: token automaton only.
//   v2: adds capture mode and end-mark label.
//   v3: adds known terms (one value number per term).
//   v4: known terms with value lists.
//   v5: adds the split list.  v6: adds the cutting automaton.
//   v7: adds the normalizing transducer.  v8: adds the case mapping.
//
// Memory images: the record, then every present member in field order, each
// on an 8-byte boundary (serialize_aut_tokenizer); relocation checks every
// pointer against the image bounds.
//
// References: a record holds one reference to every object it points at.
// A relocated record has owner -1 and frees none of its members.
//
// Thread safety: a built, read or relocated record is read-only; any number
// of walks may use it at once, each with its own token record (all search
// state lives in the token).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct alph_o;
struct case_mapping;
struct hash_string;
struct image_reloc;
struct plmr;
struct static_d_strings;
struct token;
struct tokenizer_o;

inline constexpr uint32_t AUT_TOKENIZER_VERSION = 8;
// The case mode under which types 0 to 3 are classified by the case mapping.
inline constexpr uint32_t AUT_TOKENIZER_CASE_MODE = 85;
// Ends a known term's value list, and stands for an empty count in files.
inline constexpr uint32_t AUT_TOKENIZER_NONE = 100000000;

struct aut_tokenizer {
  int32_t refcount;
  int32_t owner;
  uint32_t capture_mode;  // 0 plain longest match, else the marking search
  uint32_t end_mark;      // label marking the token's end (capture mode)
  FSOBJECT* token_fso;    // byte strings -> token type
  FSOBJECT* known_fso;    // token texts joined by "/" -> term number + 1
  uint32_t known_count;
  int32_t* known_types;    // per term
  uint32_t* value_starts;  // per term, index into value_lists
  uint32_t value_length;
  int32_t* value_lists;  // per term: value numbers, ended by 100000000
  uint32_t value_text_count;
  static_d_strings* value_texts;
  FSOBJECT* split_fso;  // token text -> split-entry number + 1
  uint32_t split_count;
  int32_t* split_parts;   // per entry: number of parts
  uint32_t* split_first;  // per entry: index of its first part
  uint32_t part_count;
  int32_t* part_labels;   // per part: label in part_alph
  int32_t* part_offsets;  // per part: offset from the previous part's start
  alph_o* part_alph;
  FSOBJECT* cut_fso;     // byte sequences -> token type
  FSOBJECT* transducer;  // normalizes token texts
  case_mapping* case_map;
  uint32_t case_mode;
  uint32_t in_pool;  // 1 for a relocated record taken from a pool (0 in images)
};
static_assert(sizeof(aut_tokenizer) == 184);
static_assert(
    offsetof(aut_tokenizer, token_fso) == 16 && offsetof(aut_tokenizer, known_fso) == 24 &&
    offsetof(aut_tokenizer, known_count) == 32 && offsetof(aut_tokenizer, known_types) == 40 &&
    offsetof(aut_tokenizer, value_starts) == 48 && offsetof(aut_tokenizer, value_length) == 56 &&
    offsetof(aut_tokenizer, value_lists) == 64 && offsetof(aut_tokenizer, value_text_count) == 72 &&
    offsetof(aut_tokenizer, value_texts) == 80 && offsetof(aut_tokenizer, split_fso) == 88 &&
    offsetof(aut_tokenizer, split_count) == 96 && offsetof(aut_tokenizer, split_parts) == 104 &&
    offsetof(aut_tokenizer, split_first) == 112 && offsetof(aut_tokenizer, part_count) == 120 &&
    offsetof(aut_tokenizer, part_labels) == 128 && offsetof(aut_tokenizer, part_offsets) == 136 &&
    offsetof(aut_tokenizer, part_alph) == 144 && offsetof(aut_tokenizer, cut_fso) == 152 &&
    offsetof(aut_tokenizer, transducer) == 160 && offsetof(aut_tokenizer, case_map) == 168 &&
    offsetof(aut_tokenizer, case_mode) == 176);

// ---- record and file ----

// A zeroed record (no automaton, capture mode 0, end mark 0) with case mode
// 85. Null when memory ran out. Caller owns it (count 0); release with
// free_aut_tokenizer(a, 0).
aut_tokenizer* alloc_aut_tokenizer();
// With a count below 2 releases every member and frees the record (a
// relocated record, owner -1, frees only itself); otherwise decrements the
// count when owner matches. Null is ignored.
void free_aut_tokenizer(aut_tokenizer* a, int32_t owner);

// The version written for a compatibility date (0 = unset: the newest).
uint32_t version_for_date_aut_tokenizer(uint32_t date);
// Writes the section (kind code, version, members) in the version that the
// process's compatibility date selects. Returns 1, or 0 when a write failed.
int write_aut_tokenizer(FILE* stream, const aut_tokenizer* a);
// The same in the given version (1 to 8).
int write_version_aut_tokenizer(FILE* stream, const aut_tokenizer* a, uint32_t version);
// Reads a section written by write_aut_tokenizer. Returns a new record
// (count 0), or null after raising code 0: "[aut_tokenizer,%d,
// read_aut_tokenizer] error 0.\nUnknown input version.\n" for a version
// outside 1-8, "...Invalid automaton tokenizer data.\n" for a count, index
// or member that does not fit the stream or the record. Caller owns it.
aut_tokenizer* read_aut_tokenizer(FILE* stream);

// Checks the record's structural invariants (counts against arrays, value
// lists ended, indexes in range). Returns 1 when they hold, else 0.
int verify_aut_tokenizer(const aut_tokenizer* a);

// ---- memory images ----

// Bytes of the record's image: the record rounded to 8 plus every present
// member rounded to 8. 0 after raising code 0 when a present automaton or
// alphabet has no image form.
uint64_t serialized_size_aut_tokenizer(const aut_tokenizer* a);
// Lays the image out at dst (8-aligned, serialized_size bytes); returns the
// bytes used (0 as serialized_size).
uint64_t serialize_aut_tokenizer(void* dst, const aut_tokenizer* a);
// Writes the image at the stream's position (a multiple of 8) with file
// positions in place of pointers. Returns the bytes written, 0 on failure.
uint64_t serialize_to_file_aut_tokenizer(FILE* stream, const aut_tokenizer* a);
// A new record (owner -1, from the pool when given) whose members are the
// image's, relocated and checked. Null after raising the image refusal.
aut_tokenizer* offset_pointers_aut_tokenizer_with_plmr(const void* image, const image_reloc* r,
                                                       plmr* pool);
aut_tokenizer* offset_pointers_aut_tokenizer(const void* image, const image_reloc* r);

// ---- as a tokenizer object ----

// A tokenizer object of kind 23987483 around a (taking one reference when
// its owner is 0). Null when memory ran out. Caller owns the object.
tokenizer_o* new_aut_tokenizer(aut_tokenizer* a);
// An empty object of the kind (for the reader's read slot).
tokenizer_o* new_empty_aut_tokenizer(plmr* pool);
// Relocation of a tokenizer image of this kind (registry entry).
tokenizer_o* offset_pointers_tokenizer_aut_tokenizer_with_plmr(const void* image,
                                                               const image_reloc* r, plmr* pool);
// The counted scans behind the registry entry of the kind.
int first_token_count_tokenizer_aut_tokenizer(tokenizer_o* o, token* t, const char* text,
                                              uint32_t limit);
int next_token_count_tokenizer_aut_tokenizer(tokenizer_o* o, token* t, const char* text,
                                             uint32_t limit);

// ---- token finding ----
// A token record for walks over a record of this kind (the kind's new_token
// slot). Null when memory ran out. Release with free_token_aut_tokenizer.
token* new_token_aut_tokenizer();
void free_token_aut_tokenizer(token* t);
// The token t must come from new_token_aut_tokenizer or the kind's
// new_token slot. Each returns 1 with
// the token filled, or 0 when there is no further token.
int first_token_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text);
int next_token_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text);
// The same, never reading the byte at `limit` or beyond.
int first_token_count_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text,
                                    uint32_t limit);
int next_token_count_aut_tokenizer(token* t, const aut_tokenizer* a, const char* text,
                                   uint32_t limit);
// Case classification of t by its type and text (step 7 alone).
token* classify_case_aut_tokenizer(const aut_tokenizer* a, token* t);
// Cuts t at the first cutting sequence inside its text (step 4 alone).
token* cut_token_aut_tokenizer(const aut_tokenizer* a, token* t);
// Walks t's whole text through the cutting automaton; when every byte has a
// transition, sets t's type to the type of the state reached (0 when not
// final). t is unchanged otherwise.
token* type_token_by_cuts_aut_tokenizer(const aut_tokenizer* a, token* t);
// Number of value texts of a token found through a known term, and the
// index-th of them (null beyond the count).
uint32_t term_value_count_aut_tokenizer(const token* t);
const char* term_value_aut_tokenizer(const token* t, uint32_t index);

// ---- building from configuration files ----

// A new record whose token automaton is built from the expression list at
// path ("expression,type" lines; "#MAP:" lines fill map when given). Null
// after raising code 0 ("%s: cannot open configuration file\n", "Failed to
// parse regular expression \"%s\"\n", or "Missing type after the last comma
// in \"%s\"\n" for a line without a comma).
aut_tokenizer* build_aut_tokenizer(hash_string* map, const char* path);
// Replaces the known terms from the list at path ("text[:type[:value]]").
// Returns 1, or 0 when the file cannot be opened or building failed.
int add_known_terms_aut_tokenizer(aut_tokenizer* a, const char* path);
// Replaces the split list from the list at path ("key:part/part:offset...").
int add_split_list_aut_tokenizer(aut_tokenizer* a, const char* path);
// Replaces the cutting automaton from the list at path ("\xHH...,type").
// A malformed sequence raises code 0 "Failed to parse byte sequence
// \"%s\"\n"; a sequence of more than 100 bytes raises "Byte sequence too
// long \"%s\"\n"; both return 0 and leave the record as it was.
int add_known_tokens_types_aut_tokenizer(aut_tokenizer* a, const char* path);
// Loads a finite-state file as the normalizing transducer. 1, or 0 when it
// cannot be loaded (the record keeps its transducer).
int load_transducer_aut_tokenizer(aut_tokenizer* a, const char* path);
// Loads a case mapping file. 1, or 0 when it cannot be loaded.
int load_case_mapping_aut_tokenizer(aut_tokenizer* a, const char* path);
