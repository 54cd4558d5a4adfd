// Minimization of acyclic AT_L13 automata by partition refinement.
//
// States with the same type and the same sorted transition list (up to the
// equivalence of their targets) are merged. Compact mode rebuilds the table
// with one state per class; redirect mode only points transitions at one
// representative per class (cheap, for the intermediate automata of chunked
// builds; merged states stay in the table, unreachable).
//
// Class numbering is deterministic: initial classes by first appearance of
// each type, new classes in the order a split opens them; compact mode gives
// state 0 the class of the start state.
//
// Thread safety: the work arrays are local to each call.
#pragma once

#include <cstdint>

struct AT_L13;
struct plmr;

// Minimizes aut in place (compact == 1: rebuild, else redirect). The pools
// are accepted for callers that pass their work pools; the work arrays live
// in the call. Afterwards the transition count is recounted, the minimal
// flag is 1 and the tree flag unknown (redirect mode: accessible unknown).
// REQUIRES: aut acyclic. Returns 1; 0 when memory ran out, or after raising
// code 0 "Transition from state %u to state %u beyond the %u states\n" when
// an arrival is not below the state count (the automaton is left as it was).
int minimize_at_l13(AT_L13* aut, int compact, plmr* long_pool, plmr* short_pool);

// Writes "----------%d partitions--------\n" with count and then, for each of
// the first `count` classes of the minimization running on this thread, its
// member states as "%d " followed by "\n", through the diagnostic route
// (p_diag, standard error by default). Outside a minimization only the first
// line is written. For tracing the refinement from a debugger or a hook.
void print_partitions_at_l13(uint32_t count);
