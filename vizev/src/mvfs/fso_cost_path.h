// Paths that use one label on one band as few times as possible.
//
// The cost of a path is the number of its transitions whose label on the
// counted band equals the counted label. The source is unfolded breadth
// first into pairs (source state, cost so far), numbered in order of first
// appearance ((0, 0) is pair 0 and result state 0); the result keeps every
// band label of the transitions it follows. The best cost is the smallest
// cost of a pair whose source state is final.
//
// Termination: a cheapest path visits no source state twice, so no pair
// with a cost of nb_states(src) or more is ever formed. This keeps the
// unfolding finite on cycles through the counted label that reach no final
// state; on sources where a final state is reachable it changes nothing the
// results show.
//
// Thread safety: everything lives in the call; the source is only read.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;
struct hash_lset;

// Fills dest (cleared first; same kind as src or any kind of src's bands)
// with the paths of best cost, leaving each result state's cost in `costs`
// and the pairs in `pairs` (cleared first). A cost step is taken only while
// cost + 1 is below the best cost known at that moment; afterwards every
// transition into a state costing more than the best is deleted. Returns the
// best cost, or FSO_NONE when no final state is reachable.
uint32_t best_paths_fso_buff(FSOBJECT* dest, FSOBJECT* src, uint32_t label, uint32_t band,
                             d_int* costs, hash_lset* pairs);
// A new object (new_fso_like, alphabets taken over) with the best paths.
// Null when no object can be made. Caller owns it (free_fso).
FSOBJECT* best_paths_fso(FSOBJECT* src, uint32_t label, uint32_t band);
// The best cost alone, FSO_NONE when no final state is reachable.
uint32_t best_path_cost_fso(FSOBJECT* src, uint32_t label, uint32_t band);
// The largest cost of any reachable pair. FSO_NONE when a cycle through the
// counted label makes it unbounded.
uint32_t max_path_cost_fso(FSOBJECT* src, uint32_t label, uint32_t band);
// The unfolding into dest: a cost step is taken only when cost_limit is
// FSO_NONE or the cost is below it and, with prune set, cost + 1 is below
// the best cost known at that moment. Returns the best cost; stores it in
// *best and the largest pair cost in *largest when they are given.
uint32_t unfold_cost_fso_buff(FSOBJECT* dest, d_int* costs, FSOBJECT* src, uint32_t label,
                              uint32_t band, int prune, hash_lset* pairs, uint32_t cost_limit,
                              uint32_t* best, uint32_t* largest);
