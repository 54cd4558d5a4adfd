// Wildcard expansion and prefix completion over dictionary automata, and the
// line-file builder of a dictionary automaton.
//
// A dictionary automaton is a finite-state object whose paths are the words
// of a vocabulary. expand_wildcard_fso lists the words a pattern with "*"
// (any run of bytes) and "?" (any one byte) matches, by intersecting the
// dictionary with a pattern automaton whose "*" loops and "?" steps are
// default transitions (byte 63 is the pattern's default symbol). The pattern
// automaton is made deterministic over sets of pattern positions, so a "*"
// loop also reads the byte of a plain transition leaving its state ("*a"
// matches "aa") and no word is listed twice.
//
// Thread safety: the dictionary is only read; each call uses its own work
// objects.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct d_int;
struct d_string;

// Writes every matching dictionary word into output, each preceded by a line
// feed, and returns their number. Returns 0 and leaves output untouched when
// nothing matches (or when the work automata cannot be made).
uint32_t expand_wildcard_fso(d_string* output, const char* pattern, FSOBJECT* dictionary);
// Follows prefix from state 0; when it can be followed to its end, writes
// the entries (the prefix itself first when it ends in a final state, then
// the prefix followed by each path from the reached state, ":" between the
// input and output sides and "/" between outputs), each ended by a zero
// byte, into output (cleared first), and the value of entry i (the final
// state's type) at index i of values. Returns the number of entries; 0 with
// nothing written when the prefix cannot be followed.
uint32_t complete_prefix_fso(d_string* output, d_int* values, const char* prefix,
                             FSOBJECT* dictionary);
// Builds an AT_L44 automaton from the lines of stream with
// build_at_l44_from_lines (the four arguments passed on) and returns it as a
// kind-649345 object the caller owns (free_fso); null when the build failed.
FSOBJECT* build_at_l44_fso(FILE* stream, uint16_t separator, uint32_t count, int flag);
