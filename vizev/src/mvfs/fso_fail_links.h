// Failure links: turns a deterministic automaton of patterns into a search
// automaton in the manner of Knuth-Morris-Pratt and Aho-Corasick matching.
//
// Every state gets the state to fall back to when the next input label has
// no transition (its failure target), computed breadth first; a state whose
// failure target is final becomes final with that target's type. A state
// that would need two different failure targets is split: the transition
// that reaches it with the second target goes to a copy of it (one copy per
// source state and failure target).
//
// Thread safety: everything lives in the call; the source is only read.
#pragma once

#include <cstdint>

struct FSOBJECT;
struct d_int;
struct d_ptr;
struct int_fifo;
struct plmr;

// Clears dest, copies src into it (states, types, transitions, properties)
// and computes the failure links over labels of `band`, leaving them in
// `failure` (indexed by state of dest; the start state's entry is 0, a state
// never reached FSO_NONE). Copies made by splitting follow the source's
// states. When src declares a default symbol d on `band`, the failure
// search also stops at a d transition, and a d transition x -d-> z of a
// state other than the start is handled after x's others by walking x's
// failure chain: x gains transitions to z for the labels of the chain's
// states that x lacks (their arrivals being the failure targets), up to the
// first state with its own d transition, whose arrival becomes z's target
// (the start state when there is none). Returns dest's number of states
// (0 when the work data cannot be had). Runs fail_links_plain_fso_buff or,
// with a default symbol, fail_links_default_fso_buff with work data of its
// own.
// REQUIRES: src deterministic on `band`; dest has src's band count and
// accepts transitions to states not yet added.
uint32_t fail_links_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band);

// The two constructions with the caller's work data: `origin` receives the
// source state each state of dest copies; `labels` and `labels2` hold one
// word per band each; `queue` is emptied first; `clones` holds, per source
// state, the int_list of its copies, with cells from `pool`. The plain form
// ignores any default symbol; the default form takes it from src's
// properties. Both return dest's number of states.
uint32_t fail_links_plain_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band,
                                   d_int* origin, uint32_t* labels, uint32_t* labels2,
                                   int_fifo* queue, d_ptr* clones, plmr* pool);
uint32_t fail_links_default_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band,
                                     d_int* origin, uint32_t* labels, uint32_t* labels2,
                                     int_fifo* queue, d_ptr* clones, plmr* pool);
