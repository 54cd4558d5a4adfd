// Sentences of UTF-16 text for the CJK path: the sentence walks of utkzo,
// the wrapper of a word segmenter. A document converted to UTF-16 is walked
// sentence by sentence; each sentence is converted back and segmented.
//
// Sentence rules (code units): U+0021, U+003F, U+3002, U+FE52, U+FE56,
// U+FE57, U+FF01 and U+FF1F end a sentence; a full stop (U+002E, U+FF0E)
// ends one only when white space follows (U+000A, U+000D, U+0020, U+00A0,
// U+2000 to U+200B, U+2028, U+2029, U+202F, U+205F, U+3000), the white-space
// unit then belonging to the end. A sentence holds at most 10000 units; a
// longer stretch is cut and the next sentence continues there.
//
// Two pairs of walks: the plain walks consume the sentence end without
// copying it (`end` is the last unit before it); the with-end walks copy it.
// `consumed` counts every unit a sentence used up, its end included, so the
// next sentence starts at start + consumed.
//
// Thread safety: a walk keeps its state in its sentence_iter; the utkzo is
// only read.
#pragma once

#include <cstdint>

struct d_ustring;
struct utkzo;

inline constexpr uint32_t UTKZO_SENTENCE_MAX = 10000;

struct sentence_iter {
  int32_t refcount;
  int32_t owner;
  uint32_t start;     // offset in units of the current sentence in the text
  uint32_t end;       // offset of its last unit (start + units copied - 1)
  d_ustring* units;   // NUL-terminated copy of the current sentence
  uint32_t consumed;  // units of the text the sentence used up, its end included
};

// A walk state with a sentence buffer of 1000 units. Null when memory ran
// out. The utkzo is not used by the walks and may be null. Release with
// free_sentence_iter_utkzo.
sentence_iter* new_sentence_iter_utkzo(const utkzo* u);
// Owner-first rule: nothing for a foreign owner; a count of 2 or more drops
// by one; otherwise frees the buffer and the state. Null is ignored.
void free_sentence_iter_utkzo(sentence_iter* state, const utkzo* u, int32_t owner);

// The first sentence of the NUL-terminated UTF-16 text, its end consumed but
// not copied. Returns state, or null when the text is empty.
sentence_iter* first_sentence_utkzo(sentence_iter* state, const uint16_t* text, const utkzo* u);
// The sentence at start + consumed of the previous one; null when the rest
// of the text is empty.
sentence_iter* continue_sentence_utkzo(sentence_iter* state, const uint16_t* text, const utkzo* u);
// The same walks with the sentence end copied into the sentence.
sentence_iter* first_sentence_with_end_utkzo(sentence_iter* state, const uint16_t* text,
                                             const utkzo* u);
sentence_iter* continue_sentence_with_end_utkzo(sentence_iter* state, const uint16_t* text,
                                                const utkzo* u);

uint32_t sentence_start_utkzo(const sentence_iter* state);
uint32_t sentence_end_utkzo(const sentence_iter* state);
// The copied sentence (NUL-terminated), valid until the next walk.
const uint16_t* sentence_units_utkzo(const sentence_iter* state);
