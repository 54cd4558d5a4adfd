// Class matchers: a classifier with the tokenizer and the case semantic it
// runs with, and their relocatable memory images.
//
// Image of a class matcher: the 40-byte record, then, each on the next
// 8-byte boundary and only if present, the classifier image, the tokenizer
// image and the case-semantic image. The record's pointer words hold the
// addresses of those parts (file positions in the stream form); the word at
// offset 24 (the lower-case flag and its padding) is copied unchanged. The
// record keeps no relocation base of its own: it is always a part inside a
// larger image whose top record carries the base.
//
// A rebuilt matcher (owner -1) is a new record whose parts are rebuilt from
// the image with the same pool (the heap when none): it lives as long as the
// pool and the mapped bytes. A heap one is released by
// free_clmatcher_image_copy.
//
// Thread-safety: a rebuilt matcher is read-only and may be shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct case_semantic;
struct classifier;
struct image_reloc;
struct plmr;
struct tokenizer_o;

struct clmatcher {
  uint32_t refcount;
  int32_t owner;  // -1: rebuilt from an image
  classifier* classes;
  tokenizer_o* tokenizer;
  uint32_t lower_case;  // 1: token texts are lower-cased
  uint32_t pad;
  case_semantic* semantic;  // null: the text is not normalized
};
static_assert(sizeof(clmatcher) == 40);
static_assert(offsetof(clmatcher, classes) == 8 && offsetof(clmatcher, tokenizer) == 16 &&
              offsetof(clmatcher, lower_case) == 24 && offsetof(clmatcher, semantic) == 32);

// Bytes of the matcher's image; 0 when a present part cannot be imaged.
uint64_t size_clmatcher_image(const clmatcher* m);
// Lays the image out at buffer (8-aligned, room for the size), the pointer
// words holding addresses inside it. Returns the bytes used (0 as above).
uint64_t copy_clmatcher_image(void* buffer, const clmatcher* m);
// Writes the image at the stream's position (a multiple of 8), the pointer
// words holding the file positions where each part's own stream writer put
// it. Returns the bytes written; 0 when the position is not 8-aligned, a
// part cannot be imaged or a write failed.
uint64_t write_clmatcher_image_direct(FILE* stream, const clmatcher* m);
// A new record (owner -1) from the image record at `image`, its classifier,
// tokenizer and case semantic rebuilt with the same pool (every record on
// the heap when pool is null); an absent part stays absent. Null after
// raising code 0 "Invalid memory image.\n" when a check fails (or the
// parts' own refusals), or when memory ran out.
clmatcher* offset_pointers_clmatcher_with_plmr(const void* image, const image_reloc* r, plmr* pool);
clmatcher* offset_pointers_clmatcher(const void* image, const image_reloc* r);
// Releases a matcher rebuilt on the heap with its parts. Null is allowed.
void free_clmatcher_image_copy(clmatcher* m);
