// The word-lattice matcher: a run of pattern data built around a word
// tagger, over the lattice of the tagger's dictionary analyses of a text,
// that collects match spans from the grammar levels and the merged
// classifiers, selects spans (by length, score or pattern) and writes the
// selected matches straight into the match list; and its parts: the arcs
// it adds to the lattice and the text of a relation's output. (Its span
// selections are in mvtcat/cpset/word_lattice_select.h.)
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
struct mcat_work;
struct sentence;
struct tx_context;
struct tx_data;

// The run (nothing is done, and 0 returned, without a text or a word
// tagger). The list is cleared and given the text and, as its sentence,
// the text's words by the tagger's tokenizer. With the options' option_d,
// every word that begins with an ASCII letter and is not in the skip list
// (static_ids) is first a match of its own (pattern 100000000). The
// lattice is the tagger dictionary's analyses of the words (with
// use_tagger, the tagger's best paths, equivalent states merged), its
// labels put by their text onto a copy of the pattern data's symbols; it
// gets the word-class arcs, the semantic dictionaries' labels and an arc
// per merged-classifier entry (combined: decimal pattern numbers,
// precompiled: pattern names), then each level's matches (arcs for the
// levels above). Spans: one per (grammar match, pattern of its rule
// value), then one per classifier match; selected with resolve_overlaps by
// length (by score with resolve_overlaps_alt; with has_relations a grammar
// span weighs its patterns' largest priority, a classifier span 10), else
// by pattern (merge_mode merging). Matches: each selected grammar span with
// its pattern, then one per entry of each selected classifier span with
// the entry's information. With analysis set, a relation grammar's match
// gets the text of its relation automaton, a normalizer's its output. The
// strings the previous call added to the tagger's code dictionary are
// dropped first (alp_dic_mark.h). Returns 0.
int match_tx_data_wtagger(mcat_work* list, const char* text, const tx_data* data,
                          const tx_context* context, ling_work_context* work);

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
