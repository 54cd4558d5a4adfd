// The lookups' view of a k_mdic: its label dictionaries and lemma automata
// as sorted arrays, its pattern automaton's transitions by state and the
// names of its labels. Made when the dictionary is read or built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct c_mdic_index;
struct k_mdic;

struct k_index {
  std::vector<c_mdic_index*> labels;  // by label id, null for none
  c_mdic_index* ad = nullptr;
  c_mdic_index* vp = nullptr;
  std::vector<uint32_t> pattern_first;  // per state, its first transition; one more at the end
  std::vector<uint32_t> pattern_labels;
  std::vector<uint32_t> pattern_targets;
  std::vector<uint8_t> pattern_final;
  std::vector<std::string> names;  // by label id
};

// (Re)makes the index; 1, or 0 after raising code 0.
int index_k_mdic(k_mdic* d);
void free_k_index(k_index* x);
