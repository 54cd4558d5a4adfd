// Lazy finite-state kinds: determinization (kind 623492), band-wise
// intersection (623491) and union (623490) of existing objects, built state
// by state as callers ask for them.
//
// Each kind keeps the part built so far in an ordinary editable object (the
// cache), which answers every question once a state has been expanded. A
// reset type fixed at creation decides what the `reset` slot does (callers
// call it before each new query): 1 full reset every time, 2 reset only when
// the cache holds more states than the bound, 3 never; any other value acts
// as 1. nb_states and nb_transitions of a lazy object read 100000000.
//
// Transition buffers of a lazy object are the cache's buffers. Expanding a
// state adds states and transitions to the cache, so callers keep no buffer
// of one state across the first question about another.
//
// References: a lazy record holds one reference on each operand whose owner
// is 0 and one on its cache; releasing the last reference of the record
// releases them by the reference-count rule, never freeing an object that
// another holder still counts.
//
// File forms (after the kind tag, inside the object container):
//   623492: reset type, bound, access type, [band count, band order when the
//           access type is not 0], source object (kind tag and body)
//   623491: A, B (kind tag and body each), reset type, bound, same-alphabet
//           flag, matched band of A, matched band of B, number of map words,
//           the map words (FSO_END last)
//   623490: A, B, reset type, bound, one byte: the same-alphabet flag
//
// Thread safety: a lazy object changes when it is read (its cache grows), so
// it is used by one thread at a time; its operands are only read. The trace
// switches are process-wide.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct dyn_det_fso;
struct dyn_inter_fso;
struct dyn_union_fso;

enum : uint32_t { RESET_FULL_DDF = 1, RESET_BOUND_DDF = 2, RESET_NORESET_DDF = 3 };
enum : uint32_t { RESET_FULL_DIF = 1, RESET_BOUND_DIF = 2, RESET_NORESET_DIF = 3 };
enum : uint32_t { RESET_FULL_DUF = 1, RESET_BOUND_DUF = 2, RESET_NORESET_DUF = 3 };

// ---- lazy determinization ----

// A record presenting the determinization of source. Epsilon transitions
// (every band's epsilon symbol, when every band of the source declares one)
// are folded in through epsilon closures cached per source state. access
// type 0 groups transitions by label vector through a hash, 1 through a trie
// in `band_order` (band count words; zeros when null), 100000000 chooses: a
// one-band CHAR source gets (0), a two-band source (0, 1) or (1, 0) after
// which band is CHAR, with access type 1; otherwise 0. Another value raises
// code 0 ("[%s,%d,%s] error 0 init_dyn_det_fso.\n%d is an incorrect
// access_type.\n") and is kept. Both access types build the same states and
// transitions. A built state's type is that of its last final member.
// Null when memory ran out. The record starts with count 0.
dyn_det_fso* init_dyn_det_fso(FSOBJECT* source, uint32_t reset_type, uint32_t bound,
                              uint32_t access_type, const uint32_t* band_order);
// An empty object of kind 623492 (for the kind reader).
FSOBJECT* new_dyn_det_fso();
// A new object around the record, taking one reference on it.
FSOBJECT* dyn_det_fso_wrap(dyn_det_fso* record);
// With fso_buff null: a new lazy determinization of source. With fso_buff
// (a 623492 object): clears it (full reset, old source released) and binds
// it to source, which must have the kind and bands of the first source.
// Null when memory ran out. Caller owns one reference (free_fso).
FSOBJECT* dyn_det_with_reset_type_fso(FSOBJECT* fso_buff, FSOBJECT* source, uint32_t reset_type,
                                      uint32_t bound, uint32_t access_type,
                                      const uint32_t* band_order);
FSOBJECT* dyn_det_with_full_reset_fso(FSOBJECT* fso_buff, FSOBJECT* source, uint32_t access_type,
                                      const uint32_t* band_order);
// Stores source (a reference taken when its owner is 0; the old one released).
void set_source_dyn_det_fso(dyn_det_fso* record, FSOBJECT* source);
void set_epsilon_mode_dyn_det_fso(FSOBJECT* fso, uint32_t value);
void set_access_type_dyn_det_fso(FSOBJECT* fso, uint32_t value, const uint32_t* band_order);
void set_trace_dyn_det_fso(int value);
// The cache of a 623492 object (for inspection).
FSOBJECT* get_cache_dyn_det_fso(FSOBJECT* fso);

// ---- lazy intersection ----

// A record presenting the intersection of band i of A with band j of B under
// `map` (two words per result band: operand 0 = A or 1 = B, and its band;
// then FSO_END), with the rules of inter_bands_fso (mvfs/fso_inter.h):
// matched moves, lone epsilon moves of either operand, final types from A
// and, in final-output mode, the super-final pair. With relabel set, a band
// of B whose alphabet differs from the result's is relabelled onto it.
// Null when memory ran out or no cache can be made for the map's alphabets.
dyn_inter_fso* init_dyn_inter_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i, uint32_t j,
                                  const uint32_t* map, uint32_t reset_type, uint32_t bound);
FSOBJECT* new_dyn_inter_fso();
FSOBJECT* dyn_inter_fso_wrap(dyn_inter_fso* record);
FSOBJECT* dyn_inter_with_reset_type_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i,
                                        uint32_t j, const uint32_t* map, uint32_t reset_type,
                                        uint32_t bound);
FSOBJECT* dyn_inter_with_full_reset_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i,
                                        uint32_t j, const uint32_t* map);
// Rebinds the record to new operands of the first ones' kinds and bands: the
// old operands are released, the cache and buffers kept, and the next
// question starts again from pair (0, 0).
void update_dyn_inter_fso_with_fsos(dyn_inter_fso* record, FSOBJECT* A, FSOBJECT* B, int relabel,
                                    uint32_t i, uint32_t j, const uint32_t* map,
                                    uint32_t reset_type, uint32_t bound);
void update_dyn_inter_fso(FSOBJECT* fso, FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i,
                          uint32_t j, const uint32_t* map);
void update_dyn_inter_fso_with_reset_type(FSOBJECT* fso, FSOBJECT* A, FSOBJECT* B, int relabel,
                                          uint32_t i, uint32_t j, const uint32_t* map,
                                          uint32_t reset_type, uint32_t bound);
FSOBJECT* get_cache_dyn_inter_fso(FSOBJECT* fso);
// Frees the record: A, B and the cache are released by the reference-count
// rule (objects other holders still count stay alive).
void destroy_dyn_inter(dyn_inter_fso* record);

// ---- lazy union ----

// A record presenting the union of A and B (same bands): pairs (state of A,
// state of B) where either side may be absent (FSO_END), transitions merged
// from the operands' sorted lists. A word in both takes A's state type.
// With relabel set, B's bands are relabelled onto A's alphabets when they
// differ; otherwise B's labels are translated through their texts.
dyn_union_fso* init_dyn_union_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t reset_type,
                                  uint32_t bound);
FSOBJECT* new_dyn_union_fso();
FSOBJECT* dyn_union_fso_wrap(dyn_union_fso* record);
FSOBJECT* dyn_union_with_full_reset_fso(FSOBJECT* A, FSOBJECT* B, int relabel);
FSOBJECT* dyn_union_with_reset_type_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t reset_type,
                                        uint32_t bound);
FSOBJECT* get_cache_dyn_union_fso(FSOBJECT* fso);
// The record part of the release slot: frees when the count is below 2,
// else decrements it for a matching owner.
void release_dyn_union(dyn_union_fso* record, int32_t owner);
// Frees the record: A, B and the cache are released by the reference-count
// rule.
void destroy_dyn_union(dyn_union_fso* record);
