// Operations that derive objects from a TR_L143 or rewrite it in place:
// order checks, projection onto one band, inversion of the two bands,
// removal of inaccessible states, longest-path depths, and the final-output
// helpers (keeping one final output, finding an unused symbol, adding an
// end marker).
//
// Thread safety: each call works on its arguments only; a transducer being
// rewritten must not be read by other threads.
#pragma once

#include <cstdint>

struct AT_L13;
struct TR_L143;
struct d_int;

// 1 when every state's (the state's) list is sorted by input label and, for
// equal labels, by output (unsigned); else 0.
int is_ordered_tr_l143(const TR_L143* t);
int is_state_ordered_tr_l143(const TR_L143* t, uint32_t state);

// The kind a projection onto n bands would have: 24 for n = 1 and band 0,
// or band 1 with byte outputs; 17765 for n above 2; 0 otherwise.
uint32_t projection_kind_tr_l143(const TR_L143* t, uint32_t n, const uint32_t* bands);
// For n = 1 and a band as above, a new AT_L13 with the same states and
// final values whose transitions carry the band's byte (one per label and
// target); its properties are t's global flags and the band's entries as
// band 0. Otherwise null. Caller owns the result (free_at_l13(r, 0)).
AT_L13* project_tr_l143(const TR_L143* t, uint32_t n, const uint32_t* bands);

// 154 for byte outputs, else 0.
uint32_t inverse_kind_tr_l143(const TR_L143* t);
// For byte outputs a new TR_L143 with the same states and final values in
// which (label, output, target) becomes (output, label, target); the two
// bands' property entries are exchanged. Otherwise null. Caller owns it.
TR_L143* inverse_tr_l143(const TR_L143* t);

// Keeps the states that state 0 reaches, renumbered in their old order,
// with their final values and transitions. Rho lists and the transition
// count are not changed. Returns the new number of states.
uint32_t remove_inaccessible_tr_l143(TR_L143* t);

// For an acyclic transducer: depths[s] = length of the longest path from s
// to a final state, or 100000000 when none is reachable (also for states
// on a cycle). depths may be null (a temporary is used). Returns state 0's
// value, or 100000000 for an empty transducer or when memory ran out.
uint32_t state_depths_tr_l143(const TR_L143* t, d_int* depths);
// Fills out[d] with the number of states of depth d, for d up to the
// returned maximum depth. Returns the maximum, or 100000000.
uint32_t depth_histogram_tr_l143(const TR_L143* t, d_int* out);

// For every final state keeps only the newest value of its rho list on
// band; sets the band's subsequentiality to 1.
void keep_one_rho_tr_l143(TR_L143* t, uint32_t band);

// The smallest symbol from 1 that no transition uses on band (band 0: 1 to
// 255; band 1 with byte outputs: 1 to 255), or 100000000 when all are used
// or the band has no finite symbol set (integer, string and alphabet
// outputs).
uint32_t unused_symbol_tr_l143(const TR_L143* t, uint32_t band);

// Adds a state n (final value 5) and, from every former final state (which
// stops being final), one transition (marker, v, n) per value v of its
// band-1 rho list, or (marker, e, n) without values; e is the band-1
// epsilon symbol (byte outputs: set to the smallest unused output byte
// when there is none). Returns 1, or 0 when no state could be added.
int add_end_marker_tr_l143(TR_L143* t, uint32_t marker);
