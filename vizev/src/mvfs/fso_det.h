// Determinization of finite-state objects by the subset construction over
// whole label vectors (all bands at once), and removal of epsilon
// transitions.
//
// State numbering of the result is part of the contract (compiled resources
// store it): result state i is subset i, subsets being numbered in the order
// they are discovered. Subset 0 is {0}; subsets are expanded in number
// order, and within one subset new subsets appear in the order of (member in
// increasing number, transition in the source's order). The arrival set of a
// label vector is collected from the first transition that carries it and
// every later transition with the same vector (of the same member, then of
// the later members), sorted and made duplicate-free.
//
// Side effect: epsilon transitions are removed from the caller's source in
// place before the construction.
//
// Thread safety: the source is changed (epsilon removal); nothing is shared
// between calls.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct fso_props;
struct plmr;
struct hash_lset;
struct u32_matrix;
struct d_int;
struct hash_long;

// Determinizes source into target and returns target. When target is null a
// new empty object like the source (new_fso_like with its alphabets) is made
// and returned: the caller owns it (free_fso). A source without states
// returns the target untouched (null when none was given). policy 0: members
// with different nonzero state types raise code 0 ("Two different terminal
// states with different values cannot be merged during determinization\n");
// after the handler returns, the later member's type stays. policy != 0: the
// first member with a nonzero type gives the type. A source with a default
// band is determinized by det_default_fsobject_buff (mvfs/fso_det_default.h),
// whose own type rule applies. When the construction stops part way (memory
// ran out) the result is null: a target made here is freed, a given target
// is left empty.
FSOBJECT* det_fso(FSOBJECT* target, FSOBJECT* source, int policy);

// The dispatch with caller-supplied work objects (all required but the pool;
// the hash_long serves only the default-transition variant, which a source
// with a default band is sent to). The hash_lset,
// collector (a u32_matrix of row width 1) and d_int are left empty for the
// next call.
void det_fso_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                  u32_matrix* collector, d_int* current, hash_long* defaults, int policy);

// The subset construction itself (see the header comment). target is
// cleared first. pool (may be null) serves the label buffers and epsilon
// removal and is reset, never freed.
void det_simple_fsobject_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                              u32_matrix* collector, d_int* current, int policy);

// Removes the epsilon transitions of fso in place: every state f gets the
// non-epsilon transitions of the states of its epsilon closure (states
// reached by transitions whose label vector is every band's epsilon symbol)
// and the type of the first reached accepting state (f itself first), then
// every epsilon transition is deleted. When some band has no epsilon symbol
// nothing is removed. Either way has_epsilon, deterministic and every band's
// subsequential entry become 0. Returns the property record.
// REQUIRES: fso has deleteFirstTransX and deleteTransX when it has epsilon
// transitions.
fso_props* remove_epsilon_fso(FSOBJECT* fso, plmr* pool);

// remove_epsilon_fso when fso has no default band, otherwise the removal
// that keeps the meaning of default transitions (remove_epsilon_default_fso).
// Returns the property record.
fso_props* remove_epsilon_auto_fso(FSOBJECT* fso, plmr* pool);
