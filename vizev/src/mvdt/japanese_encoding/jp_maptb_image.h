// Memory images of the Japanese conversion tables: the maptable, jp_maptb
// and jp_maptb3 image families (layout in doc/formats/jp_maptb.md).
//
// An image is the record followed by its tables, each table a 2,048-byte
// array of row pointers followed by each present row (512 bytes), every part
// 8-aligned. Pointers are addresses valid when the image starts at its
// stored base (the buffer's address for an image built in memory, 0 for an
// image written directly to a file). Wrapping makes fresh records and
// row-pointer arrays (in a pool, or on the heap) and uses the rows in place;
// every pointer is checked against the reloc's bounds first.
//
// Release: a table from get_mmap_jp_maptb (or get_mmap_jp_maptb_with_plmr
// with a null pool) owns its pool and is released with free_mmap_jp_maptb; a
// table mapped into a caller's pool is released with free_mmap_jp_maptb and
// the caller's pool; wrappers made on the heap by offset_pointers_jp_maptb
// are released with free_wrapped_jp_maptb (the image bytes stay).
//
// Thread-safety: mapped tables are read-only.
#ifndef MVDT_JAPANESE_ENCODING_JP_MAPTB_IMAGE_H
#define MVDT_JAPANESE_ENCODING_JP_MAPTB_IMAGE_H

#include <cstdint>
#include <cstdio>

#include "mvdt/japanese_encoding/jp_maptb.h"

struct plmr;
struct image_reloc;

// A record of three code tables, each may be null.
struct jp_maptb3 {
  maptable* table1;
  maptable* table2;
  maptable* table3;
};
static_assert(sizeof(jp_maptb3) == 24);

// ---- maptable ----
// 2,048 plus 512 per present row.
uint64_t size_maptable_image(const maptable* t);
// Lays the table out at target (zeroed row pointers, then each present row);
// returns the bytes used.
uint64_t copy_maptable_image(void* target, const maptable* t);
// Writes the table at the stream's position (8-aligned); row pointers are
// file positions. Returns the bytes written, 0 on failure.
uint64_t write_maptable_image_direct(FILE* f, const maptable* t);
// A new row-pointer array over the image's rows (pool, or heap when null);
// null after raising "Invalid memory image.\n" when a row lies outside the
// bounds.
maptable* offset_pointers_maptable(const void* image, const image_reloc* r);
maptable* offset_pointers_maptable_with_plmr(const void* image, const image_reloc* r, plmr* pool);

// ---- jp_maptb ----
uint64_t size_jp_maptb_image(const jp_maptb* t);
uint64_t copy_jp_maptb_image(void* buffer, const jp_maptb* t);
uint64_t write_jp_maptb_image_direct(FILE* f, const jp_maptb* t);
jp_maptb* offset_pointers_jp_maptb(const void* image, const image_reloc* r);
jp_maptb* offset_pointers_jp_maptb_with_plmr(const void* image, const image_reloc* r, plmr* pool);
// Frees a heap wrapper from offset_pointers_jp_maptb (records only).
void free_wrapped_jp_maptb(jp_maptb* t);
// Image files. Return 1, or 0 after raising "%s: cannot open file for
// writing\n".
int create_mmapfile_jp_maptb(const jp_maptb* t, const char* path, uint64_t* size_out);
int create_mmapfile_direct_jp_maptb(const jp_maptb* t, const char* path);
// Map an image file: null after raising "%s: cannot open file\n", "mmap()
// load error\n" or "Invalid memory image.\n".
jp_maptb* get_mmap_jp_maptb_with_plmr(const char* path, plmr* pool);
jp_maptb* get_mmap_jp_maptb(const char* path);
// Unmaps ("Not a valid mmap()'ed object\n" when that fails) and frees the
// pool the table owns.
void free_mmap_jp_maptb(jp_maptb* t);

// ---- jp_maptb3 ----
uint64_t size_jp_maptb3_image(const jp_maptb3* r);
uint64_t copy_jp_maptb3_image(void* target, const jp_maptb3* r);
// Writes the record and its tables at the stream's position; returns 0 on
// success, -1 on failure.
int write_jp_maptb3_image(FILE* f, const jp_maptb3* r);
jp_maptb3* offset_pointers_jp_maptb3(const void* image, const image_reloc* r);
jp_maptb3* offset_pointers_jp_maptb3_with_plmr(const void* image, const image_reloc* r, plmr* pool);

#endif  // MVDT_JAPANESE_ENCODING_JP_MAPTB_IMAGE_H
