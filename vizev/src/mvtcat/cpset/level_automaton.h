// The automaton of one grammar level: the union of the level's pattern
// automata, determinized, whose final states carry a rule value naming the
// set of patterns that end there.
//
// Thread safety: the pattern automata are only read.
#ifndef MVTCAT_CPSET_LEVEL_AUTOMATON_H
#define MVTCAT_CPSET_LEVEL_AUTOMATON_H

#include <cstdint>

struct FSOBJECT;

// Unites the n automata (one band, one alphabet; local numbers 0 .. n - 1
// in the order given), determinizes the union and makes every state where
// some patterns end final with value id + 1 of the set of their local
// numbers (equal sets share an id; ids from 0 in order of first
// appearance). *sets receives the sets in id order, each ended by
// 100000001 (*sets_length words); *offsets the start of set id at entry
// id + 1, entry 0 being 0 (*offsets_length = sets + 1 words). Both arrays
// are the caller's (mem_free). The level automaton is minimized and packed
// into the directly indexed form (kind 2039843); caller owns it (free_fso).
// Null when n is 0 or an automaton cannot be made.
FSOBJECT* build_level_fso_tx_data(uint32_t** sets, uint32_t* sets_length, uint32_t** offsets,
                                  uint32_t* offsets_length, FSOBJECT** automata, uint32_t n);

#endif  // MVTCAT_CPSET_LEVEL_AUTOMATON_H
