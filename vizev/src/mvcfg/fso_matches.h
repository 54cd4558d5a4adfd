// Pattern matches over automata and concordance lines.
//
// find_matches_fso lists every stretch of a text automaton (a chain over
// characters or tokens, or any automaton) that a pattern automaton accepts,
// as pairs (start state, end state); the pattern's default symbol of band 0
// matches any text label where no exact transition exists.
// keep_maximal_matches and the printers reduce and show such lists; the
// depth functions measure breadth-first depths; the u16 helpers test and add
// words of 16-bit units; print_concordance_file lists the occurrences of a
// string in the lines of a stream.
//
// Thread safety: the functions keep no state; automata are only read (but
// by add_u16_word_fso).
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct d_int;
struct d_string;
struct hash_lset;
struct pool_set;

// Appends the pairs (start, end) of every match to matches (entries 0, 1,
// 2, ... from the start) in the order found; returns their number. A
// pattern whose initial state is final gives no empty match.
uint32_t find_matches_fso(d_int* matches, FSOBJECT* text, FSOBJECT* pattern);
// The same with the caller's work set (cleared first) and, when types is
// given, entry m receiving the type of the pattern's final state that ended
// match m. `pools` is accepted for callers that bundle work objects.
uint32_t find_matches_with_types_fso(d_int* matches, d_int* types, FSOBJECT* text,
                                     FSOBJECT* pattern, hash_lset* work, pool_set* pools);

// Writes to out the pairs of `matches` (count pairs) whose end is the
// largest for their start and whose start is the smallest for their end,
// each differing from the pair kept before it (the first compared with
// (0, 0)); returns their number. Pairs beyond text_length are dropped.
uint32_t keep_maximal_matches(d_int* out, const d_int* matches, uint32_t count,
                              uint32_t text_length, pool_set* pools);

struct match_print_options {
  int32_t mode;          // 1 concordance lines, 2 marked text
  int32_t maximal_only;  // 1: only maximal matches
  uint32_t left_width;
  uint32_t right_width;
  char* open_marker;   // owned
  char* close_marker;  // owned
};

// Widths of 100000000 become 10 (left) and 40 (right); null markers "<<" and
// ">>"; markers are copied; maximal_only starts at 0. Null when memory ran
// out. Free with free_match_print_options.
match_print_options* new_match_print_options(int32_t mode, uint32_t left, uint32_t right,
                                             const char* open_marker, const char* close_marker);
void free_match_print_options(match_print_options* o);

// Mode 1: one line per match, "%s%s%s%s%s\n" (left context padded with
// spaces to the left width, open marker, matched text, close marker, right
// context). Mode 2: the text with the markers inserted at every match start
// and end (at one position, closing markers before opening ones), then a
// line feed. Positions are byte offsets into text; pairs outside it are
// skipped.
void print_matches(FILE* stream, const char* text, uint32_t count, const d_int* matches,
                   const match_print_options* o, pool_set* pools);
// The same, but in mode 1 the matched text is the next of the zero-ended
// strings of match_texts (one per pair).
void print_matches_with_texts(FILE* stream, const char* text, uint32_t count, const d_int* matches,
                              const char* match_texts, const match_print_options* o,
                              pool_set* pools);

// Breadth-first depth of every state reached from state 0 (into depths when
// given; other entries untouched); returns the greatest depth.
uint32_t depths_fso(d_int* depths, FSOBJECT* fso);
using depth_visit_fn = void (*)(uint32_t source_state, uint32_t counter);
// The same, calling tree_edge(source, counter) when a state is first reached
// (before edge for that transition) and edge(source, counter) for every
// transition; one counter grows by one at each call. tree_edge is first
// called once with (0, 0). Either callback may be null.
uint32_t visit_depths_fso(d_int* depths, FSOBJECT* fso, depth_visit_fn tree_edge,
                          depth_visit_fn edge);
// Leaves in counts, from entry 0, the number of states at each depth from 0
// to the greatest, which it returns.
uint32_t depth_counts_fso(d_int* counts, FSOBJECT* fso);

// The type of the state that the zero-ended units reach from state 0
// (100000000 when none).
uint32_t accepts_u16_fso(FSOBJECT* fso, const uint16_t* units);
// Adds the zero-ended units as a path from state (following existing
// transitions first) with the given final type. Returns the last state.
uint32_t add_u16_word_fso(FSOBJECT* fso, uint32_t state, const uint16_t* units, uint32_t type);

// Replaces the span of text whose offset entries run from `from` up to the
// first entry equal to `to` (the span starts at the last entry equal to
// `from` before it) by replacement; the offset entries of the replacement
// are `from`, and the rest of the text and its entries move with it.
// Nothing changes when no entry equals `to` or none before it equals
// `from`. REQUIRES: offsets has one entry per byte of text.
void replace_span_d_string(d_string* text, d_int* offsets, int32_t from, int32_t to,
                           const char* replacement);

// For every line of in (at most 10000 bytes, line end removed) prints each
// occurrence of pattern as "%s << %s >> %s\n" (width bytes before it padded
// with spaces, the occurrence, up to width bytes after it). Occurrences do
// not overlap: the search goes on after each one. Returns their number.
uint32_t print_concordance_file(FILE* out, const char* pattern, FILE* in, uint32_t width);
// Finds the first occurrence of pattern (pattern_length bytes) in text that
// starts at or after position; returns 1 with *start and *end (just after
// it) set, else 0.
int find_next_occurrence(uint32_t* start, uint32_t* end, uint32_t position, const char* text,
                         const char* pattern, uint32_t pattern_length);
