// The dictionary-and-template word segmenter (type code and file magic
// 12354039) and the tokenizer-wrapping segmenter (329084798).
//
// The dictionary-and-template segmenter cuts UTF-16 text with an automaton
// over UTF-8 bytes built from dictionary words, templates and regular
// expressions: sentences, all matches, the cheapest path over unit
// positions (a single unit outside the dictionary costs 1000), runs of
// ASCII units handed to an ordinary tokenizer (information "ASCII"), runs of
// other units outside the dictionary joined into one word of type 0
// ("UNKNOWN"), dictionary words of type 2 (5 when the information begins
// with "W"), and, with the split switch on, words of four units or more cut
// into their dictionary parts.
//
// The wrapping segmenter puts an mvdic_tkzo tokenizer behind the segmenter
// interface: it converts the UTF-16 text to UTF-8, lets the tokenizer cut it
// and reports UTF-16 offsets.
//
// Segmenter bodies (u32 little-endian, doc/formats/mvdic.md):
//   12354039 kind: version 1, automaton (kind tag and body), information
//   count, strings (d_strings), ASCII tokenizer (kind code and body), split
//   switch. 329084798 kind: 329084798, then the mvdic_tkzo record.
//
// References: a segmenter is counted on the u_tokenizer_o; its data goes
// with it. Thread safety: read-only while states walk over it.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_strings;
struct FSOBJECT;
struct tokenizer_o;
struct u_tokenizer_o;

inline constexpr uint32_t MVDIC_SEG_VERSION = 1;
inline constexpr uint32_t MVDIC_WORD_UNKNOWN = 0;
inline constexpr uint32_t MVDIC_WORD_DICTIONARY = 2;
inline constexpr uint32_t MVDIC_WORD_W = 5;

struct mvdic_seg_data {
  FSOBJECT* dic;     // over UTF-8: entry -> information number + 1
  d_strings* infos;  // information k at index k
  uint32_t nb_infos;
  tokenizer_o* ascii;  // one count held
  uint32_t split;      // 0 off
};

// A new dictionary-and-template segmenter without data (count 0).
u_tokenizer_o* u_tokenizer_new_mvdic();
// The same over data, which it takes over.
u_tokenizer_o* u_tokenizer_new_mvdic_with(mvdic_seg_data* data);
// The data of a segmenter of this kind, or null.
mvdic_seg_data* mvdic_seg_data_of(const u_tokenizer_o* segmenter);
// Zero-filled data; release with free_mvdic_seg_data.
mvdic_seg_data* new_mvdic_seg_data();
void free_mvdic_seg_data(mvdic_seg_data* data);
// Sets the split switch of a segmenter of this kind.
void set_split_mvdic(u_tokenizer_o* segmenter, uint32_t value);
// Reads the body after the magic (the read slot's work): null for another
// version (nothing raised) or after raising code 0 for a damaged body.
mvdic_seg_data* read_mvdic_seg_data(FILE* stream);
int write_mvdic_seg_data(FILE* stream, const mvdic_seg_data* data);

// A new tokenizer-wrapping segmenter without a tokenizer (count 0).
u_tokenizer_o* u_tokenizer_new_from_tkzo();
// The same over an mvdic_tkzo object (which it takes over). Null when the
// tokenizer is of another kind.
u_tokenizer_o* u_tokenizer_new_from_tkzo_with(tokenizer_o* tokenizer);
