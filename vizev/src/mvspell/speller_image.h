// Memory images of spellers: a speller and the parts it is built from laid
// out as one file that is mapped read-only and turned back into a working
// speller without parsing its automata.
//
// Layout (every piece on an 8-byte boundary from the image start, gaps
// zeroed; pointer words hold the address the piece had when the image was
// laid out, 0 for an absent piece):
//   header (48 bytes): u32 106, u32 speller type 32098, u32 image version 3,
//     u32 0, u64 layout base, u64 image size, two u64 0;
//   the speller record up to its engine record (the working records are
//     not carried: their words are 0), then depth first:
//   core: the core record, its main automaton (object image), gene map
//     image, checking automaton and AT_DIR_13 check dictionary (the
//     first-letter tables are rebuilt when mapped);
//   context: the context record, the slots of its phases, each phase record
//     (procedure words 0);
//   accents (accent table image); the three tokenizers (tokenizer images);
//   map_to and map_from (256 bytes each); the words added at run time in
//   their table form (AT_TAB_L13 image); the phrase matcher (class-matcher
//   image); the user dictionaries: u32 slot count, u32 current position
//   (100000000 for none), then per slot u32 present, u32 active, u32 read
//   from a file, u32 words added, u64 length and the dictionary's binary
//   form (none for an empty slot), padded to 8. They are read back through
//   the dictionary reader, active ones activated again.
//
// The image is never trusted: the header's tag, type, version and size must
// match the file, and every pointer and count is checked against the
// mapping before use. A refused image raises code 0 "Invalid memory
// image.\n" and gives null.
//
// A mapped speller is a working speller: its records are fresh (its own
// word state and word engine, its user dictionaries read back, first-letter
// tables rebuilt, phases with the procedures a read phase has, tokenizers
// relocated as speller tokenizers); its automata, gene map classes aside,
// and character maps stay in the mapping.
//
// Thread safety: a mapped image may be shared by any number of readers;
// the speller made from it follows the speller's own rules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mvstd/mem.h"

struct FSOBJECT;
struct image_reloc;
struct speller;

// v1: the speller record without the phrase matcher.
// v2: the speller record ends with the phrase matcher's pointer word; the
//     added-words table and the class-matcher image follow the character
//     maps.
// v3: the user dictionaries follow the class matcher (the record's user
//     dictionary word points to them); version 2 images are still read.
inline constexpr uint32_t SPELLER_IMAGE_VERSION = 3;
inline constexpr uint32_t SPELLER_IMAGE_MIN_VERSION = 2;
inline constexpr uint64_t SPELLER_IMAGE_HEADER = 48;

// A speller made from a mapped image, with the mapping it reads.
struct mapped_speller {
  speller* sp = nullptr;  // owner -1
  void* view = nullptr;
  uint64_t length = 0;
};

// Bytes of the speller's image; 0 after raising code 0 when a part has no
// image form (an automaton kind without one).
uint64_t size_image_speller(const speller* sp);
// Lays the image out at target (8-aligned, zero-filled, size_image_speller
// bytes), pointers being addresses inside target. Returns the bytes used.
uint64_t copy_image_speller(void* target, const speller* sp);
// Writes the image to path through a checked save (nothing is left on
// failure). Stores the size in *size when size is not null. Returns 1, or 0
// after raising code 0 ("%s: cannot open file for writing\n", or why the
// speller has no image).
int create_mmapfile_speller(const speller* sp, const char* path, uint64_t* size);

// The image laid out in a new zero-filled buffer (release with mem_free),
// its automata converted as create_mmapfile_speller converts them; *size
// receives its length. Null after raising as size_image_speller.
void* new_image_speller(const speller* sp, uint64_t* size);
// An automaton of a kind that images carry: f itself, or a new read-only
// copy keeping every transition in f's order, appended to *made (released
// by the caller). Null when no copy could be made.
FSOBJECT* imageable_fso_speller(FSOBJECT* f, std::vector<FSOBJECT*>* made);

// The automaton whose image the stored pointer word names (null for 0),
// with count and owner 0; *ok is cleared when it is refused.
FSOBJECT* relocate_image_fso_speller(const image_reloc* r, const void* stored, bool* ok);

// Maps the image at path and rebuilds the speller. Null after raising code
// 0: "%s: cannot open file\n", "mmap() load error\n" or "Invalid memory
// image.\n".
mapped_speller* load_mmap_speller(const char* path);
// The speller from an image of `length` bytes at view (which must outlive
// it); null after the refusal.
speller* relocate_image_speller(const void* view, uint64_t length);
// Frees a speller made by relocate_image_speller (null allowed).
void free_relocated_speller(speller* sp);
// Frees the speller, then unmaps the file. Null allowed.
void free_mmap_speller(mapped_speller* m);
using mapped_speller_own = std::unique_ptr<mapped_speller, free_fn<free_mmap_speller>>;
