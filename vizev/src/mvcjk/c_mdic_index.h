// The word automaton of a c_mdic as sorted arrays: the lookups' view of it,
// made once when the automaton is set (read or built) and only read after.
#pragma once

#include <cstdint>
#include <vector>

struct c_mdic;

struct c_mdic_index {
  std::vector<uint32_t> root;     // arrival from state 0 for every unit, or 100000000
  std::vector<uint32_t> first;    // per state, its first transition; one more entry at the end
  std::vector<uint16_t> labels;   // sorted within a state
  std::vector<uint32_t> targets;  // arrival of each transition
  std::vector<uint32_t> types;    // per state, its final value or 0

  uint32_t step(uint32_t state, uint32_t unit) const {
    if (state == 0) return root[unit & 0xFFFF];
    const uint16_t* lo = labels.data() + first[state];
    const uint16_t* hi = labels.data() + first[state + 1];
    while (lo < hi) {
      const uint16_t* mid = lo + (hi - lo) / 2;
      if (*mid < unit)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == labels.data() + first[state + 1] || *lo != unit) return 100000000u;
    return targets[static_cast<size_t>(lo - labels.data())];
  }
};

struct FSOBJECT;

// The index of a word automaton whose final values designate nb_strings
// analysis strings, checking that every label is a UTF-16 unit, every
// arrival a state and every final value a string. Null after raising code 0
// (kind names the dictionary in the message).
// Final values run from first_value to first_value + nb_strings - 1.
c_mdic_index* build_word_index(FSOBJECT* automaton, uint32_t nb_strings, const char* kind,
                               uint32_t first_value = 2);
void free_word_index(c_mdic_index* index);

// Makes (or remakes) the index of d's word automaton, checking that every
// label is a UTF-16 unit, every arrival a state and every final value an
// analysis string. 1, or 0 after raising code 0.
int build_c_mdic_index(c_mdic* d);
