// AT_TAB_L13: the read-only table form of an AT_L13 (kind tag 147).
//
// All transition words lie in one array and each state owns a contiguous
// run of it: state s's transitions are words[offsets[s]] ..
// words[offsets[s] + counts[s] - 1], in the source list's (ascending label)
// order. A word holds the label in bits 24-31 and the arrival in bits 0-23,
// as in AT_L13. Three per-state arrays and one word array, so the automaton
// is written and read in a few block transfers. Built once from an AT_L13 or
// read; never changed: as a finite-state object it offers the extended
// (X) walking interface only, and every editing or legacy slot refuses.
//
// File body (write_at_tab_l13): 147, version 2, the properties, the counts of
// states and transitions, the per-state counts, offsets and types, the
// number of words and the words (doc/formats/at_tab_l13.md).
//   v2: the only version written or read.
//
// References: a new record has count 0; holders raise it when its owner id is
// 0 and release with free_at_tab_l13. Owner -1 marks a record whose arrays
// belong to an image.
//
// Thread safety: read-only after construction; lookups keep no state and may
// run in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AT_L13;
struct FSOBJECT;
struct fso_props;

inline constexpr uint32_t AT_TAB_L13_TAG = 147;
inline constexpr uint32_t AT_TAB_L13_VERSION = 2;

struct AT_TAB_L13 {
  int32_t refcount;
  int32_t owner;
  fso_props* props;  // one band
  uint32_t nb_states;
  uint32_t nb_transitions;
  uint32_t* types;    // per state: 0 not final, else the terminal type
  uint32_t* counts;   // per state: number of transitions
  uint32_t* offsets;  // per state: index of its first word
  uint32_t nb_words;
  uint32_t* words;  // label << 24 | arrival
};
static_assert(sizeof(AT_TAB_L13) == 64);
static_assert(offsetof(AT_TAB_L13, props) == 8 && offsetof(AT_TAB_L13, nb_states) == 16 &&
              offsetof(AT_TAB_L13, types) == 24 && offsetof(AT_TAB_L13, counts) == 32 &&
              offsetof(AT_TAB_L13, offsets) == 40 && offsetof(AT_TAB_L13, nb_words) == 48 &&
              offsetof(AT_TAB_L13, words) == 56);

// A new table of aut: per state in order its type, its offset (the words so
// far) and its count, its transitions appended in list order; a one-band
// copy of the source's properties. Null when memory ran out. Caller owns it
// (count 0); release with free_at_tab_l13(tab, 0).
AT_TAB_L13* at_tab_l13_of_at_l13(const AT_L13* aut);

// Nothing when owner differs from the record's owner id and that id is not
// -1; with a count below 2 frees the properties, the four arrays (unless the
// owner id is -1) and the record; otherwise decrements the count. Null
// allowed.
void free_at_tab_l13(AT_TAB_L13* tab, int32_t owner);

// Writes the body (147, 2, properties, counts, arrays). Returns 1, or 0 when
// the stream reported a write error.
int write_at_tab_l13(FILE* file, const AT_TAB_L13* tab);

// Reads a body written by write_at_tab_l13 through a bounded reader. Null
// after raising code 0 with "Incorrect object type (%u)\n" (first word not
// 147), "Unknown version (%u)\n" (not 2), or "Incorrect AT_TAB_L13 body\n"
// when a count, offset, run or arrival does not fit the stream or the
// table (so walking the result never leaves its arrays). Caller owns the
// record (count 0).
AT_TAB_L13* read_at_tab_l13(FILE* file);

// The type of the state reached from state 0 by the bytes of the
// NUL-terminated text (at each state the first word of its run with that
// label), or 100000000 when a byte has no transition or the state reached is
// not final (or the table has no state).
uint32_t lookup_at_tab_l13(const char* text, const AT_TAB_L13* tab);

// Writes the text view ("AUTOMATON OF TYPE AT_TAB_L13.", the properties,
// then "[state,type]:" and "-%c->%d," per transition); returns the state
// count.
uint32_t display_at_tab_l13(FILE* file, const AT_TAB_L13* tab);

// The structural checks through a temporary finite-state wrapper (raises
// code 0 when the transition count differs from the runs). Returns 1.
int check_at_tab_l13(AT_TAB_L13* tab);

// ---- as a finite-state object (kind 147) ----

// An empty kind-147 object (for the generic reader's read slot).
FSOBJECT* new_at_tab_l13_fso();
// Wraps a table: copies its counts and raises its count when its owner id is
// 0. Null when no memory. Caller owns one reference; release with free_fso.
FSOBJECT* at_tab_l13_fso_wrap(AT_TAB_L13* tab);
