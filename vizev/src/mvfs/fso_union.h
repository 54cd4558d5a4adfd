// Bringing finite-state objects onto common alphabets and joining them:
// alphabet unification, union by pair construction, union by merging start
// states, merging an acyclic object into a trie, and the check that
// transitions are sorted by label vector.
//
// Label vectors (the labels of one transition on every band) are compared
// band by band as unsigned numbers. The union and minimization expect every
// state's transitions in increasing label-vector order.
//
// Union states are pairs (state of a, state of b), a side being FSO_END
// (100000001) when that object has no corresponding state; pairs are
// numbered in order of first appearance, (0, 0) first, and result state j is
// pair j.
//
// Side effects: the union adds anchor loops (label 2) to its operands when
// the other operand is anchored; alphabet unification relabels the object.
//
// Thread safety: everything lives in the call; operands are changed.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct alph_o;
struct pair_lset;

// 1 when band `band` of fso now uses x or needed no change (same alphabet, a
// copy of it, or x is neither a string dictionary nor a token-sequence
// alphabet); 0 when fso's alphabet cannot be converted. Relabelling turns
// each band label into text through the current alphabet and into x's id of
// that text (added when absent), installs x and translates the band's
// epsilon and default symbols.
int same_alphabet_fso(FSOBJECT* fso, alph_o* x, uint32_t band);
// same_alphabet_fso(a, band i of b, i) for every band; 1, or 0 at the first
// band that fails.
int unify_alphabets_fso(FSOBJECT* a, FSOBJECT* b);
// 1 when a is greater at the first difference, -1 when smaller, 0 when the
// n labels are equal.
int compare_labels_fso(const uint32_t* a, const uint32_t* b, uint32_t n);

// Adds anchor loops (label 2 on band 0) to self where other is anchored: on
// state 0 for a start anchor, on every final state for an end anchor, once
// (self's anchor-loops flag, extra_anchor, then becomes 1).
struct fso_props;
void add_anchor_loops_fso(FSOBJECT* self, const fso_props* other);
// The target (cleared first) becomes the union of a and b by pair
// construction. pairs is cleared before and after use. When either object
// has a default band, unify_into_default_fso does the work.
// REQUIRES: a and b have the same number of bands and sorted transitions;
// the target accepts arrivals not yet added as states.
void unify_into_fso(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs);
// A new object over a's (unified) alphabets holding the union of a and b,
// after unify_alphabets_fso(a, b). Null after raising code 0 ("The alphabets
// of the objects to be unified are incompatible") when that fails, or when
// no object can be made. Caller owns the result (free_fso).
FSOBJECT* unify_fso(FSOBJECT* a, FSOBJECT* b);
// The union of fso with every object container of the open file (read while
// the next header pair's second word is 543). Returns the running result:
// fso itself when the file held no object, else a new object the caller
// owns.
FSOBJECT* unify_file_fso(FSOBJECT* fso, FILE* file);
// The same with merge_start_fso in place of the union.
FSOBJECT* merge_start_file_fso(FSOBJECT* fso, FILE* file);
// Loads both object files, unites them and writes the union as a container
// to out (mode "wb"). Nothing is written when a load or the union fails or
// the output cannot be opened (code 0 "I can't open %s in write mode.").
void unify_files_fso(const char* out, const char* in1, const char* in2);

// The target (cleared first) gets a's states under their numbers and b's
// states 1.. as n + k - 1 (n = a's state count); b's start state is merged
// into state 0 (its type, when nonzero, and its transitions).
void merge_start_fso(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b);
// Adds the paths of the acyclic source to the target trie, sharing the
// target's existing transitions with equal label vectors. New target states
// are numbered with the target's state count as they are made.
// REQUIRES: source acyclic; target a tree (states shared by several paths
// would receive the new paths too).
void merge_into_trie_fso(FSOBJECT* target, FSOBJECT* source);
// 1 when every state's transitions are in non-decreasing label-vector order;
// otherwise 0 with the first offending state in *state (when not null).
int check_sorted_trans_fso(FSOBJECT* fso, uint32_t* state);
