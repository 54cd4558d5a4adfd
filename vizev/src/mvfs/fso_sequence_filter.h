// Sequence filters and lattice matching: the sub-automaton of the paths of
// an automaton that carry given labels in order, and the matches of a
// grammar automaton over a lattice starting at one of its states.
//
// Both are products built breadth first: product states are numbered in
// order of discovery through a pair set (state, position) owned by the
// caller, so the result's numbering is part of the contract.
//
// Thread safety: everything lives in the caller's objects; the operands are
// only read.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;
using fso_trans_buf = void;
struct pair_lset;

// Modes of filter_sequence_fso.
inline constexpr int FSO_FILTER_SUBSEQUENCE = 2;

// Fills out (cleared; same band count as fso) with the paths of fso that
// carry labels[0 .. n) on band 0 in this order, any other labels before,
// between and after them (mode FSO_FILTER_SUBSEQUENCE). Each path of fso
// that carries the sequence appears once: state (q, k) stands for fso's
// state q after the first k labels were seen (each label taken at its first
// occurrence), the start is (0, 0), and (q, n) is final with q's type when q
// is final. Every band's labels are copied. Only the accessible part is
// built, so the result still needs pruning. n == 0 gives every path of fso
// (the filter of the empty sequence). pairs is cleared and numbers the
// states (its order of discovery is the order of expansion, so `queue` is
// not needed and may be null); scratch holds a transition's labels; walker
// is a transition buffer of fso (null: one is made for the call).
// Returns the number of states of out; 0 after raising code 0
// ("filter_sequence_fso: unknown mode %d\n") for another mode, or when fso
// has no state.
uint32_t filter_sequence_fso(FSOBJECT* out, FSOBJECT* fso, const uint32_t* labels, uint32_t n,
                             int mode, pair_lset* pairs, d_int* queue, d_int* scratch,
                             fso_trans_buf* walker);

// Matches of the grammar automaton over the lattice from one start state.
// For each start state s = first, first + 1, ... of the lattice, builds into
// work (cleared; one band) the product of the lattice from s with the
// grammar from its state 0: product state (x, g) reads an arc x -a-> y of
// the lattice (band 0) with every grammar arc of g labelled a, or, when g
// has none and the lattice's band 0 declares a default symbol, with g's
// arcs labelled that symbol; the product arc carries a. Product states where
// the grammar is final get type 5 (the start pair excepted: a match reads
// at least one label). The first s whose product has such a state gives the
// matches, one per final product state in state order: (s, x) appended to
// positions, the grammar's state type to values and the product state to
// ends (all three filled from index 0). Returns the number of matches; 0 when no
// start state yields one (work then empty). pairs is work storage (cleared).
// REQUIRES: the lattice's band 0 and the grammar's band 0 share one
// alphabet.
uint32_t match_from_state_fso(d_int* positions, d_int* values, d_int* ends, FSOBJECT* work,
                              FSOBJECT* lattice, uint32_t first, FSOBJECT* grammar,
                              pair_lset* pairs);
