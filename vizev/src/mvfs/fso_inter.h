// Products of two finite-state objects, written against the slots only so
// that any two kinds can be combined into a result of a third kind:
// band-wise intersection under a band map, composition of transducers, a
// two-band join, a difference and three language tests.
//
// Pairs (state of A, state of B) are numbered from 0 in order of first
// insertion, (0, 0) first; result state n is pair n, so states are created
// in pair order and the initial state is 0.
//
// Band map: one entry per band of the result, two u32 each: the operand (0 =
// A, 1 = B) and a band of that operand. Result band k takes the label of the
// named operand on the named band.
//
// Final-output mode (the operands' p_subsequentiality, B's when nonzero):
// a pair where both states are final is not final itself but gets one
// transition per combination of the operands' final outputs (firstRho /
// nextRho; a band without outputs gives its epsilon symbol) to one extra
// "super-final" state of type 5 with no transitions.
//
// Default symbols (an operand whose properties name a default band and a
// default symbol d on its matched band): d stands for every letter the
// state has no explicit transition for. A's d-transitions are combined with
// B's letters that A lacks at that state (d replaced by the letter on A's
// bands), B's likewise, and the two d-transitions with each other. R takes
// the default symbols of the operands' default bands; when an operand has a
// trash state and R a default band, the trash pair is R's state 1 (its
// trash state: no transitions, not final) and every move into an operand's
// trash state goes there. With its trace switch on, the default-symbol
// product also saves R as an object container in a new uniquely named file
// of the temporary directory and names it on standard error ("Saves the
// resulting automaton in <path>\n").
//
// Thread safety: operands are only read (but band 0 of B may be relabelled
// onto A's alphabet); the trace switches are process-wide.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct pair_lset;
struct plmr;

// Intersects band i of A with band j of B into R (cleared first) under the
// band map (spaceDim(R) entries). REQUIRES: when B has an epsilon symbol on
// band j, every band of A that the map names has one (B's lone moves write
// it), and likewise for A's lone moves. pairs and pool, when given, are emptied
// (pairs) or rewound (pool) before and after; otherwise made and freed here.
// Returns A's state type at the last final pair processed, or MV_NONE when R
// has no final pair. No epsilon filter: A's and B's lone epsilon moves are
// both taken from every pair.
uint32_t inter_bands_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t i, uint32_t j,
                         const uint32_t* map, pair_lset* pairs, plmr* pool);
// The default-symbol variant (inter_bands_fso hands over to it); without
// default symbols on the matched bands it is exactly inter_bands_fso. R's
// trimmed and tree properties become 3 (unknown).
uint32_t inter_match_1_fso_with_defaults(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t i,
                                         uint32_t j, const uint32_t* map, pair_lset* pairs,
                                         plmr* pool);
// Composition product: writes into map (2 x spaceDim(R) + 1 words) the map
// A bands 0 .. dA-2, B bands 1 .. dB-1, then FSO_END, and intersects A's last
// band with B's band 0. Result as inter_bands_fso.
uint32_t trace_inter_match_1_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t* map,
                                 pair_lset* pairs, plmr* pool);
// A new object over A's bands 0 .. dA-2 and B's bands 1 .. dB-1 (sharing
// their alphabets) holding the composition of A and B. Null when no object
// of that shape can be made (after new_fso_of_alphabets raised). Caller
// owns the result (free_fso).
FSOBJECT* compose_fso(FSOBJECT* A, FSOBJECT* B);

// Two-band join: from each pair, A's transitions whose matched-band letter
// is A's epsilon move alone with (A's output label, epsilon); other letters
// but A's interrogation symbol match B's transitions with that letter on B's
// matched band, giving (A's output label, B's output label). B never moves
// alone. R is not cleared. Returns 1 when R has a final state, else 0. A
// result without addState, addTrans or setStateType raises code 0 ("error
// inter_fso 0, the result object doesn't have\nall the required
// functions\n") and returns 0.
int inter_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t a_match, uint32_t a_out,
              uint32_t b_match, uint32_t b_out);
// R from A's init_new_fso, filled by inter_fso. Null when none can be made.
// Caller owns the result.
FSOBJECT* new_inter_fso(FSOBJECT* A, FSOBJECT* B, uint32_t a_match, uint32_t a_out,
                        uint32_t b_match, uint32_t b_out);
// Difference: R (not cleared) walks A with B alongside (B's side MV_NONE once
// B has no matching transition); a state is final with A's type when A is
// final and B is absent or not final. Labels are A's full label vectors.
// With a deterministic B, R accepts what A accepts and B does not. Returns 0.
int diff_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t a_match, uint32_t b_match);

// A's state type at the first pair (in numbering order) where both are
// final, walking both with equal whole label vectors; MV_NONE when none.
// Different numbers of bands raise code 0 ("<fso1> and <fso2> should have
// the same dimensions\n") and the walk goes on.
uint32_t first_common_final_fso(FSOBJECT* A, FSOBJECT* B, pair_lset* pairs);
// 1 when every labelled path of A from state 0 is one of B's and B is final
// wherever A is; else 0. 1 at once when either has a default band. A
// non-deterministic operand is replaced by a determinized copy (epsilon
// removal changes the operand itself).
int included_fso(FSOBJECT* A, FSOBJECT* B);
// included_fso both ways.
int equivalent_fso(FSOBJECT* A, FSOBJECT* B);

void set_trace_inter_fso(int value);
void set_trace_inter_defaults_fso(int value);
