// Best paths of a weighted acyclic lattice: the paths whose sum of labels on
// one band is the largest (or the smallest), kept as a new object.
//
// Works through the finite-state slots only, so any kind can be lattice and
// result. Weights are the labels of the chosen band: signed 32-bit integers,
// or IEEE single values when that band's alphabet is FLOAT (tag 77940).
//
// Thread safety: everything lives in the call.
#pragma once

#include <cstdint>

struct FSOBJECT;

// Keeps in result (cleared, then given the lattice's alphabets and
// properties) every path from state 0 to a final state whose sum on `band`
// is the best: the largest with maximize 1, the smallest with 0; ties are
// all kept. States are numbered by their topological position; states that
// lead to no best final state are pruned. Returns the best sum (the integer
// as u32, or the float's bits), or 100000000 when no final state is
// reachable (the result then has no final state). A lattice with a cycle
// reachable from state 0 raises code 0 ("best_paths_fso needs an acyclic
// lattice\n") and returns 100000000 with the result cleared.
// REQUIRES: result has as many bands as the lattice; band < that number.
uint32_t best_paths_fso(FSOBJECT* result, FSOBJECT* lattice, uint32_t band, int maximize);
