// Weighted pattern application: a pattern automaton (the model) applied
// along every path of an input automaton, a new match starting wherever one
// can start, so that each result path carries the input's labels and, per
// step, the input weight plus the weights of the model transitions the
// matches took there.
//
// Input: band 0 labels; an optional band 1 of per-transition weights.
// Model: band 0 labels in the input's band-0 alphabet (the model is
// relabelled onto it first when both are string alphabets), band 1 weights;
// final states end matches; the band-0 default symbol of the model's
// properties, when set, is followed wherever the actual label has none.
// Result: band 0 the input's labels, band 1 the accumulated weight of each
// step. Weights are signed 32-bit integers (added with wrap-around), or IEEE
// single values when the weights' alphabet is FLOAT (tag 77940).
//
// A result state stands for a configuration (input state t, running model
// states, pending model states), kept in a hash_lset as the list t, the
// running states, 100000000, the pending states, 100000001; the id the table
// gives a configuration is its result state. Running states belong to
// matches in progress, which must complete; pending states belong to matches
// that could have been started or continued and were not: such a match must
// never complete. A result state is final (type 5) when its input state is
// final and all its running states are final in the model.
//
// At every input transition the candidates are the model's start state (when
// it has a transition on the label, or else on the default symbol) and then
// each final running state that can go on, in list order; every non-empty
// subset of them gives one result transition (taken candidates run on, the
// others become pending, a subset leaving a final target pending gives
// nothing), and one more transition takes none of them when no candidate that
// continues a final running state has a final target; its pending list is the
// step's pending list plus the target of the last candidate only.
//
// Thread safety: everything lives in the call; the model (relabelled, its
// `complete` slot called) and the result are changed.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct hash_lset;

// apply_patterns_fso_buff with a table of its own (new_hash_lset(1000,
// 1000)), freed before returning. Nothing happens when no table can be made.
void apply_patterns_fso(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model);

// Clears result and table and fills result with the application of model
// along input (see the header comment). Weights are FLOAT when the input's
// band-1 alphabet is FLOAT (or, for a one-band input, the model's).
// The result takes the model's properties, without default symbols or trash
// state unless both input and model have a trash state; it is marked acyclic
// when the input is, its other structural flags unknown.
// Failures, each raising code 0 and leaving result cleared:
// - more than 30 candidates at one step ("apply_patterns_fso: %u candidates
//   at one step, at most 30 can be combined\n");
// - the model's band 0 cannot be brought onto the input's alphabet
//   ("apply_patterns_fso: the model's alphabet cannot be converted to the
//   input's\n").
// The table's memory handler failure leaves the result as far as it got.
// REQUIRES: result has at least one band (two to receive the weights);
// input, model and result are three different objects.
void apply_patterns_fso_buff(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model, hash_lset* table);

// The same construction without reading input weights (every input weight
// counts as 0); the result's band 1 gets the model's band-1 alphabet, and the
// weights are FLOAT when that alphabet is.
void apply_patterns_labels_fso_buff(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model,
                                    hash_lset* table);
