// hash_match: finds the multi-word dictionary entries that occur in a text
// of words joined by a separator.
//
// The entries live in a Huffman-coded string hash (huf_hash_string) whose
// keys are the entries with their words joined by the word separator. Three
// bit filters let the matcher skip the runs of words that cannot be
// entries: a prefix filter of the first words of entries, a factor filter of
// the later words, and a cross filter of the pairs of adjacent words. Each
// filter holds a string when both of its two hash bits are set.
//
// File format: doc/formats/classifier.md (type code 398373).
//
// References: created with count 0; holders raise the count and release
// with free_hash_match.
//
// Thread-safety: a built or read matcher is only read; any number of
// threads may match at the same time (each with its own out arrays).
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct huf_hash_string;
struct info_coder;

inline constexpr uint32_t HASH_MATCH_TYPE = 398373;
// v1: no word limit. v2: the word limit follows the filters.
inline constexpr uint32_t HASH_MATCH_VERSION = 2;
// Compatibility date from which version 2 is written.
inline constexpr uint32_t HASH_MATCH_V2_DATE = 20021023;

struct hash_match {
  uint32_t refcount;
  int32_t owner;  // -1: a relocated image copy
  huf_hash_string* entries;
  uint32_t prefix_bits;
  uint32_t prefix_size;  // bytes
  uint8_t* prefix;       // bit b in the 32-bit LE word b / 16, at bit b mod 16
  uint32_t factor_bits;
  uint32_t factor_size;
  uint8_t* factor;
  uint32_t cross_bits;
  uint32_t cross_size;
  uint8_t* cross;
  uint32_t word_limit;  // largest number of words of an entry; 100000000 unknown
};

// A zeroed record with word limit 100000000. Null when no memory.
hash_match* new_hash_match();

// Builds the entries (build_from_file_huf_hash_string with the same
// arguments) and the three filters. When the file cannot be opened raises
// code 0 "%s: cannot open file\n" and returns a matcher that matches
// nothing; null only when memory ran out.
hash_match* build_from_file_hash_match(const char* path, char separator, char word_separator,
                                       uint32_t indirect, uint32_t value_flag, uint32_t sampled,
                                       info_coder* coder);

// Finds the entries in the text (words joined by word_separator). Match
// types: 0 every found run; 1 the longest run per start not contained in
// the previous match; 2 the shortest run per start, replacing earlier
// matches that end at or after it; 3 the longest run per start that does
// not overlap the previous match; others nothing. With single_word 0 one
// word runs are not tried. Match i writes (first word, last word) at 2i and
// 2i + 1 of words, (start offset, end offset) at the same indexes of spans
// and its information position at index i of positions. Returns the number
// of matches. A null matcher raises the warning "Condition failed:
// hash_match != NULL" (code 1) and gives 0.
uint32_t match_pattern_hash_match(d_int* words, d_int* spans, d_int* positions, const char* text,
                                  char word_separator, const hash_match* matcher,
                                  uint32_t match_type, int single_word);

// 1 when the whole string is held by the prefix, factor or cross filter.
int is_prefix_hash_match(const char* s, const hash_match* matcher);
int is_factor_hash_match(const char* s, const hash_match* matcher);
int is_cross_hash_match(const char* s, const hash_match* matcher);

// Prints the matches of every non-empty input line ("No match\n", or "%d
// matches:\n" and "[%d-%d](%d): %s.\n" per match, then "\n").
void print_matches_hash_match(FILE* out, FILE* in, const hash_match* matcher, uint32_t match_type,
                              int single_word);

// Writes the file format: version 2, or 1 when the compatibility date is
// set and earlier than 20021023. Returns 1, or 0 when a write failed.
int write_hash_match(FILE* file, const hash_match* matcher);
// Reads versions 1 and 2. A new matcher (count 0), or null after raising
// code 0 "Incorrect file type (%u)\n", "Unknown version (%u)\n", an error
// of the entries' reader, or "Invalid pattern matcher body.\n" when the data
// ends early or a filter does not hold its bits.
hash_match* read_hash_match(FILE* file);

// Release: a count of 0 or 1 releases the entries (owner 0), the filters
// and the record; a larger count is decremented when the owner matches. An
// image copy (owner -1) releases its entries copy and the record. Null is
// allowed.
void free_hash_match(hash_match* matcher, int32_t owner);
