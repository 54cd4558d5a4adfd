// Builders of AT_L44 automata from lists.
//
// Incremental minimal builders: a list of words (byte strings) or of 32-bit
// label sequences, each with a number n, given in strictly increasing order,
// becomes the minimal acyclic automaton accepting exactly those items; the
// state where an item ends gets type n + 1. Each finished branch is merged
// with an equivalent registered branch as soon as the next item shows that
// it can no longer change, so only the path of the last item is ever
// unminimized. Items out of order are refused with "List not sorted..." (code
// 0) and skipped when the handler returns. States merged away and not reused
// by the end stay as isolated states of type 0; the state count includes
// them.
//
// Line-file builders: one path per line (pieces cut at a separator byte, or
// UTF-16 units), into a trie (small files) or in chunks that are minimized
// and merged pairwise by union like the carries of a binary counter.
//
// Thread safety: each call builds its own objects; the progress lines of the
// chunked builders go to standard error.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct plmr;
struct AT_L44;
struct FSOBJECT;

// Words for inc_build_from_iterator_at_l44: returns the next word (zero
// terminated) and stores its number, or null at the end. *cursor starts at 0
// and belongs to the callback.
using incmin_word_fn = const char* (*)(uint32_t* cursor, uint32_t* number, void* data);
// Sequences for inc_build_from_long_iterator_at_l44: u32 labels ended by
// 100000001, or null at the end.
using incmin_seq_fn = const uint32_t* (*)(uint32_t* cursor, uint32_t* number, void* data);

// Reads lines "word,number" (the word is everything before the last comma,
// the number the decimal text after it; empty lines and lines without a comma
// are skipped) and builds the minimal automaton. With to_at_l13 non-zero the
// result is an AT_L13 object (kind 24), else an AT_L44 object. Null after
// raising code 0 "Unable to open %s." when the file cannot be opened, or when
// memory ran out (or, with to_at_l13, the automaton does not fit AT_L13).
// Caller owns one reference; release with free_fso.
FSOBJECT* txt_incmin_at_l44(const char* path, int to_at_l13);
// The same over words pulled from `next`; empty words are skipped.
FSOBJECT* inc_build_from_iterator_at_l44(incmin_word_fn next, void* data, int to_at_l13);
// The same over label sequences (an AT_L44 object); empty sequences are
// skipped, an item equal to the previous one is skipped without a message.
FSOBJECT* inc_build_from_long_iterator_at_l44(incmin_seq_fn next, void* data);

// ---- line files ----

// A new AT_L44 (capacity 10000) with a new STRING alphabet (an ALP_DIC_D143
// for 1000 strings; tokens get the ids 1, 2, ... in order) holding the paths
// of at most 10000 lines of the open file in `mode` (0: pieces up to the end
// of the line, type 5; 1: pieces up to the end byte, then a decimal number n,
// type n + 1). Reading stops at the end of the file or the first empty line.
// Null after raising code 0 for an unknown mode ("Unknown mode %d") or when
// memory ran out. Caller owns it (free_at_l44).
AT_L44* lst_at_l44_buff(FILE* file, char separator, int mode, char end);
// Clears `a`, makes state 0, and adds the paths of the next `count` lines of
// the open file (stopping at its end or at an empty line) with the labels of
// a's alphabet. A mode 1 line whose pieces do not reach the end byte raises
// "Incorrectly formatted line, expected a separator character '%c'\n=> %s\n"
// and is skipped. `pool` is accepted for the callers' sake and rewound at the
// end. Returns the number of lines read (the empty line included), or -1
// after raising code 0 for an unknown mode.
int add_lines_to_at_l44(AT_L44* a, FILE* file, char separator, int mode, char end, uint32_t count,
                        plmr* pool);
// The same for UTF-16 lines (read_line_d_ustring; *byte_order kept across
// calls, 0 at start). Mode 0: every unit a label, type 5, an empty line adds
// nothing. Mode 1: the units before the first separator unit are the labels,
// the units after it a hexadecimal number n (0 when a digit is not valid),
// type n + 1; a line without the separator is skipped. Another mode reads
// nothing. Returns the number of lines read.
int add_utf16_lines_to_at_l44(AT_L44* a, FILE* file, int mode, uint16_t separator, uint32_t count,
                              int* byte_order);
// The chunked builder over add_lines_to_at_l44 with `alphabet` (on which
// every chunk automaton takes a reference when its owner id is 0). Returns a
// new minimized AT_L44 the caller owns (free_at_l44), or null when memory ran
// out or the mode is unknown. REQUIRES: count > 0.
AT_L44* build_at_l44_from_lines_with_alph(FILE* file, uint32_t count, char separator, char end,
                                          int mode, alph_o* alphabet);
// The chunked builder over add_utf16_lines_to_at_l44 with a new INT
// alphabet; band 0 is marked subsequential at the end.
AT_L44* build_at_l44_from_lines(FILE* file, uint16_t separator, uint32_t count, int mode);
