// Memory images of dictionary objects of variants 1, 2 and 3.
//
// Each variant's image starts with its own record (below) and keeps its
// members after it, each at the next 8-byte boundary.
//
// Affix dictionary (variant 1): the 64-byte record, then four tables of one
// pointer per entry (stems, prefixes, suffixes, infos), each followed by the
// images of the members it points to (automata, then d_strings images);
// absent members are 0.
//
// Chained dictionary (variant 2): the 80-byte record, then the chain
// lengths, the chain automata table (one pointer per chain) with per chain
// its array of automaton pointers followed by the image of each automaton
// it points to, the chain infos table likewise with d_strings images, the
// chain ids table with per chain its u32 id array, then the distinct
// dictionaries' automata table with their images and their info lists
// table with their images. A dictionary used at several positions is
// stored once per use and once more among the distinct ones; relocation
// rebuilds the chains from the ids and the distinct members.
//
// Pattern segmenter (variant 3): the 112-byte record, then, each at the next 8-byte
// boundary: the pattern automaton's image, the replacement table (one
// pointer per entry) with each entry's offset array, the replacement
// counts, the main automaton's image, the root and tag tables with their
// arrays, the analysis counts, the tag grammar's image and the string
// pool. Pointer words hold addresses inside the image as it was laid out;
// the record keeps that base and the image's size, and relocation checks
// every pointer, count and size against the bytes it is given before using
// them. Automata without an image form of their own (word lists) are packed
// into the direct-access kind for the image.
//
// Images are made in memory; the file writers write such an image, so a
// file never holds an image whose pointers were not laid out. The plain
// segmenter has no image form.
//
// Thread-safety: a relocated object is read-only and may be shared; it
// lives as long as the image bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct image_reloc;
struct mdic_o;
struct plmr;

struct mdic_o_pattern_image {
  uint32_t code;  // 3
  uint32_t extra_refs;
  uint64_t patterns;             // automaton image, or 0
  uint64_t replacement_table;    // replacement_entries pointers to u32 arrays
  uint64_t replacement_counts;   // replacement_entries x u32
  uint32_t replacement_entries;  //
  uint32_t main_entries;         //
  uint64_t main;                 // automaton image
  uint64_t root_table;           // main_entries pointers to u32 arrays
  uint64_t tag_table;            // the same for the tags
  uint64_t analysis_counts;      // main_entries x u32
  uint64_t grammar;              // automaton image, or 0
  uint64_t pool;                 // pool_size bytes, the last one NUL
  uint64_t pool_size;
  uint64_t image_size;    // bytes of the whole image
  uint64_t self_address;  // the base the pointers were laid out for
};
static_assert(sizeof(mdic_o_pattern_image) == 112);
static_assert(offsetof(mdic_o_pattern_image, main) == 40 &&
              offsetof(mdic_o_pattern_image, self_address) == 104);

struct mdic_o_affix_image {
  uint32_t code;  // 1
  uint32_t extra_refs;
  uint32_t entries;
  uint32_t reserved;  // 0
  uint64_t stems;     // entries pointers to automaton images (0: absent)
  uint64_t prefixes;  // the same
  uint64_t suffixes;  // the same
  uint64_t infos;     // entries pointers to d_strings images (0: absent)
  uint64_t image_size;
  uint64_t self_address;
};
static_assert(sizeof(mdic_o_affix_image) == 64);
static_assert(offsetof(mdic_o_affix_image, stems) == 16 &&
              offsetof(mdic_o_affix_image, self_address) == 56);

struct mdic_o_chain_image {
  uint32_t code;  // 2
  uint32_t extra_refs;
  uint32_t chains;
  uint32_t dictionaries;
  uint64_t chain_lengths;        // chains x u32
  uint64_t chain_automata;       // chains pointers to arrays of automaton pointers
  uint64_t chain_infos;          // chains pointers to arrays of d_strings pointers
  uint64_t chain_ids;            // chains pointers to u32 id arrays
  uint64_t dictionary_automata;  // dictionaries pointers to automaton images
  uint64_t dictionary_infos;     // dictionaries pointers to d_strings images
  uint64_t image_size;
  uint64_t self_address;
};
static_assert(sizeof(mdic_o_chain_image) == 80);
static_assert(offsetof(mdic_o_chain_image, chain_lengths) == 16 &&
              offsetof(mdic_o_chain_image, self_address) == 72);

// Bytes of the object's image; 0 after raising code 0 "Invalid object type"
// for a code other than 1, 2 and 3 (and for a null object), "Unknown
// subobject type\n" for an automaton that has no image form, or "Invalid
// dictionary object.\n" for a segmenter without its main automaton or
// tables of unequal lengths.
uint64_t image_size_mdic_o(const mdic_o* o);
// Lays the image out at buffer (8-aligned, image_size_mdic_o bytes) and
// returns the bytes used (0 as above).
uint64_t copy_image_mdic_o(void* buffer, const mdic_o* o);
// Write the image of an affix dictionary, a chained dictionary or a pattern
// segmenter at the stream's position (made in memory first). Returns the
// bytes written, or 0 after a raise ("Invalid object type" for an object of
// another variant) or when a write failed.
uint64_t write_image_affix_mdic_o(FILE* stream, const mdic_o* o);
uint64_t write_image_chain_mdic_o(FILE* stream, const mdic_o* o);
uint64_t write_image_pattern_mdic_o(FILE* stream, const mdic_o* o);
// A new object from the image record at `image`, relocated by r (whose base
// must be the record's self address). The automata are rebuilt over the
// image bytes (which must outlive the object); tables, info lists and the
// pool are copied. Null after raising code 0 "Invalid memory image.\n" when
// any pointer, count or size fails a check, or "Invalid object type" for a
// record of a code other than 1, 2 and 3.
// Release with free_mdic_o before the image bytes go.
mdic_o* relocate_image_mdic_o(const void* image, const image_reloc* r);
// The same with the automata's records taken from the pool (the heap when
// it is null); the object's record and its tables stay on the heap, since
// free_mdic_o releases them. free_mdic_o leaves the pool's memory alone;
// release the object before the pool and the image bytes go.
mdic_o* relocate_image_plmr_mdic_o(const void* image, const image_reloc* r, plmr* pool);
