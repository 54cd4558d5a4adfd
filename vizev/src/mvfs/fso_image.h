// Memory images of finite-state objects.
//
// A compact read-only kind can be stored as one contiguous block: the
// 544-byte FSOBJECT record (image base at 16, the kind image's address at
// 512, the kind tag at 520), then the kind's image (its record, then its
// parts, each at the next multiple of 8). The block is written to a file
// unchanged and mapped back read-only; relocation makes fresh records whose
// pointers lead into the mapping, after checking that every rebased pointer
// and length lies inside it (mvstd/mmap_image.h). Arrays are never copied.
//
// Relocated kind records have owner -1: they are shared read-only and a
// release frees only the records that relocation made. The mapping must
// outlive every object made from it.
//
// Relocation functions take the image record and the relocation of the
// whole mapping (bounds, delta and direction).
//
// Thread safety: mapped images may be read by several threads; relocation
// writes only the new records.
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_DIR_13;
struct FSOBJECT;
struct MUL_DIR_4;
struct fso_props;
struct image_layout;
struct image_reloc;
struct plmr;

inline constexpr uint64_t FSO_IMAGE_RECORD = 544;
inline constexpr uint64_t FSO_IMAGE_BASE_AT = 16;
inline constexpr uint64_t FSO_IMAGE_KIND_AT = 512;
inline constexpr uint64_t FSO_IMAGE_TAG_AT = 520;

// The stored pointer word of p in an image made in memory (its address),
// as image_rebase (mvstd/mmap_image.h) takes it back.
inline uint64_t image_word_of(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// fso_props (80-byte record, then subsequential, band_p, epsilon, defaults):
// laid out in l (returns the record's stored address), in memory at dst, or
// at the stream's position with file positions for pointers.
uint64_t lay_fso_props(image_layout& l, const fso_props* p);
uint64_t serialize_fso_props(void* dst, const fso_props* p);
uint64_t serialize_to_file_fso_props(FILE* stream, const fso_props* p);
fso_props* offset_pointers_fso_props(const void* image, const image_reloc* r);
fso_props* offset_pointers_fso_props_with_plmr(const void* image, const image_reloc* r, plmr* pool);

// AT_DIR_13 (72-byte record, then its properties, check bytes and values).
uint64_t serialized_size_at_dir_13(const AT_DIR_13* d);
uint64_t serialize_at_dir_13(void* dst, const AT_DIR_13* d);
AT_DIR_13* offset_pointers_at_dir_13(const void* image, const image_reloc* r);
AT_DIR_13* offset_pointers_at_dir_13_with_plmr(const void* image, const image_reloc* r, plmr* pool);
// A new kind-486949 object (in the pool when given) over the relocated
// automaton of an object image.
FSOBJECT* relocate_at_dir_13_fso(const void* image, const image_reloc* r, plmr* pool);

// MUL_DIR_4 (96-byte record; the band alphabet addresses and the image of
// each present alphabet; properties; the cell-array addresses and each
// band's cells; widths; largest labels; targets). Band alphabets are stored
// as alphabet parts (serialize_alph_o): byte alphabets, and STRING
// alphabets as the static hash of their strings. With a band alphabet of a
// kind without an image form (INT, FLOAT, composite) the size and serialize
// functions return 0 and nothing is written.
uint64_t serialized_size_mul_dir_4(const MUL_DIR_4* m);
// REQUIRES: dst 8-aligned with room for serialized_size_mul_dir_4(m) bytes.
uint64_t serialize_mul_dir_4(void* dst, const MUL_DIR_4* m);
// A new record (owner -1) whose arrays lie in the image, after checking
// every pointer, width and length; the cells a walk can reach stay in the
// table. Band alphabets are fresh heap objects (owner -1) even with a pool:
// free_mul_dir_4 releases them with a heap record; with a pool the caller
// releases them (release_alph_o(a, -1)) before the pool goes. Null after
// image_refuse() or when memory ran out.
MUL_DIR_4* offset_pointers_mul_dir_4(const void* image, const image_reloc* r);
MUL_DIR_4* offset_pointers_mul_dir_4_with_plmr(const void* image, const image_reloc* r, plmr* pool);
// A new kind-2039843 object on the heap over the relocated table of an
// object image. Release with free_fso.
FSOBJECT* relocate_mul_dir_4_fso(const void* image, const image_reloc* r);

// An object rebuilt from the object image at `image` (inside r's bounds),
// chosen by the kind tag at offset 520. Null after raising "Unknown subobject
// type\n" (code 0) for a kind without images, or the image refusal.
FSOBJECT* offset_pointers_fsobject_with_plmr(const void* image, const image_reloc* r, plmr* pool);
FSOBJECT* offset_pointers_fsobject(const void* image, const image_reloc* r);

// Maps the image file at path read-only and relocates it. Null for an empty
// file (nothing raised), or after raising "Unable to find %s.\n", "mmap
// error." or the refusal. The mapping stays for the life of the process.
// Caller owns one reference; release with free_fso.
FSOBJECT* get_mmap_fsobject(const char* path);

// Images are built in memory by the kinds' serialize slots: this variant
// cannot be made directly and reports "Implement me. If you dare.\n".
int serialize_to_file_fsobject(void* file, FSOBJECT* fso);
