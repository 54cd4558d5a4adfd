// Applying entity rules to a text: liti_apply matches a rule object against
// a UTF-8 text chunk by chunk and appends the concepts and facts found to a
// liti_state, with positions in the whole text.
//
// A chunk holds at most the options' chunk size in bytes and ends after the
// last sentence end, else the last white space, before that size (or, in a run without white space,
// at the last character boundary), so that no word or character is cut; a match never spans two
// chunks. Each chunk is turned into text items, given the classifier, concept-set and word items,
// matched by each LI of the rule object in order (with the final LI and the rules added at run
// time), and its selected results are merged into the state.
#pragma once

#include <cstdint>

struct liti;
struct liti_options;
struct liti_state;
struct liti_store;

// Appends the results for the NUL-ended text (the state is not reset
// first). 1, or 0 when a malformed LI stopped a chunk.
int liti_apply(liti_state* state, const char* text, const liti* rules, liti_options* options,
               liti_store* store);
// One chunk into a per-chunk state (its word offset set to its word count).
int match_liti(liti_state* chunk, const char* chunk_text, const liti* rules, liti_options* options,
               liti_store* store);
