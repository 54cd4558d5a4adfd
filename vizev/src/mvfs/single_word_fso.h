// single_word_fso: a read-only finite-state kind (tag 298374839) that
// presents one byte string as an automaton without building states: state i
// stands for the first i bytes read, state n (the text's length) is the only
// final state (type 1), and state i < n has one transition, labelled with
// byte i, to state i + 1. Generic algorithms (intersection, lookup, path
// enumeration) can thus take a single word as one operand. The kind has no
// file form.
//
// References: records and objects start with count 0 and owner 0. An object
// made by wrap_single_word_fso holds one reference on its record and frees
// it at its last release.
//
// Thread safety: a record is changed by one thread at a time; a wrapped
// object may be walked by several threads, each with its own cursor, while
// nobody sets the text.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_string;
struct fso_props;

inline constexpr uint32_t SINGLE_WORD_FSO_TAG = 298374839;

struct single_word_fso {
  int32_t refcount;
  int32_t owner;
  d_string* text;    // capacity 300 at creation
  uint32_t length;   // bytes of text
  fso_props* props;  // one band
};

// A record with an empty text and new one-band properties. Null when memory
// ran out. Release with free_single_word_fso.
single_word_fso* new_single_word_fso();
// Copies text into the record and sets its length. Returns 1, 0 when memory
// ran out.
int set_text_single_word_fso(single_word_fso* w, const char* text);
// A new object of the kind over w (one reference taken), with the state count
// length + 1 and the transition count length as they are now: set the text
// before wrapping. Null when memory ran out. Caller owns it (free_fso).
FSOBJECT* wrap_single_word_fso(single_word_fso* w);
// A new object of the kind without record (counts 0). Null when memory ran
// out.
FSOBJECT* new_empty_single_word_fso();
// Only a holder passing the record's owner acts: at a count of 1 or less
// frees the text, the properties and the record; otherwise drops one count.
void free_single_word_fso(single_word_fso* w, int32_t owner);
