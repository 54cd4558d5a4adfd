// index_pf: a key position index. Maps text keys to integer positions (for a
// thesaurus, the bit positions of its entries in a coded text) without
// storing the keys: a minimal acyclic transducer numbers the distinct keys
// by their rank in sorted order, and plain arrays indexed by that number
// hold the positions.
//
// Type 1 holds one position per key. Type 2 holds any number: the first in
// `first`, the others as a list of differences from the position before,
// each list ended by 0, found through `starts` (indexed by the key's number
// in the repeat transducer when there is one, else in the key transducer).
//
// Stream (after the index_o kind word): version 1, type, the kept word, the
// key transducer (finite-state object: kind tag and body), the first values
// (count, values), and for type 2: 543 and the repeat transducer or
// 100000000, the starts (count, values), the differences (count, values).
// All words are little-endian 32-bit. Format: doc/formats/index_pf.md.
//
// Thread safety: a built or read index is read-only; any number of threads
// may look keys up (each lookup uses its own traversal buffers).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct FSOBJECT;
struct d_int;

inline constexpr uint32_t INDEX_PF_VERSION = 1;
inline constexpr uint32_t INDEX_PF_UNIQUE = 1;
inline constexpr uint32_t INDEX_PF_REPEATED = 2;
inline constexpr uint32_t INDEX_PF_REPEAT_MARK = 543;

struct index_pf {
  int32_t refcount = 0;
  uint32_t type = 0;
  uint32_t kept = 0;             // kept with the index, never read by a lookup
  FSOBJECT* keys = nullptr;      // key numbering transducer (one count held)
  std::vector<int32_t> first;    // by key number
  FSOBJECT* repeat = nullptr;    // type 2, optional: numbering of repeated keys
  std::vector<uint32_t> starts;  // type 2: list start in `diffs`, 0 = single
  std::vector<int32_t> diffs;    // type 2: difference lists, each ended by 0
};

// Reads an index_pf stream (positioned after the index_o kind word).
// Returns a new index (count 0), or null after raising code 0 (function
// "read_index_pf"): "Unknown version." for a version other than 1,
// "Unknown type." for a type other than 1 or 2, "Bad index_pf data." when
// the stream ends early or a count does not fit the bytes left, or the
// message of the transducer's reader. Caller frees with free_index_pf.
index_pf* read_index_pf(FILE* stream);
// Writes the stream form. Returns 1; 0 after raising code 0 "Unknown
// type." for a type other than 1 or 2, or when a write failed.
int write_index_pf(FILE* stream, const index_pf* index);
// A count of 2 or more is decremented; otherwise releases the transducers
// and frees the record. Null is allowed.
void free_index_pf(index_pf* index);

// The positions of a key: fills `result` (from index 0) and returns their
// number; 0 for a key the index does not hold. A type other than 1 or 2
// raises code 0 "Unmanagable state." and gives 0.
uint32_t positions_index_pf(d_int* result, const char* key, const index_pf* index);
// The same positions as a vector (empty for an absent key).
std::vector<int32_t> positions_of_index_pf(const char* key, const index_pf* index);
// The number of positions of a key, without building the list. `scratch`
// is unused (kept for callers that pass one; may be null).
uint32_t count_index_pf(const char* key, const index_pf* index, d_int* scratch);
// 1 when the key has a position, else 0.
int exists_index_pf(const char* key, const index_pf* index);

// Builds a type 1 index from a text file of lines "key SEP position" (empty
// lines skipped; in keys "\c", "\n", "\r" stand for a comma, a line feed and
// a carriage return). Null after raising code 0 "I can't open %s." or the
// key automaton builder's message for a line without separator.
index_pf* file_uniqu_to_index_pf(const char* path, int separator);
// The same from (key, position) pairs in memory.
index_pf* build_unique_index_pf(const std::vector<std::pair<std::string, int32_t>>& lines);
// Builds a type 2 index from the same lines. Keys given more than once get a
// repeat transducer when they are fewer than a tenth of the lines. The
// working file lives in a private temporary directory removed when the
// build ends, also on failure ("I can't open the working file %s." when it
// cannot be made). A line repeating the key's previous position adds
// nothing.
index_pf* file_multiple_to_index_pf(const char* path, int separator);
// Replaces each transducer by its Huffman-compressed equivalent. Returns 1,
// or 0 (the index unchanged) when a compression failed.
int compress_index_pf(index_pf* index);
// Structural check (tests, fuzzing): sizes consistent, every list start
// inside the differences and every list ended by 0. 1 or 0; raises nothing.
int verify_index_pf(const index_pf* index);
