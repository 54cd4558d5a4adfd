// language_id: the model behind language identification. For every word of
// the languages it was built from it tells the set of those languages whose
// word lists hold the word.
//
// The word automaton accepts every known word; the state type a word reaches
// is its set number + 1. Set k starts at set_entries[set_offsets[k + 1]] and
// lists language identifiers (in the order of `languages`) up to the
// terminator 1. A model read from a file or an image is checked: identifiers
// are below LANGUAGE_ID_COUNTERS (they index counter arrays of that size)
// and never 1, every set lies in the entries, ends with 1, holds identifiers
// of `languages` only and is at most language_count long. A state type
// without a set is treated as an unknown word.
//
// Stream form: 23948, version 1, language_count and the identifiers, the
// automaton (kind tag first), set_offset_count and the offsets,
// set_entry_count and the entries (little-endian u32 words). A file adds one
// unchecked word and the type code before the stream form.
// Image form: the 72-byte record, then the identifiers, the automaton's
// object image, the offsets, the entries and the tokenizer's image, each on
// an 8-byte boundary.
//
// Thread safety: a built, read or relocated model is read-only and may be
// used by several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct image_reloc;
struct plmr;
struct tokenizer_o;

inline constexpr uint32_t LANGUAGE_ID_FILE_TYPE = 23948;
// v1: identifiers, automaton, offsets, entries.
inline constexpr uint32_t LANGUAGE_ID_VERSION = 1;
// Identifiers index arrays of this many counters.
inline constexpr int32_t LANGUAGE_ID_COUNTERS = 300;
// Ends every language set.
inline constexpr int32_t LANGUAGE_SET_END = 1;

struct language_id {
  int32_t refcount;
  int32_t owner;
  uint32_t language_count;
  int32_t* languages;         // language_count identifiers, in the order of the word automata
  FSOBJECT* words;            // one byte band; state type = set number + 1
  uint32_t set_offset_count;  // sets + 1
  int32_t* set_offsets;       // entry k (k >= 1): start of set k - 1 in set_entries
  uint32_t set_entry_count;
  int32_t* set_entries;    // the sets, each ended by 1
  tokenizer_o* tokenizer;  // splits texts into words; null unless mapped from an image holding one
};
static_assert(sizeof(language_id) == 72, "language_id image record is 72 bytes");
static_assert(offsetof(language_id, language_count) == 8 &&
              offsetof(language_id, languages) == 16 && offsetof(language_id, words) == 24 &&
              offsetof(language_id, set_offset_count) == 32 &&
              offsetof(language_id, set_offsets) == 40 &&
              offsetof(language_id, set_entry_count) == 48 &&
              offsetof(language_id, set_entries) == 56 && offsetof(language_id, tokenizer) == 64);

// A record with every field zero or null. Null when memory ran out.
language_id* new_language_id();
// With a count below 2 releases the arrays (unless the model was relocated
// from an image), the automaton, the tokenizer (its free slot with owner)
// and the record; otherwise lowers the count when owner is the model's.
// Null is ignored.
void free_language_id(language_id* model, int32_t owner);

// Builds a model from `count` word automata, automata[i] holding the words
// of language languages[i]. The automata are only read. Null after raising
// code 0 when an identifier is 1, negative or not below 300, when count is 0,
// or when the words cannot be built.
language_id* build_language_id(uint32_t count, const int32_t* languages, FSOBJECT* const* automata);

// The set of a word: its number of languages (0 for an unknown word) and,
// in *set, the address of its first identifier.
uint32_t language_set_of_word(const language_id* model, const char* word, const int32_t** set);

// Writes the stream form. 1, or 0 when a write failed.
int write_language_id(FILE* stream, const language_id* model);
// Reads the stream form (its type code is read and ignored). Returns a new
// model with count 0, or null after raising code 0: "[language_id,198,
// read_language_id] error 0.\nUnknwon version.\n" for a version other than
// 1, or "Incorrect language identifier body.\n" for a body that is truncated
// or fails a check.
language_id* read_language_id(FILE* stream);
// Reads a language-identifier file. Null after raising code 0 "I can't open
// %s." when it cannot be opened; null without a message when its second word
// is not 23948; else as read_language_id.
language_id* load_language_id(const char* path);
// Writes the file form (1, 23948, the stream form) to path through a checked
// save. 1, or 0 (no file left) after raising code 0 "I can't write %s.".
int save_language_id(const char* path, const language_id* model);

// ---- memory images ----
// Bytes of the model's image; 0 after raising code 0 when the automaton or
// the tokenizer has no image form.
uint64_t size_image_language_id(const language_id* model);
// Lays the image out at destination (8-aligned, size_image_language_id
// bytes). Returns the bytes used, 0 after a raise.
uint64_t copy_image_language_id(void* destination, const language_id* model);
// The image written at the stream's position with file positions as
// pointers. An automaton has no direct-to-file image: with one, the
// automaton's error ("Implement me. If you dare.\n") is raised, nothing is
// written and 0 returned. Otherwise returns the bytes written (0 on failure).
uint64_t serialize_to_file_language_id(FILE* stream, const language_id* model);
// A new record (owner -1) over the image record at `image`: every pointer
// rebased and checked against r's bounds, the sets checked as a read model's
// are. From the pool when one is given (it then goes with the pool), else
// from the heap (release with free_language_id). Null after raising code 0
// "Invalid memory image.\n" (or the automaton's or tokenizer's refusal).
language_id* relocate_language_id(const void* image, const image_reloc* r, plmr* pool);
language_id* relocate_language_id(const void* image, const image_reloc* r);
