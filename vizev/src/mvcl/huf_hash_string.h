// huf_hash_string: the compact, read-only string dictionary behind the
// classifiers and the pattern hash matcher.
//
// Compiled from a text file of lines "key<separator>information". Keys are
// stored once, Huffman-coded byte by byte (HF_ASCII) in one bit vector (the
// entry vector); an open-addressing slot table packed into a second bit
// vector leads to them; a two-bit presence filter answers most misses
// without touching the table. A table answers either the integer value
// stored with a key or the bit position at which the key's coded
// information begins (information written by an info coder, see
// classifier_info.h).
//
// In the sampled mode only the characters 0..5 and 8, 11, 14, ... of a key
// are stored; the build then verifies every line and records the keys that
// the sampled form confuses in an exception automaton (AT_L13), which
// lookups consult first.
//
// File format: doc/formats/huf_hash_string.md (type code 20984393).
//
// References: created with count 0 and owner 0; holders raise the count and
// release with free_huf_hash_string.
//
// Thread-safety: a built or read table is only read; any number of threads
// may look keys up at the same time. Building is single-threaded and uses
// process-wide flags (set_verbose_build) and the "table being built" slot.
#pragma once

#include <cstdint>
#include <cstdio>

struct bit_vector;
struct HF_ASCII;
struct AT_L13;
struct info_coder;

inline constexpr uint32_t HUF_HASH_STRING_TYPE = 20984393;
// Versions. v1 and v100: the filter as raw 32-bit words. v2 (written): the
// filter as the low 16-bit halves of its words.
inline constexpr uint32_t HUF_HASH_STRING_VERSION = 2;
// Marker word before the exception automaton.
inline constexpr uint32_t HUF_HASH_STRING_EXCEPTION_MARKER = 24;

struct huf_hash_string {
  uint32_t refcount;
  int32_t owner;         // -1: a relocated image copy
  uint32_t entry_count;  // non-empty source lines; 0 answers every lookup "not found"
  uint32_t slot_count;
  uint32_t filter_bits;  // 4 x entry count
  uint32_t* filter;      // bit b in word b / 16 at bit b mod 16 (low halves only)
  bit_vector* slots;     // slot k at bit k x slot_width, most significant bit first
  uint32_t slot_width;
  uint32_t indirect;    // 1: slots hold entry indexes (positions / values)
  uint32_t value_flag;  // 1: entries carry an integer value
  uint32_t* positions;  // indirect tables: entry_count + 1 entries
  uint32_t* values;     // indirect tables: entry_count + 1 entries
  HF_ASCII* key_code;
  bit_vector* entries;
  uint32_t value_width;
  uint32_t checksum_width;  // 0 in every table built here
  uint32_t sampled;
  uint32_t exception_count;
  AT_L13* exceptions;
  void* exception_table;  // table form of the exceptions (images only)
  info_coder* coder;      // attached, never stored; lookups only test it
};

// A zeroed record (count 0, owner 0). Null when no memory.
huf_hash_string* new_huf_hash_string();

// Builds a table from the text file at path. The key of a non-empty line is
// the text before its first separator (a backslash followed by "c" stands
// for a comma); the information is the text after it: a decimal value when
// value_flag is set and no coder is given, else the text that coder encodes.
// The first line of a key wins. With sampled set, keys are stored in sampled
// form and verified (exceptions). Returns a new table (count 0, owner 0);
// when the file cannot be opened raises code 0 "Unable to open %s.\n" and
// returns an empty table (entry count 0); null only when memory ran out.
// The coder (may be null) is attached to the table, not owned by it.
huf_hash_string* build_from_file_huf_hash_string(const char* path, char separator,
                                                 uint32_t indirect, uint32_t value_flag,
                                                 uint32_t sampled, info_coder* coder);

// The value stored with the 0-terminated key, or 100000000 when absent.
// *index (may be null) receives the entry index for indirect tables, 0 for
// an exception and 100000000 for a direct table's entry.
uint32_t lookup_value_huf_hash_string(const char* key, uint32_t* index,
                                      const huf_hash_string* table);

// The bit position in the entry vector at which the key's information
// begins, or 100000000 when absent (always for indirect tables). *vector
// (may be null) receives the entry vector.
uint32_t lookup_position_huf_hash_string(const bit_vector** vector, const char* key,
                                         const huf_hash_string* table);

// Writes the file format (version 2). Returns 1, or 0 when a write failed.
int write_huf_hash_string(FILE* file, const huf_hash_string* table);
// Reads the file format (versions 1, 2 and 100). Returns a new table (count
// 0, owner 0), or null after raising code 0 "Incorrect file type." for a
// wrong type code or version, or "Invalid string hash body.\n" when the data
// ends early or a count, size or position does not fit what was read.
huf_hash_string* read_huf_hash_string(FILE* file);

// Release: a count of 0 or 1 frees everything (an image copy, owner -1,
// only its slot-table record and itself); a larger count is decremented
// when the owner matches. Null is allowed.
void free_huf_hash_string(huf_hash_string* table, int32_t owner);

// Structural check for tests and readers: 1 when every count, size and slot
// is consistent, else 0.
int verify_huf_hash_string(const huf_hash_string* table);

// Progress messages of the builders of this table and of the pattern
// matcher, raised with code 4 (on at start).
void set_verbose_build(int flag);
int get_verbose_build();

// The table most recently started by build_from_file_huf_hash_string (null
// before the first build).
huf_hash_string* get_building_huf_hash_string();

// The three key hashes (unsigned 32-bit), each modulo m (m > 0).
uint32_t filter1_hash_huf_hash_string(const char* key, uint32_t m);
uint32_t filter2_hash_huf_hash_string(const char* key, uint32_t m);
uint32_t slot_hash_huf_hash_string(const char* key, uint32_t m);
