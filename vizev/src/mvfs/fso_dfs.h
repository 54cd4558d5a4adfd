// Depth-first search over any finite-state object: topological renumbering,
// acyclicity, topological sort and order checks. The search keeps its state
// on an explicit stack (never recursion), so automata of any depth are safe.
//
// Topological positions: a counter starts at n - 1 and drops at each finish;
// the states reachable from the roots occupy positions n - f .. n - 1 (f =
// finished states) in reverse finishing order.
//
// Thread safety: all state lives in the call.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;

using dfs_callback = void (*)(uint32_t state, uint32_t clock, void* user);

// Searches from state 0 (first_only non-zero) or from every unseen state in
// increasing order. times (sized to the state count) receives each state's
// discovery time, then its finish time over it; spare is only sized.
// count receives the number of finished states. Returns 1 when no cycle was
// met, else 0.
int dfs_fso(d_int* times, d_int* spare, FSOBJECT* fso, dfs_callback on_discover,
            dfs_callback on_finish, void* user, int first_only, uint32_t* count);

// rank: state -> position (MV_NONE for states not finished); order:
// position -> state. From state 0 only when all is 0. Returns the acyclic
// flag; count receives the number of finished states.
int topological_sort_fso(d_int* rank, d_int* order, FSOBJECT* fso, uint32_t* count, int all);

// 1 when no cycle is reachable from state 0 (also for an object without
// states).
int is_acyclic_fso(FSOBJECT* fso);

// 1 when every transition goes to a higher-numbered state; else 0 with the
// first offending (state, arrival) in state order.
int check_topological_order_fso(FSOBJECT* fso, uint32_t* from, uint32_t* to);

// Copies the states reachable from 0 into result (a new object like the
// source when null), renumbered by topological position, with all their
// labels and types and the source's properties; sets *acyclic and the
// result's acyclic flag. Returns result, or null when none could be made.
FSOBJECT* renumber_states_fso(FSOBJECT* result, FSOBJECT* source, int* acyclic);
