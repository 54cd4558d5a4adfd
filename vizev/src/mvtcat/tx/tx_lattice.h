// The word-lattice matcher's parts: the arcs it adds to a sentence's word
// lattice and the text of a relation's output. (Its span selections are in
// mvtcat/cpset/word_lattice_select.h.)
//
// A span is a pair (first token, end token), the end exclusive; a span list
// holds n such pairs one after the other.
//
// Thread safety: every function works on its arguments only.
#ifndef MVTCAT_TX_TX_LATTICE_H
#define MVTCAT_TX_TX_LATTICE_H

#include <cstdint>

struct d_string;
struct FSOBJECT;
struct ling_work_context;
struct sentence;
struct tx_data;

// Adds an arc from state `from` to state `to` labelled with the pattern's
// symbol (pattern_symbols; the other bands carry 0). Nothing when the
// pattern has no symbol or the states are not in the lattice.
void add_concept_arc_tx(FSOBJECT* lattice, uint32_t pattern, uint32_t from, uint32_t to,
                        const tx_data* data);
// Clears out and writes the labels of the first path of a relation output
// automaton (from state 0, the first arc of each state, up to a final
// state), each label's text (band 0's alphabet) followed by one space. The
// walk stops after as many arcs as the automaton has states. `work` is not
// used (may be null).
void relation_analysis_string_tx(d_string* out, FSOBJECT* output, ling_work_context* work);
// For each span, one arc per comma-separated label of labels[k] (looked up
// in, or added to, band 0's alphabet) from the state of its first token
// (state_of_token) to a new state, then a chain of new states with arcs
// spelling the span's token texts, and an arc labelled "_s" into the state
// of its end token. Spans whose tokens have no state are passed over.
void add_span_arcs_tx(FSOBJECT* lattice, uint32_t n, const uint32_t* spans,
                      const char* const* labels, const uint32_t* state_of_token, const sentence* s);

#endif  // MVTCAT_TX_TX_LATTICE_H
