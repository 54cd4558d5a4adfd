// Minimization of finite-state objects by partition refinement (gmnm).
//
// States are first grouped by state type (classes numbered in order of the
// first appearance of each type, scanning states in increasing order); each
// round then splits every class (in increasing class order, classes opened
// during the round included) by walking its members' transition lists in
// step with its representative's (the first state of the class's list), so
// no reverse transitions are needed. Rounds repeat until one moves no state.
// Label vectors are compared through their ids in a hash_lset.
//
// The object is changed in place: every transition is redirected to the
// representative of its arrival's class (to state 0 for state 0's class) and
// every state from 1 on that is not a representative gets type 0. Those
// states stay in the object, unreachable; gmnm_fso_copy prunes them away.
//
// REQUIRES: every state's transitions sorted by label vector (the kinds'
// insertion order, or sortTrans; check_sorted_trans_fso tells).
//
// Thread safety: the work tables live in the call; the trace flag is
// process-wide.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct fso_props;
struct plmr;
struct hash_lset;

// Minimizes fso in place and returns its property record (accessible and
// tree become 3, unknown). `flag` is not read (callers pass 1). table_pool
// and list_pool are reset when given (the tables themselves are the call's
// own); labels, when given, is cleared and used to number the label
// vectors. An object without states or transitions only gets tree 3. An
// arrival not below the state count raises code 0 "Transition from state %u
// to state %u beyond the %u states\n" and leaves the object unchanged.
fso_props* gmnm_fso(FSOBJECT* fso, int flag, plmr* table_pool, plmr* list_pool, hash_lset* labels);
// Minimizes fso in place and returns a new pruned copy (trim_fso), which the
// caller owns; null when no copy can be made.
FSOBJECT* gmnm_fso_copy(FSOBJECT* fso);
// Makes gmnm_fso write its trace lines to standard error. Process-wide, 0
// at start.
void set_trace_gmnm_fso(int flag);
