// Weighted composition for lattices: an automaton of analysis labels (band
// 0, with an optional weight band 1) composed with a weighted transducer
// whose band 0 reads those labels and whose band 1 carries weights. The
// result holds the automaton's label paths that the transducer reads, each
// arc weighted by the sum of both weights, ready for best_paths_fso.
//
// Works through the finite-state slots only.
//
// Thread safety: the operands are only read (a loaded transducer may be
// shared); the output is the caller's.
#pragma once

#include <cstdint>

struct FSOBJECT;

// Clears output and builds in it the composition of automaton with
// transducer. States are pairs (automaton state, transducer state) numbered
// in order of discovery, (0, 0) first; a pair is final (type 5) when both
// states are. Band-0 labels are compared by their text when the operands'
// band-0 alphabets differ (the transducer is not relabelled): the output's
// band 0 holds the automaton's label ids. When the transducer's properties
// name band 0 as default band, a transition labelled with band 0's default
// symbol reads every label its state has no explicit transition for. The
// output's band 1 holds the sum of the automaton's band-1 label (0 when it
// has one band) and the transducer's band-1 label, as signed 32-bit
// integers, or as IEEE single values when the transducer's band-1 alphabet
// is FLOAT (tag 77940).
// Returns 1; 0 with output empty when an operand has no state.
// REQUIRES: output has two bands; the transducer has two bands.
int compose_weights_fso(FSOBJECT* output, FSOBJECT* automaton, FSOBJECT* transducer);
