// Punctuation mapping: a one-unit-to-one-unit table that brings variant
// punctuation to one form (U+2019 to U+0027, U+00A0 to U+0020 and so on).
// Category rule sets load it from a file and replace each character of the
// text that has an entry by its mapped character.
//
// Built from a text file of pairs, one a line, a key and a value of four
// upper-case hexadecimal digits each, normally written KEY=>VALUE (00A0=>0020;
// the key ends at the first "=", or before the first character followed by a
// ">", and the two characters after the key are skipped). Stored as a body
// (5136678, pair count, d_int table), in a stand-alone file (an unchecked
// word, 5136678, the body) and in memory images: doc/formats/uni_punc_mapping.md.
//
// Ownership: an owner id and no reference count: free_uni_punc_mapping with
// the record's owner frees it at once. A record wrapped from an image has
// owner -1.
//
// Thread-safety: a loaded mapping is read-only; lookups may run in parallel.
#ifndef MVUNI_UNI_PUNC_MAPPING_H
#define MVUNI_UNI_PUNC_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_int;
struct plmr;
struct image_reloc;

inline constexpr uint32_t UNI_PUNC_MAPPING_TYPE = 5136678;
inline constexpr uint32_t UNI_PUNC_MAPPING_TABLE_SIZE = 70000;

struct uni_punc_mapping {
  int32_t owner;
  uint32_t pair_count;  // pairs read from the text file (kept, not used by lookups)
  d_int* table;         // entry u: the unit u maps to, 0 for none
};
static_assert(sizeof(uni_punc_mapping) == 16);
static_assert(offsetof(uni_punc_mapping, pair_count) == 4 &&
              offsetof(uni_punc_mapping, table) == 8);

// Owner 0, no pairs, a zero-filled table of 70,000 entries; null when no memory.
uni_punc_mapping* new_uni_punc_mapping();
// Builds from the text file. Raises code 0 and returns null when the file
// cannot be opened ("Unable to open %s."); a field that is not four
// upper-case hexadecimal digits raises "Incorrect format in \"%s\"." and
// counts as 0. A line with neither "=" nor ">" is skipped.
uni_punc_mapping* load_from_txt_uni_punc_mapping(const char* path);
// Opens a stand-alone file. Null after raising code 0 "Unable to open %s.",
// "Incorrect file type in %s." (second word not 5136678) or the messages of
// read_uni_punc_mapping.
uni_punc_mapping* load_uni_punc_mapping(const char* path);
// Reads a body at its type word; null after raising code 0
// "Incorrect file type." (or the table reader's message).
uni_punc_mapping* read_uni_punc_mapping(FILE* stream);
// Writes the body. Returns 1, or 0 on a write error.
int write_uni_punc_mapping(FILE* stream, const uni_punc_mapping* m);
// Nothing unless owner equals the record's owner; then frees the table and
// the record (for an image wrapper on the heap, owner -1, only the wrapper
// records).
void free_uni_punc_mapping(uni_punc_mapping* m, int32_t owner);
// The unit that `unit` maps to, 0 for none (also beyond the table's end).
uint32_t get_uni_punc_mapping(const uni_punc_mapping* m, uint32_t unit);

// ---- memory image: the 16-byte record, then the table's d_int image ----
uint64_t size_uni_punc_mapping_image(const uni_punc_mapping* m);
uint64_t copy_uni_punc_mapping_image(void* buffer, const uni_punc_mapping* m);
// Writes at the stream's position (a multiple of 8); the table field holds
// the file position of the table image. Bytes written, 0 on failure.
uint64_t write_uni_punc_mapping_image(FILE* stream, const uni_punc_mapping* m);
// A wrapper (owner -1) of the image record; null after raising code 0
// (IMAGE_INVALID_MESSAGE) when a check fails.
uni_punc_mapping* offset_pointers_uni_punc_mapping(const void* record, const image_reloc* r);
uni_punc_mapping* offset_pointers_uni_punc_mapping_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool);

#endif  // MVUNI_UNI_PUNC_MAPPING_H
