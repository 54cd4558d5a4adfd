// Trimming helpers of AT_L13 automata: removal of the states that the start
// state cannot reach, and of the states from which no final state can be
// reached. Both renumber the kept states in their old order and keep their
// types and transitions (targets renumbered).
//
// Thread safety: each call works on its own arguments; an automaton being
// trimmed must not be read by other threads.
#pragma once

#include <cstdint>

struct AT_L13;
struct d_int;

// Keeps the states reachable from state 0, renumbered in their old order;
// empties the records left at the end and lowers the state count. The
// transition count is recounted. Returns the new number of states.
uint32_t remove_inaccessible_at_l13(AT_L13* a);

// With dest: clears dest and copies into it the states of a that are
// reachable from state 0 and from which a final state (a nonzero type, or
// the trash state of a's properties) is reachable, renumbered in their old
// order (state 0 is always kept); sets dest's pruned (trimmed) and
// co-accessible flags. Without dest: trims a in place the same way and sets
// its co-accessible flag. `marks` is unused scratch kept for callers that
// pass one (may be null). Returns the number of states kept, or MV_NONE
// after raising code 2 when memory ran out.
uint32_t trim_coaccessible_at_l13(AT_L13* dest, AT_L13* a, void* marks);

// A new automaton holding the co-accessible part of a; null when memory ran
// out. Caller owns it; release with free_at_l13(result, 0).
AT_L13* coaccessible_copy_at_l13(AT_L13* a);

// 1 when a final state can be reached from every state reachable from state
// 0 (then a's co-accessible flag is set to 1), else 0.
int check_coaccessible_at_l13(AT_L13* a);

// Removes the useless states of a in place (prune_fso on a wrapper) and sets
// its pruned flag; marks (a d_int, grown to one entry per state plus one) is
// the caller's scratch. Returns prune_fso's result: nonzero when a final
// state is reachable from state 0.
int prune_at_l13(AT_L13* a);
int prune_at_l13_buff(AT_L13* a, d_int* marks);
