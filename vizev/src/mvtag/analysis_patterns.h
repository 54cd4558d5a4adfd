// Analysis patterns: the symbols concept-rule grammars use to name word
// analyses (a word, a canonical form and tags), their normalization and
// their scanner.
//
// A symbol is a word (a text without "<"), or "<" parts ">", each part
// optional and in this order: a word followed by ";", a canonical form,
// tags each introduced by ":" — `<w;c:t1:t2>`, `<c:t>`, `<c>`, `<w;:t>`,
// `<:t1:t2>`, `<;c:t>`, `<>`. A part runs to the next ";", ":" or ">" (a tag
// to the next ":" or ">"); "::" gives an empty tag; a symbol that ends
// before its ">" keeps what was read.
//
// Thread-safety: the functions keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FSOBJECT;

// The normal form of a grammar label: a label beginning with ":" becomes
// "<" label ">"; a label containing "," and not beginning with it becomes
// "<" (text before the first ",") ";:" (the rest) ">" (so "w,t" becomes
// "<w;:t>"); any other label is copied.
void normalize_pattern_label(std::string* out, const char* label);

// Parts returned by next_symbol_part, and its states.
enum symbol_part : int { SYMBOL_END = 0, SYMBOL_WORD = 1, SYMBOL_CAN = 2, SYMBOL_TAG = 3 };
enum symbol_state : int {
  SYMBOL_START = 0,       // before the symbol
  SYMBOL_DONE = 1,        // after its end
  SYMBOL_AFTER_WORD = 2,  // after a word
  SYMBOL_AFTER_PART = 3,  // after a canonical form or a tag
};
// Scans the next part of the symbol at text: returns its kind (SYMBOL_END
// when nothing more) with its text in out, moves *state on and stores in
// *consumed the bytes of text used (the caller continues at text +
// *consumed with the new state).
int next_symbol_part(std::string* out, const char* text, int* state, size_t* consumed);

// Replaces every band-0 label of the automaton whose normal form differs by
// the id of the normal form (found or added in the band-0 alphabet). Labels
// are compared by their text in that alphabet; nothing happens without one.
void normalize_labels_fso(FSOBJECT* fso);
