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
// (the start state when there is none). Returns dest's number of states.
// REQUIRES: src deterministic on `band`; dest has src's band count and
// accepts transitions to states not yet added.
uint32_t fail_links_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band);
