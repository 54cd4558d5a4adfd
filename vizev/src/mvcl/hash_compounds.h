// hash_compounds: maps sequences of words (parts of a compound, multi-word
// terms) to an integer.
//
// Words become their numbers in a word alphabet, a sequence becomes a list
// of integers, and the lists live in a read-only set of integer sequences
// (static_hash_lset) packed into a bit vector behind a presence filter and
// an open-addressing slot table (the filter and slots of the hash_lset the
// set was made from). It serves as the compound-table member of a
// classifier.
//
// File formats: doc/formats/classifier.md (compound table 309384, static
// set 3938303).
//
// References: counted; release with free_hash_compounds /
// free_static_hash_lset.
//
// Thread-safety: a built or read table is only read.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct bit_vector;
struct hash_lset;

inline constexpr uint32_t HASH_COMPOUNDS_TYPE = 309384;
inline constexpr uint32_t STATIC_HASH_LSET_TYPE = 3938303;
// Marker of a dynamic set inside a compound table.
inline constexpr uint32_t HASH_COMPOUNDS_DYNAMIC_MARKER = 9002;

struct static_hash_lset {
  uint32_t refcount;
  int32_t owner;
  uint32_t count;  // sequences
  uint32_t slot_count;
  uint32_t filter_words;  // slot_count / 8 + 1
  uint32_t* slots;        // sequence number, 100000000 when empty
  uint32_t* filter;       // bit b in word b / 16 at bit b mod 16
  uint32_t element_width;
  uint32_t* starts;      // first element of sequence i, in elements
  bit_vector* elements;  // each sequence then the end marker 2^width - 1
};

struct hash_compounds {
  uint32_t refcount;
  int32_t owner;
  alph_o* words;
  uint32_t count;           // distinct sequences
  static_hash_lset* fixed;  // read-only form, or null
  hash_lset* dynamic;       // growable form (older files), or null
  uint32_t* values;         // value of sequence i
};

// Builds a compound table from a dictionary text: lines of words separated
// by word_separator, then info_separator and a decimal number. Lines with
// an empty word, a missing information or a non-numeric information are
// reported with code 1 ("Empty word in %s.\n", "Missing information in
// %s.\n", "The information should be a number in %s.\n") and the build goes
// on. A repeated sequence takes the later value. Null after raising code 0
// "%s: cannot open file\n". `size` is kept for callers (the word alphabet
// grows as needed).
hash_compounds* dicnc_complete_fso(const char* path, uint32_t size, char word_separator,
                                   char info_separator);

// The value of the text's word sequence, 0 when it has none (an empty word
// or a word not in the alphabet gives 0).
uint32_t lookup_hash_compounds(const char* text, const hash_compounds* table, char separator);
// The number of a 100000001-terminated list of word numbers, or 100000000.
uint32_t lookup_static_hash_lset(const uint32_t* list, const static_hash_lset* set);
// A static set holding the dynamic set's sequences (same numbers, slots and
// filter). Null when no memory.
static_hash_lset* static_hash_lset_from_hash_lset(const hash_lset* set, uint32_t element_width);

// Write: 1, or 0 when a write failed.
int write_hash_compounds(FILE* file, const hash_compounds* table);
int write_static_hash_lset(FILE* file, const static_hash_lset* set);
// Read: null after raising code 0 "Incorrect object type (%u)\n", "Unknown
// version (%u)\n", a member's error, or "Invalid compound table.\n" when
// the data ends early or a count, slot, start or width is inconsistent.
hash_compounds* read_hash_compounds(FILE* file);
static_hash_lset* read_static_hash_lset(FILE* file);

hash_compounds* new_hash_compounds();
static_hash_lset* new_static_hash_lset();
// Count rule: 0 or 1 frees, else decrements when the owner matches.
void free_hash_compounds(hash_compounds* table, int32_t owner);
void free_static_hash_lset(static_hash_lset* set, int32_t owner);
