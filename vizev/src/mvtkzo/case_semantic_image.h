// Memory images of case semantics (case_semantic) and of their
// accented-character part (accentuated_char).
//
// Image of a case_semantic: an 88-byte record (case_semantic_image), then
// each present member on an 8-byte boundary: the accented part (its 104-byte
// record, its five 256-byte tables, its lower-form bytes, its family bytes
// and the table of the 2 x 256 offsets of the forms into those bytes), the
// 10 any-indexes, the any-orders, the 10 first-indexes, the first-orders,
// the table of 10 fallback strings (80 bytes) followed by each non-empty
// string, and the 10 class values. A member equal to the empty record's
// value is absent (a 0 pointer), so the empty record's image is 88 bytes.
// Pointers hold the addresses the members had when the image was laid out
// (file positions in the stream form); doc/formats/case_semantic.md.
//
// A relocated record is a new case_semantic (owner -1) whose order arrays,
// strings and form bytes are the image's; its five tables and index arrays
// are copied into the record (they are inline in it). Release it with
// free_case_semantic(cs, -1); the fallback table lives in the record's own
// block.
//
// Thread safety: a mapped image may be read by several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct accentuated_char;
struct case_semantic;
struct image_reloc;
struct plmr;

struct case_semantic_image {
  int32_t refcount;
  int32_t owner;
  uint32_t case_mode;
  uint32_t pad0;
  uint64_t accents;    // accentuated_char_image
  uint64_t any_index;  // 10 u32
  uint32_t any_size;   // N1
  uint32_t pad1;
  uint64_t any_orders;   // N1 u32
  uint64_t first_index;  // 10 u32
  uint32_t first_size;   // N2
  uint32_t pad2;
  uint64_t first_orders;  // N2 u32
  uint64_t fallback;      // 10 string pointers
  uint64_t class_values;  // 10 u32
};
static_assert(sizeof(case_semantic_image) == 88);
static_assert(offsetof(case_semantic_image, accents) == 16 &&
              offsetof(case_semantic_image, any_index) == 24 &&
              offsetof(case_semantic_image, any_size) == 32 &&
              offsetof(case_semantic_image, any_orders) == 40 &&
              offsetof(case_semantic_image, first_index) == 48 &&
              offsetof(case_semantic_image, first_size) == 56 &&
              offsetof(case_semantic_image, first_orders) == 64 &&
              offsetof(case_semantic_image, fallback) == 72 &&
              offsetof(case_semantic_image, class_values) == 80);

struct accentuated_char_image {
  int32_t refcount;
  int32_t owner;
  uint32_t keep_accents;
  uint32_t pad0;
  uint64_t tables[5];   // is_upper, is_accented, to_upper_plain, to_upper, to_base
  uint32_t lower_size;  // A
  uint32_t pad1;
  uint64_t lower_bytes;   // A bytes and a NUL
  uint64_t form_offsets;  // 2 x 256 u32: lower forms, then families (100000000 = none)
  uint32_t family_size;   // B
  uint32_t pad2;
  uint64_t family_bytes;  // B bytes and a NUL
  uint32_t scalars[2];
};
static_assert(sizeof(accentuated_char_image) == 104);
static_assert(offsetof(accentuated_char_image, tables) == 16 &&
              offsetof(accentuated_char_image, lower_size) == 56 &&
              offsetof(accentuated_char_image, lower_bytes) == 64 &&
              offsetof(accentuated_char_image, form_offsets) == 72 &&
              offsetof(accentuated_char_image, family_size) == 80 &&
              offsetof(accentuated_char_image, family_bytes) == 88 &&
              offsetof(accentuated_char_image, scalars) == 96);

// Image sizes.
uint64_t size_case_semantic_image(const case_semantic* cs);
uint64_t size_accentuated_char_image(const accentuated_char* part);
// Lay the image out at destination (8-aligned, size bytes); return the
// bytes used.
uint64_t copy_case_semantic_image(void* destination, const case_semantic* cs);
uint64_t copy_accentuated_char_image(void* destination, const accentuated_char* part);
// Write the image at the stream's position (a multiple of 8) with file
// positions in place of pointers. Return the bytes written, 0 on failure.
uint64_t write_case_semantic_image(FILE* stream, const case_semantic* cs);
uint64_t write_accentuated_char_image(FILE* stream, const accentuated_char* part);
// New records (owner -1) over the image record at `image`, every pointer,
// length and string checked against the image bounds. Null after raising
// code 0 "Invalid memory image.\n", or when memory ran out. With a pool the
// records come from it (and go with it).
case_semantic* offset_pointers_case_semantic_with_plmr(const void* image, const image_reloc* r,
                                                       plmr* pool);
case_semantic* offset_pointers_case_semantic(const void* image, const image_reloc* r);
accentuated_char* offset_pointers_accentuated_char_with_plmr(const void* image,
                                                             const image_reloc* r, plmr* pool);
accentuated_char* offset_pointers_accentuated_char(const void* image, const image_reloc* r);
