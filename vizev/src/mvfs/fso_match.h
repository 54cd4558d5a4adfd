// Matching an object against a pattern object from successive start
// states, and restricting an object to the paths that use a list of labels.
//
// Thread safety: everything lives in the call; sources are only read.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;
struct pair_lset;

// For s = first_start, first_start + 1, ... below src's state count, until
// a start yields a final pair: clears dest (src's properties copied) and
// fills it with the product of src from state s with `pattern` from its
// state 0 on band-0 labels (pairs (src state, pattern state) numbered in
// order of first appearance in `pairs`, which is cleared first). A src
// label the pattern state has no transition for follows the pattern's
// transitions labelled src's default symbol when src's default band is 0.
// A pair whose pattern state is final with type e becomes final with type
// 5 and appends (s, src state) to starts (two entries), e to types and the
// dest state to states (each list written from index 0). Returns the
// number of final pairs of the last start tried.
uint32_t match_fso_from_states(d_int* starts, d_int* types, d_int* states, FSOBJECT* dest,
                               FSOBJECT* src, uint32_t first_start, FSOBJECT* pattern,
                               pair_lset* pairs);

// A new object of fso's kind holding the paths of fso that use each of the
// `count` band-0 labels of items once: its states are (fso state, item
// positions used so far, in order of use), a state that has used them all
// is final with the fso state's type. mode 2 also follows the transitions
// whose label is no pending item (and every transition of a final state);
// other modes follow only item transitions. The result is pruned (an empty
// object when no final state is reached) and its properties say acyclic 1,
// has_epsilon 0, deterministic, trimmed, tree and minimal unknown. Null when
// no object can be made. Caller owns it (free_fso).
// REQUIRES: with mode 2, fso is acyclic (the construction follows every
// path).
FSOBJECT* restrict_to_items_fso(FSOBJECT* fso, const uint32_t* items, int mode, uint32_t count);
