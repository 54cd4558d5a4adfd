// Speller tokenizers: the three small tokenizer kinds a speller splits texts
// with.
//
//   234338  English-style words: contractions ("don't", "we'll") and names
//           with an apostrophe after a capital O ("O'Brien") stay whole;
//           tokens holding * + = < > # are dropped.
//   2343389 the strict variant: also drops tokens with digits, '_', '^' and
//           backslash commands; a period is kept inside and at the very end
//           of a word ("end." at the end of the text).
//   41691   marked-up text: text runs and markup segments ("<...>"); markup
//           is returned as tokens only when keep_markup is nonzero.
//
// A token filled by these kinds has its character start and end (byte
// offsets of its first and last byte) and its text set; nothing else.
//
// References: each object holds one reference to its private record.
// Thread safety: a tokenizer is read-only while walking and may be shared,
// each walk with its own token record. keep_hyphens_speller_tokenizer changes
// every word tokenizer of kind 234338 at once; call it before walks start.
#pragma once

#include <cstddef>
#include <cstdint>

struct image_reloc;
struct token;
struct tokenizer_o;

inline constexpr uint32_t WORD_SPELLER_TOKENIZER_KIND = 234338;
inline constexpr uint32_t STRICT_SPELLER_TOKENIZER_KIND = 2343389;
inline constexpr uint32_t MARKUP_SPELLER_TOKENIZER_KIND = 41691;

// The private record of the word kinds.
struct speller_tokenizer_rec {
  int32_t refcount;
  int32_t owner;
};

// The private record of the markup kind.
struct markup_speller_tokenizer_rec {
  int32_t refcount;
  int32_t owner;
  int32_t keep_markup;  // nonzero: markup segments are tokens too
};

// Segment types of split_markup_segment.
inline constexpr int MARKUP_SEGMENT_TEXT = 1;
inline constexpr int MARKUP_SEGMENT_TAG = 2;
inline constexpr int MARKUP_SEGMENT_OPEN_TAG = 3;  // a '<' without a closing '>'

// New tokenizers. Null when memory ran out. Release with
// free_tokenizer_o(t, 0).
tokenizer_o* new_word_speller_tokenizer();
tokenizer_o* new_strict_speller_tokenizer();
tokenizer_o* new_markup_speller_tokenizer(int32_t keep_markup);
// The words of a marked-up text: the markup tokenizer (with keep_markup)
// chained with a character-set tokenizer of the ASCII and ISO 8859-1
// letters; offsets are in the whole text.
tokenizer_o* new_text_speller_tokenizer(int32_t keep_markup);

// Whether the byte at text[position] belongs to a word under the rule of
// the word kind t (234338 or 2343389): not the end of the text and not a
// separator; an apostrophe only where the skip phase would not pass over it
// (it starts a contraction or follows a capital O, and is not the text's
// first byte); a period only where reading a word would not stop at it.
// Any other byte, dropping bytes included, answers 1. 0 for another kind.
// REQUIRES: position is within the NUL-terminated text (the NUL included).
int is_word_byte_speller_tokenizer(const tokenizer_o* t, const char* text, size_t position);

// Images (image size and copy slots): the object record, then the private
// record 8-aligned (176 + 8 bytes for the word kinds, 176 + 16 for the
// markup kind).
//
// Rebuilds a tokenizer from its image at `image` (inside r's bounds): the
// three speller kinds (a new object whose private record is the image's),
// the character-set tokenizer and two-level tokenizers over these (their
// outer and inner tokenizers relocated in turn, at most 8 levels deep). The object has owner -1 and
// is released through its free_mapped slot. Null after raising code 0 "Unknown type of object in
// offset_pointers_tokenizer_o." for another kind, or the image refusal for an image that fails its
// checks.
tokenizer_o* offset_pointers_tokenizer_speller_o(const void* image, const image_reloc* r);

// The tokenizer registry's rows of the three kinds (mvtkzo/tokenizer_kind.h):
// an empty object ready for its read slot, and the relocation above (the
// pool is not used). The file form after the kind code is u32 version 1
// and, for the markup kind, u32 keep_markup (0 or 1); the read slots raise
// code 0 "Unknown object version." or "Bad speller tokenizer data.".
struct plmr;
tokenizer_o* new_empty_word_speller_tokenizer(plmr* pool);
tokenizer_o* new_empty_strict_speller_tokenizer(plmr* pool);
tokenizer_o* new_empty_markup_speller_tokenizer(plmr* pool);
tokenizer_o* relocate_speller_tokenizer_kind(const void* image, const image_reloc* r, plmr* pool);

// From now on, hyphenated words stay one token in every tokenizer of kind
// 234338 (the '-' is no longer a separator).
void keep_hyphens_speller_tokenizer();

// The segment at *offset of text: 0 at the end of the text; else 1 with
// *offset the segment's first byte, *end its last and *type its
// MARKUP_SEGMENT_* type.
int split_markup_segment(const char* text, uint32_t* offset, uint32_t* end, int* type);
// The same, except that a segment starting with "<script" or "<SCRIPT"
// runs to the end of the first closing "</script" or "</SCRIPT" tag (type
// 2), or to the end of the text when there is none (type 3), so that script
// text is never a text run.
int split_markup_segment_script(const char* text, uint32_t* offset, uint32_t* end, int* type);
