// Re-encoding an automaton's labels: a byte-labelled finite-state object
// whose labels are characters of one single-byte encoding becomes an
// equivalent one whose paths spell the same words in another encoding. Each
// label may first be widened into a set of alternative characters. A utility
// for building resources.
//
// Thread-safety: the source automaton, the alternatives and the chmap are
// only read (the source through its operation slots).
#ifndef MVCL_RECODE_FSO_H
#define MVCL_RECODE_FSO_H

#include <cstdint>

struct FSOBJECT;
struct hash_string;
struct chmap;

// Returns a new determinized, minimized and trimmed object (caller owns one
// reference; release with free_fso), or null when memory ran out.
// - alternatives (may be null): keys are one-character strings, string
//   values the alternative characters of that label; each alternative starts
//   its own path, so they become parallel paths;
// - each character is converted from `source` to `target` through UTF-16
//   (to_utf16_chmap, from_utf16_chmap); without a chmap, or when the
//   conversion gives nothing, it is kept; a character of several bytes
//   becomes a chain of transitions;
// - a state receives the type of its source state when a path reaches it,
//   so a final start state that no transition reaches loses its type.
// Only band 0 is converted; the labels of any further bands are copied onto
// every transition of the path. Meant for one-band automata.
FSOBJECT* recode_fso_chmap(FSOBJECT* fso, const hash_string* alternatives, int32_t source,
                           int32_t target, const chmap* m);

#endif  // MVCL_RECODE_FSO_H
