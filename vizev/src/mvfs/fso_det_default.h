// Determinization of finite-state objects with default transitions.
//
// When an object's properties name a default band Z with default symbol d, a
// transition of state s labelled d on band Z stands for every symbol x that s
// has no explicit transition for on band Z; on another band i of such a
// transition, that band's default symbol d_i stands for the same x. The
// subset construction here keeps that meaning: for an ordinary symbol x the
// members of a subset that have no explicit x-transition contribute their
// default transitions instantiated for x, and a default transition of the
// result stands for the symbols the result state does not list.
//
// Numbering of the result (compiled resources rely on it): subset 0 is {0};
// when the source has a trash state, the subset holding only it is 1 and is
// the result's trash state (no transitions); the trash state is dropped from
// every other arrival set. Subsets are expanded in number order and new ones
// are numbered in order of discovery (member by member, transition by
// transition in the source's order).
//
// Thread safety: not reentrant with respect to the trace flags; the source
// and the work objects belong to the call.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct plmr;
struct hash_lset;
struct u32_matrix;
struct d_int;
struct hash_long;

// Determinizes source into target (cleared first). Without a default band
// this is det_simple_fsobject_buff with policy 0; when the default band's
// alphabet is the byte alphabet (tag 72923) the work goes to
// det_default_ascii_fsobject_buff. Members with different nonzero types raise
// code 0 ("Merging states with different terminal types\n"); after the
// handler returns, the later member's type stays. A source that holds
// epsilon transitions first loses them in place (remove_epsilon_default_fso,
// which keeps the meaning of its default transitions). A source without
// states leaves the
// target as it was. pool may be null (reset, never
// freed); list_pool is accepted for the byte variant. The hash_lset,
// collector (u32_matrix of width 1), d_int and hash_long are left empty.
// REQUIRES: all work objects but the pools are non-null.
void det_default_fsobject_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                               u32_matrix* collector, d_int* current, hash_long* defaults,
                               plmr* list_pool);

// The same construction for a default band over bytes; different member
// types raise a warning (code 1) instead, and the later member's type stays.
// Without a default band: det_simple_fsobject_buff; a default band whose
// alphabet is not the byte alphabet: det_default_fsobject_buff.
void det_default_ascii_fsobject_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool,
                                     hash_lset* subsets, u32_matrix* collector, d_int* current,
                                     hash_long* defaults, plmr* list_pool);

// Process-wide trace flags (0 at start) of the two constructions; traces go
// to the standard error stream.
void set_trace_det_default_fso(int flag);
void set_trace_det_default_ascii_fso(int flag);

// Returns 1 when no two states of fso have the same signature; otherwise 0,
// with the first later state found in *state and the earlier state with the
// same signature in *earlier (both MV_NONE when 1 is returned). States are
// taken in increasing order.
int check_min_fsobject(uint32_t* state, uint32_t* earlier, FSOBJECT* fso);

// Writes the signature of `state` into out: its type, then for each
// transition in order the label of every band and the arrival state, ended
// by MV_END (100000001). REQUIRES: out has room for 2 + transitions x (bands + 1) words.
void state_signature_fso(uint32_t* out, FSOBJECT* fso, uint32_t state);
