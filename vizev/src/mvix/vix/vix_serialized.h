// Mapped images of an index: P.sidx, the image of a loaded local handle
// (its term arrays, skip table, context arrays, document table, field table
// and concordance header), and P.salph, the image of a frozen term
// dictionary. A query server opens them at mapping level 2 instead of
// reading P.idx and P.alph (load_vix_prefix, vix.h).
//
// An image is one relocatable block (doc/formats/vix_images.md): records and
// arrays end to end, each at an 8-byte boundary; every member pointer holds
// the address the member had when the image was laid out, and the root
// record holds the address of the image itself (its self address). The
// in-memory writers lay the image out in a buffer (self address: the
// buffer's address); the direct writers write it member by member to the
// file (self address 0, pointers are file positions). Both read alike: an
// opener rebases every pointer by the distance between where the image is
// now and its self address.
//
// The record's image-size word holds the size written, and an opener
// refuses a file of any other length (a cut or grown file). The images
// carry no magic: the openers check every rebased pointer and
// every count against the bytes of the image, and the objects they give
// against their own invariants; a damaged image is refused with code 0
// "Invalid memory image.\n" (or the message of the member's check) and a
// null result.
//
// Handles opened from a P.sidx own their arrays (copied out of the image,
// which is unmapped before the open returns); a dictionary opened from a
// P.salph keeps the image mapped and reads its static hash from it.
//
// Thread safety: writing is single-threaded; an opened object is read-only.
#ifndef MVIX_VIX_VIX_SERIALIZED_H
#define MVIX_VIX_VIX_SERIALIZED_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct plmr;
struct vix;
struct vix_alph;
struct vix_ccd;
struct vix_docs;
struct vix_fields;

// The fixed records of the images (64-bit, little-endian).
struct vix_image_record {
  uint8_t writer_words[96];  // copies of the writer's record, ignored
  uint64_t self;
  uint64_t image_address;
  uint64_t image_size;  // the size written
  uint64_t image_pool;
  uint32_t ctx_level;
  uint8_t pad0[12];
  uint32_t nb_terms;
  uint32_t pad1;
  uint64_t last_vdoc, df, toc_pos, skip_pos;
  uint64_t skips;
  uint32_t nb_skips, skip_interval;
  uint8_t pad2[16];
  uint64_t first_context, context_offsets;
  uint64_t nb_contexts;
  uint8_t pad3[32];
  uint64_t docs;
  uint64_t fields;
  uint8_t pad4[56];
  uint32_t has_ccd;
  uint32_t pad5;
  uint64_t ccd;
  uint8_t pad6[40];
};
static_assert(sizeof(vix_image_record) == 400);
static_assert(
    offsetof(vix_image_record, self) == 96 && offsetof(vix_image_record, ctx_level) == 128 &&
    offsetof(vix_image_record, nb_terms) == 144 && offsetof(vix_image_record, last_vdoc) == 152 &&
    offsetof(vix_image_record, skip_pos) == 176 && offsetof(vix_image_record, skips) == 184 &&
    offsetof(vix_image_record, nb_skips) == 192 &&
    offsetof(vix_image_record, first_context) == 216 &&
    offsetof(vix_image_record, nb_contexts) == 232 && offsetof(vix_image_record, docs) == 272 &&
    offsetof(vix_image_record, fields) == 280 && offsetof(vix_image_record, has_ccd) == 344 &&
    offsetof(vix_image_record, ccd) == 352);

struct vix_docs_image_record {
  uint32_t nb_vdocs, nb_docs, set_total;
  uint32_t garbage_break, low_date, high_date;
  uint64_t doc_of_vdoc, field_of_vdoc, first_vdoc, url_offsets, urls;
  uint32_t urls_length, pad0;
  uint64_t info_offsets, infos;
  uint64_t infos_length;
  uint64_t dates;
  uint32_t has_end_dates, pad1;
  uint64_t end_dates;
  uint64_t first_bterm;
  uint32_t nb_bterms, pad2;
  uint64_t bterms;
  uint32_t has_sort_keys, pad3;
  uint64_t sort_keys;
  uint32_t has_term_counts, pad4;
  uint64_t term_counts;
  uint32_t has_x, pad5;
  uint64_t x;
  uint32_t has_y, pad6;
  uint64_t y;
  uint32_t has_z, pad7;
  uint64_t z;
  uint64_t int_values;
  uint32_t nb_int_fields, pad8;
};
static_assert(sizeof(vix_docs_image_record) == 240);
static_assert(offsetof(vix_docs_image_record, doc_of_vdoc) == 24 &&
              offsetof(vix_docs_image_record, urls_length) == 64 &&
              offsetof(vix_docs_image_record, infos_length) == 88 &&
              offsetof(vix_docs_image_record, end_dates) == 112 &&
              offsetof(vix_docs_image_record, bterms) == 136 &&
              offsetof(vix_docs_image_record, z) == 216 &&
              offsetof(vix_docs_image_record, int_values) == 224 &&
              offsetof(vix_docs_image_record, nb_int_fields) == 232);

struct vix_fields_image_record {
  uint32_t refcount, nb_text;
  uint64_t text_names;
  uint32_t nb_int, pad;
  uint64_t int_names;
};
static_assert(sizeof(vix_fields_image_record) == 32);

struct vix_ccd_image_record {
  uint64_t offsets;
  uint32_t count, pad;
  uint64_t base;  // 0: the .ccd file is mapped by the opener
  uint64_t size;
  uint64_t code;
  uint64_t file;  // 0
};
static_assert(sizeof(vix_ccd_image_record) == 48);

struct vix_alph_image_record {
  uint32_t refcount;
  int32_t owner;
  uint64_t self;
  uint64_t image_address;
  uint64_t image_size;  // the size written
  uint64_t image_pool;
  uint64_t hash;  // 0: frozen before imaging
  uint32_t nb_terms;
  uint32_t table_size;
  uint64_t offsets;  // d_int image
  uint32_t text_length, pad0;
  uint64_t text;  // d_string image
  uint32_t frozen, pad1;
  uint64_t shash;   // static_hash_string image
  uint64_t flags;   // d_string image
  uint64_t parent;  // 0
};
static_assert(sizeof(vix_alph_image_record) == 112);
static_assert(offsetof(vix_alph_image_record, nb_terms) == 48 &&
              offsetof(vix_alph_image_record, offsets) == 56 &&
              offsetof(vix_alph_image_record, text) == 72 &&
              offsetof(vix_alph_image_record, frozen) == 80 &&
              offsetof(vix_alph_image_record, shash) == 88 &&
              offsetof(vix_alph_image_record, flags) == 96 &&
              offsetof(vix_alph_image_record, parent) == 104);

// ---- the index image (.sidx) ----

// Bytes of the image of a local loaded handle (0 for any other handle).
uint64_t size_mmap_vix(const vix* handle);
// Writes the image of a local loaded handle laid out in memory, through a
// checked save; *size (may be null) receives its size. Returns 1, or 0
// after raising code 0 "%s: cannot open file for writing\n" (also for a
// failed write) or "only a local loaded index can be imaged\n".
int create_mmapfile_vix(const vix* handle, const char* path, uint64_t* size);
// The same image written member by member (self address 0). Same results.
int create_mmapfile_direct_vix(const vix* handle, const char* path);
// A new local handle (mmap level 2) with the term table, document table,
// field table and concordance header of the image at view (length bytes,
// 8-aligned), relocated from its self address; nothing else is set (no
// postings, contexts, dictionary or tokenizer); its tables are copies, so
// view may go once it returns. Null after raising code 0
// "Invalid memory image.\n" (or the message of a member's check).
vix* relocate_mmap_vix(const void* view, uint64_t length);
// Maps path and relocates it as relocate_mmap_vix does, except that the
// handle's term, skip and context tables view the mapping in place (the
// document, field and concordance tables are copies); the handle keeps the
// mapping and unmaps it when it is freed. The pool is not used. Null after
// raising code 0 "%s: cannot open file\n", "mmap() load error\n" or the
// relocation's message.
vix* get_mmap_vix_with_plmr(const char* path, plmr* pool);

// ---- the dictionary image (.salph) ----

// Bytes of the image of a frozen root dictionary (0 for any other).
uint64_t size_mmap_vix_alph(const vix_alph* dict);
// Writes the image of a root dictionary laid out in memory (the dictionary
// is frozen first). Returns 1, or 0 after raising code 0 "%s: cannot open
// file for writing\n" or "only a root dictionary can be imaged\n".
int create_mmapfile_vix_alph(vix_alph* dict, const char* path, uint64_t* size);
// The same image written member by member (self address 0).
int create_mmapfile_direct_vix_alph(vix_alph* dict, const char* path);
// A frozen dictionary (count 1, owner -1) over the image at view: its
// offsets, texts and flags are copied, its static hash is read in the
// image, so view must outlive it. Null after raising code 0 "Invalid memory
// image.\n" (or the static hash's message).
vix_alph* relocate_mmap_vix_alph(const void* view, uint64_t length);
// Maps path and relocates it; the dictionary keeps the mapping and unmaps
// it when its last count is released. The pool is not used. Null after
// raising as get_mmap_vix_with_plmr.
vix_alph* get_mmap_vix_alph_with_plmr(const char* path, plmr* pool);
vix_alph* load_mmap_vix_alph(const char* path);
// Releases a mapped dictionary (release_vix_alph).
void free_mmap_vix_alph(vix_alph* dict);
// Reads prefix.alph, freezes it and writes prefix.salph. Returns the image
// size, or 0 when prefix.alph does not load or the write failed (raised).
uint64_t make_salph_vix_alph(const char* prefix);

// ---- the records one by one ----
// Each record's image is its block with its members as inside the index
// image: the document table, the field table and the concordance header,
// the whole handle image, the dictionary image. size: its bytes (0 for a
// null record, or a handle or dictionary the writers above refuse; a
// dictionary must be a frozen root). copy: lays it out at buffer (room for
// size bytes, 8-aligned, zeroed) for the buffer's address; the bytes used,
// or 0. write_direct: writes it at the stream's position (a multiple of
// 8), member locations being file positions; the bytes written, or 0 when
// the position is not aligned or a write failed.
uint64_t size_mmap_vix_docs(const vix_docs* docs);
uint64_t size_mmap_vix_fields(vix_fields* fields);
uint64_t size_mmap_vix_ccd(const vix_ccd* ccd);
uint64_t copy_mmap_vix(void* buffer, const vix* handle);
uint64_t copy_mmap_vix_docs(void* buffer, const vix_docs* docs);
uint64_t copy_mmap_vix_fields(void* buffer, vix_fields* fields);
uint64_t copy_mmap_vix_ccd(void* buffer, const vix_ccd* ccd);
uint64_t copy_mmap_vix_alph(void* buffer, const vix_alph* dict);
uint64_t write_direct_vix(FILE* stream, const vix* handle);
uint64_t write_direct_vix_docs(FILE* stream, const vix_docs* docs);
uint64_t write_direct_vix_fields(FILE* stream, vix_fields* fields);
uint64_t write_direct_vix_ccd(FILE* stream, const vix_ccd* ccd);
uint64_t write_direct_vix_alph(FILE* stream, const vix_alph* dict);
// get_mmap_vix_with_plmr without a pool; the handle keeps the mapping.
vix* load_mmap_vix(const char* path);
// Releases a mapped handle and its mapping (free_vix).
void free_mmap_vix(vix* handle);

// ---- images of an index by prefix ----

// Opens prefix at level 0 and writes prefix.sidx (in memory) and the
// handle's tokenizer to prefix.tkzo, then prefix.salph from the dictionary
// the handle read from prefix.alph. Returns 1, or 0 after a raise (the
// open's, a write's, "can't load alph file %s\n"); a failed step leaves
// none of the three files.
int create_images_vix(const char* prefix);

#endif  // MVIX_VIX_VIX_SERIALIZED_H
