// Memory images of the pattern segmenter (dictionary object variant 3).
//
// An image is the 104-byte record below, then, each at the next 8-byte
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
// Images are made in memory; the file writer writes such an image, so a
// file never holds an image whose pointers were not laid out. Variants 1
// and 2 and the plain segmenter have no image here.
//
// Thread-safety: a relocated object is read-only and may be shared; it
// lives as long as the image bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct image_reloc;
struct mdic_o;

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

// Bytes of the object's image; 0 after raising code 0 "Invalid object type"
// for a code other than 1, 2 and 3, or "This dictionary object cannot be
// imaged.\n" for variants 1 and 2 and for automata that have no image.
uint64_t image_size_mdic_o(const mdic_o* o);
// Lays the image out at buffer (8-aligned, image_size_mdic_o bytes) and
// returns the bytes used (0 as above).
uint64_t copy_image_mdic_o(void* buffer, const mdic_o* o);
// Writes the image of a pattern segmenter at the stream's position (made in
// memory first). Returns the bytes written, or 0 after a raise or when a
// write failed.
uint64_t write_image_pattern_mdic_o(FILE* stream, const mdic_o* o);
// A new object from the image record at `image`, relocated by r (whose base
// must be the record's self address). The automata are rebuilt over the
// image bytes (which must outlive the object); tables and the pool are
// copied. Null after raising code 0 "Invalid memory image.\n" when any
// pointer, count or size fails a check, or "Invalid object type" for a
// record that is not variant 3.
// Release with free_mdic_o before the image bytes go.
mdic_o* relocate_image_mdic_o(const void* image, const image_reloc* r);
