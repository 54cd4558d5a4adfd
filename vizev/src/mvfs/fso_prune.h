// Pruning and trimming: removing the states that cannot be reached from the
// start state and the states from which no accepting state can be reached.
//
// The trash state of an object (its properties' trash_state) is treated as
// accepting and never removed. Marks (a d_int owned by the caller) end up
// holding the renumbering: the new number of each kept state, MV_NONE for
// removed ones.
//
// Modes: 0 copy the useful part into a target; 1 edit in place; any other
// value compute the marks only.
//
// Thread safety: everything but the trace flag lives in the call.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;

// Returns nonzero when the source has an accepting (or trash) state and its
// start state is not dead. In place, an object whose start is dead is
// emptied.
int prune_fso(FSOBJECT* target, FSOBJECT* source, d_int* marks, int mode);
// in_place != 0: prunes fso itself and returns it. 0: returns a new pruned
// copy of the same kind (null when none can be made); fso is unchanged.
FSOBJECT* trim_fso(FSOBJECT* fso, int in_place);
// Removes only the states that reach no accepting state. Returns 1 when the
// start state is co-accessible.
int prune_co_accessible_fso(FSOBJECT* target, FSOBJECT* source, d_int* marks, int in_place);
// 1 when every state that is neither accepting nor the trash state has a
// transition.
int check_no_dead_end_fso(FSOBJECT* fso);
// 1 when the start state is useful (see the contract in the source).
int check_useful_start_fso(FSOBJECT* fso);
void set_trace_prune_fso(int flag);
