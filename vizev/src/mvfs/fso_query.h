// Questions asked of finite-state objects: is a label sequence, a text or a
// delimited tuple string accepted and with which state type, which prefixes
// of a text are entries, and where in a text the patterns of an automaton
// match. Written against the slots, with direct paths for AT_L13 and
// AT_DIR_13.
//
// The answer of a lookup is a state type: the value of the final state
// reached, MV_NONE (100000000) when the input is not accepted.
//
// Match lists (the apply_anchored family): match k is the pair (start, end)
// at positions 2k and 2k + 1 of a d_int, its type at position k of a second
// d_int. start indexes the scanned text, which begins with the start mark
// (byte 2) when the object's start_anchor is set; end indexes the text as
// given (the last byte of the match). Modes: 0 the longest match from each
// start, 1 every match, 2 the first (shortest) match. With end_anchor set
// the end mark (byte 3) follows the text.
//
// Thread safety: each call walks with its own transition buffer, so several
// callers may query one shared object (except lazy kinds); the trace switch
// is process-wide.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;
struct d_int2;
struct alph_o;

// The type reached from state 0 by labels (spaceDim labels per step, ended
// by FSO_END), or MV_NONE when a step has no transition or the end state is
// not final. The object's reset slot is called first when it has one.
uint32_t isin_num_fso(FSOBJECT* fso, const uint32_t* labels);
// The same walk from `state`.
uint32_t isin_num_from_fso(FSOBJECT* fso, const uint32_t* labels, uint32_t state);

// The type of the text (its bytes as labels) from state 0 / from `state`.
// AT_DIR_13 objects use their direct lookup (state is then a base).
uint32_t lookup_string_fso(FSOBJECT* fso, const char* text);
uint32_t lookup_string_from_fso(FSOBJECT* fso, const char* text, uint32_t state);

// Deterministic lookup of a text. AT_L13 objects look the text up directly
// (separators play no part). Otherwise one CHAR band takes each byte as a
// label, and any other object reads the text as a delimited tuple string:
// for band i the token runs to the next sep1, sep2 or the end and is looked
// up in band i's alphabet; after the last band the next tuple begins. A
// token missing from its alphabet answers MV_NONE. labels, when given,
// receives the label sequence and must hold one label per text byte plus
// one; otherwise a block is allocated. The text is split in place and
// restored, so it must be writable.
uint32_t isin_det_fso(char* text, FSOBJECT* fso, char sep1, char sep2, uint32_t* labels);

// Non-deterministic lookup: the delimited string becomes an STR_FSO over
// fso's band alphabets and the answer is fso's type at the first pair of
// final states reached by walking both together (first_common_final_fso),
// MV_NONE when none is reached, 0 when a token is not in its band's
// alphabet. pairs, when given, is cleared and reused.
struct pair_lset;
uint32_t isin_undet_fso(char* text, FSOBJECT* fso, char sep1, char sep2, uint32_t* labels,
                        pair_lset* pairs);
// isin_det_fso unless fso's deterministic property is 0 (no), then
// isin_undet_fso.
uint32_t isin_fso(char* text, FSOBJECT* fso, char sep1, char sep2, uint32_t* labels);

// Splits a delimited string over n band alphabets into labels (into
// `labels` when given, one label per text byte plus one, else a block of
// its own) and returns a new STR_FSO object of n bands holding the
// alphabets (not owned) and a copy of the labels; null when a token is
// missing from its alphabet. A single CHAR band takes each byte as a label.
// Caller owns the result and frees it with its destroy slot (the string
// kind has no release slot, so free_fso does nothing).
FSOBJECT* build_str_fso_from_text(uint32_t* labels, const char* text, char sep1, char sep2,
                                  uint32_t n, alph_o** alphabets);
// Fills an existing STR_FSO object (a new one when fso is null) from a
// delimited string: with sep2 nonzero and alphabets other than a single
// CHAR band the text is split as above, otherwise each byte, as a one-byte
// text, is looked up in band 0's alphabet. Returns null when a token is
// missing (a new object is then freed), else the object with nb_states =
// rows + 1 (a new one is freed with its destroy slot). Another kind raises code 0 ("The fso in
// string_to_fso_buff has to be of type STR_FSO") and returns null. REQUIRES: an existing object has
// n bands.
FSOBJECT* string_to_fso_buff(FSOBJECT* fso, const char* text, char sep1, char sep2, uint32_t n,
                             alph_o** alphabets);

// Walks the first `length` bytes of text from state 0 (band 0); before each
// step and after the last one, a final state appends (bytes consumed, type)
// to positions and types (from index 0). Stops at the first byte without a
// transition. Returns the number of pairs appended.
uint32_t match_prefixes_fso(d_int* positions, d_int* types, FSOBJECT* fso, const char* text,
                            uint32_t length);

// The match lists described above. Return the number of matches; 0 for a
// null object.
uint32_t apply_anchored_positions_fso(d_int* positions, const char* text, FSOBJECT* fso, int mode);
uint32_t apply_anchored_fso(d_int* positions, d_int* types, const char* text, FSOBJECT* fso,
                            int mode);
// The same over the text lower-cased byte by byte (C library rule).
uint32_t apply_anchored_lower_fso(d_int* positions, const char* text, FSOBJECT* fso, int mode);
uint32_t apply_anchored_lower_typed_fso(d_int* positions, d_int* types, const char* text,
                                        FSOBJECT* fso, int mode);
// As apply_anchored_fso, with group marks: labels 17 and 18 on band 0 open
// and close a captured group without consuming text. When both group_counts
// and groups are given, match k stores its number of groups at
// group_counts[k] and their (start, end) pairs in row k of groups, columns
// 2j and 2j + 1.
uint32_t apply_anchored_groups_fso(d_int* positions, d_int* types, d_int* group_counts,
                                   d_int2* groups, const char* text, FSOBJECT* fso, int mode);
