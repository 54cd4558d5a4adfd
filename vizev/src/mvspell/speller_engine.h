// speller_engine: the small working record a speller keeps for its user
// dictionaries and its look-ups: the buffer into which the word check
// case-folds a word before looking it up, and the transition cursor and
// label buffer with which words are added as paths of a dictionary's
// automaton. The cursor belongs to one automaton at a time (it holds one
// reference to it) and is kept from one added word to the next; a word
// added to another automaton makes a cursor of that one.
//
// References: created with count 0 and owner 0; the speller holds it and
// releases it with free_speller_engine. Thread safety: used by the one
// caller that adds words to, or checks words with, its speller.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct d_string;

struct speller_engine {
  int32_t refcount;
  int32_t owner;
  uint32_t reserved;        // 100000000, not read
  d_string* buffer;         // case-folded words for look-ups (capacity 100)
  void* cursor;             // a transition cursor of cursor_fso, null until first use
  FSOBJECT* cursor_fso;     // the automaton of the cursor (one reference), or null
  uint32_t path_buffer[4];  // the labels of one transition while a path is added
};

// A new record with an empty buffer and no cursor. Null when memory ran out.
speller_engine* new_speller_engine();
// Count rule: at most 1 frees the buffer, the cursor (through its
// automaton), the reference to that automaton and the record; else the
// count drops when owner matches. Null allowed.
void free_speller_engine(speller_engine* e, int32_t owner);
// The same without looking at the count.
void free_parts_speller_engine(speller_engine* e);
// 1 (the record has nothing to check).
int assert_speller_engine(const speller_engine* e);
// Prints "SPELLER ENGINE SIZE: %d\n" with the record's size plus the image
// size of its buffer and returns that size; 0 when the stream's error flag
// is set after printing.
uint64_t display_memory_speller_engine(FILE* stream, const speller_engine* e);
// A transition cursor of f: the kept one when it is f's, else a new one
// that replaces it (the old one freed through its automaton, whose
// reference is released; f gets one). Null when no cursor could be made.
void* cursor_speller_engine(speller_engine* e, FSOBJECT* f);
