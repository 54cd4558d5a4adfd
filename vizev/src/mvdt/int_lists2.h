// int_lists2: small integer keys mapped to lists of 32-bit integers, with a
// binary file form and a memory image (postings and term lists of the index
// and of the term index). The store is a d_int of two-word cells (next index,
// value). Two forms: newest first (used starts at 0) and in order (used
// starts at 1; index 0 means "no value"). A chain is read exactly
// counts[key] cells deep.
//
// File form and image (doc/formats/int_lists2.md): u32 in-order flag, u32 key
// count K, u32 used U, then first, counts and last (K words each) and the U
// words of the cell store; 12 + 12K + 4U bytes.
//
// Thread safety: none.
#ifndef MVDT_INT_LISTS2_H
#define MVDT_INT_LISTS2_H

#include <cstdint>
#include <cstdio>

struct d_int;

struct int_lists2 {
  uint32_t key_count;
  d_int* first;
  d_int* counts;
  d_int* store;   // cells: next, value
  uint32_t used;  // words in use
  int32_t in_order;
  d_int* last;
};

// first, counts and the store of the capacity given, last of 100. Null after
// the memory handler returned. Free with free_int_lists2.
int_lists2* new_int_lists2(uint32_t capacity, int in_order);
// Appends value under key. 1, or 0 when memory was short.
int add_int_lists2(int_lists2* l, uint32_t key, int32_t value);
// Resizes out to the count and fills it in chain order; returns the count (0
// for a key at or beyond the key count).
uint32_t get_int_lists2(d_int* out, uint32_t key, const int_lists2* l);
// As clear_int_multimap.
void clear_int_lists2(int_lists2* l);
// Returns 1, or 0 when a write failed.
int write_int_lists2(FILE* fp, const int_lists2* l);
// Null when the stream ends early or the lists are inconsistent (a flag other
// than 0 or 1, counts larger than the cells, a chain leaving the store).
int_lists2* read_int_lists2(FILE* fp);
// The same from the bytes [*cursor, end) (through the bounded reader): on
// success *cursor is advanced past the lists; null (cursor unchanged) as for
// read_int_lists2.
int_lists2* sread_int_lists2(const uint8_t** cursor, const uint8_t* end);
// 12 x key count + 4 x used + 12.
uint64_t image_size_int_lists2(const int_lists2* l);
// Writes the image at *cursor and advances it by image_size_int_lists2.
void write_image_int_lists2(uint8_t** cursor, const int_lists2* l);
// A new int_lists2 from the image at *cursor (advanced past it), or null when
// it is inconsistent as for read_int_lists2. REQUIRES: the image is complete.
int_lists2* read_image_int_lists2(const uint8_t** cursor);
void free_int_lists2(int_lists2* l);

#endif  // MVDT_INT_LISTS2_H
