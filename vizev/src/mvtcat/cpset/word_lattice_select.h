// Span selection of the word-lattice matcher: which of the match spans
// found over a word tagger's lattice become matches, chosen by score, by
// length or by pattern (with same-pattern spans merged), and the reduction
// of a tagged lattice by merging equivalent states.
//
// A span is the pair (first token, end token), the end exclusive, at
// entries 2i and 2i + 1 of a d_int. Selection bytes are one per span, 1 for
// a selected span.
//
// Thread safety: everything lives in the call.
#ifndef MVTCAT_CPSET_WORD_LATTICE_SELECT_H
#define MVTCAT_CPSET_WORD_LATTICE_SELECT_H

#include <cstdint>

struct FSOBJECT;
struct d_int;
struct ling_work_context;
struct plmr;
struct pool_set;
struct tx_context;

// The score of a span is (end - first) x 100, plus its priority when
// priorities are given (one per span). Per token the best score of the
// spans over it; a span is kept when none of its tokens has a better one
// (of equal spans from one token only the first). Spans neither kept nor
// touching a kept span at their first or last token then compete among
// themselves the same way.
void select_spans_by_score_tx(uint8_t* selected, const d_int* spans, const d_int* priorities,
                              uint32_t n, uint32_t token_count, pool_set* pools);
// A span is kept when it is the longest from its first token, starts
// earliest among the spans ending where it ends and (with priorities) has
// the largest priority among the longest spans from its first token; only
// the first such span per first token.
void select_longest_spans_tx(uint8_t* selected, const d_int* spans, const d_int* priorities,
                             uint32_t n, uint32_t token_count);
// Entries (pattern, first, end, span number) of the n_grammar grammar
// spans and then the n_classifier classifier spans. With the context's
// merge_mode, spans of one pattern that overlap or touch merge into the
// first of them (its end becoming the larger end; the others are dropped);
// every kept span is selected and its (merged) tokens written back.
void merge_spans_by_pattern_tx(uint8_t* selected, d_int* spans, uint32_t n_grammar,
                               uint32_t n_classifier, const d_int* grammar_patterns,
                               const d_int* classifier_patterns, const tx_context* context,
                               ling_work_context* work);
// Order of four-word entries: pattern ascending, first token ascending, end
// token descending, span number ascending.
int compare_spans_by_pattern(const void* a, const void* b);
// Copies the tagged lattice into out (cleared), merging a state into the
// first state of its height (the longest way to a final state without
// outgoing transitions) when both have as many outgoing transitions and the
// same first one (label and target); transitions into a merged state go to
// the state it merged into. At most 100 outgoing and 100 incoming
// transitions per state are considered. pool is accepted for callers that
// bundle work storage.
void reduce_lattice_tx(FSOBJECT* out, FSOBJECT* lattice, plmr* pool);
// The pair arcs of the word-lattice matcher, which nothing calls: stops at
// once, raising code 0 "pos == 0\n" (function "UNKNOWN_FUNCTION_NAME"), and
// returns 0.
int add_pair_arcs_tx();

#endif  // MVTCAT_CPSET_WORD_LATTICE_SELECT_H
