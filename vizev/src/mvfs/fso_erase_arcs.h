// Erasing chosen transitions from the language of an automaton: the
// transitions a caller's test rejects become epsilon transitions, which are
// then removed, so every path keeps the labels of its kept transitions only.
//
// Thread safety: works on an automaton owned by the caller.
#pragma once

#include <cstdint>
#include <vector>

struct FSOBJECT;

// Whether the transition from -> to (its band labels) keeps its labels.
using fso_keep_transition = bool (*)(uint32_t from, const uint32_t* labels, uint32_t to,
                                     void* user);

// Every transition of fso that keep rejects gets every band's epsilon
// symbol (band 0's is declared as "<E>", added to the band-0 alphabet, when
// the properties give none); then epsilon transitions are removed in place
// (remove_epsilon_default_fso), which keeps the states and their types.
// keep must not depend on labels this call changes: callers decide from the
// automaton as it was given.
// Returns 1; 0 with no transition changed when a band beyond 0 declares no
// epsilon, band 0 cannot get one, the kind cannot change labels or delete
// transitions, or memory ran out.
int erase_transitions_fso(FSOBJECT* fso, fso_keep_transition keep, void* user);

// (*marks)[q] = 1 for every state q with a transition whose band-0 label is
// the id of text in the band-0 alphabet (looked up, not added), else 0; one
// entry per state. Returns false when no transition walker could be made
// (memory ran out).
bool states_with_label_fso(FSOBJECT* fso, const char* text, std::vector<uint8_t>* marks);
