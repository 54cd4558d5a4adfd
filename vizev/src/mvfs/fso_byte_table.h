// fso_byte_table: the transitions of a finite-state object on labels 0..255
// and its state types in flat arrays.
//
// A walk that follows one label per step through a kind's own transition
// lists chases a pointer per transition and calls two slots per step; walks
// that run for every word of a text (the tagger's grammar, the word
// tokenizer's abbreviation list) read this table instead. A state with few
// transitions keeps them as a short sorted run of labels; a state with many
// also gets a 256-bit set of its labels, so that a step is one bit test and
// a count of the bits before it, whatever the number of transitions.
//
// The table is built once from a finished automaton and gives the same
// arrival as the kind's "first transition with this label" slot: the first
// transition of the state's list that carries the label. Labels above 255
// are not in it; callers follow those through the automaton.
//
// Thread safety: read-only once built; may be shared.
#pragma once

#include <cstdint>
#include <vector>

#include "mvstd/prefetch.h"

struct FSOBJECT;

struct fso_byte_table {
  static constexpr uint32_t kNone = 100000000u;  // no transition (FSO_NONE)
  // States with more transitions than this also get a label set.
  static constexpr uint32_t kScanned = 8;

  struct state_entry {
    uint32_t first;  // start in labels/arrivals; the next state's is the end
    uint32_t type;   // the automaton's state type
    uint32_t set;    // index in sets, or kNone for a scanned state
  };
  // The labels of one state as bits, with the number of labels below each
  // 64-bit word.
  struct label_set {
    uint64_t bits[4];
    uint16_t before[4];
  };

  const FSOBJECT* source = nullptr;  // the automaton the table was built from
  std::vector<state_entry> states;   // one per state, plus an end
  std::vector<uint8_t> labels;       // ascending within a state
  std::vector<uint32_t> arrivals;
  std::vector<label_set> sets;

  // True when the table was built from a and still has a's state count.
  bool covers(const FSOBJECT* a, uint32_t nb_states) const {
    return a != nullptr && source == a && states.size() == size_t{nb_states} + 1;
  }
  // The number of bits set in x, inline (the library's count is a call on
  // processors the build does not assume to count bits).
  static uint32_t count_bits(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
  }
  // REQUIRES: state < number of states.
  uint32_t type(uint32_t state) const { return states[state].type; }
  // The arrival of state on label, or kNone. REQUIRES: state < number of states.
  uint32_t to(uint32_t state, uint8_t label) const {
    const state_entry& st = states[state];
    if (st.set == kNone) {
      const uint8_t* l = labels.data();
      for (uint32_t k = st.first, e = states[state + 1].first; k < e; ++k) {
        if (l[k] == label) return arrivals[k];
        if (l[k] > label) break;
      }
      return kNone;
    }
    const label_set& s = sets[st.set];
    const uint32_t word = label >> 6;
    const uint64_t bit = uint64_t{1} << (label & 63u);
    if ((s.bits[word] & bit) == 0) return kNone;
    return arrivals[st.first + s.before[word] + count_bits(s.bits[word] & (bit - 1))];
  }
  // Asks for the cache lines that to() and type() read for state.
  // REQUIRES: state < number of states.
  void prefetch(uint32_t state) const {
    const state_entry& st = states[state];
    if (st.set != kNone) prefetch_line(&sets[st.set]);
    if (st.first < labels.size()) {
      prefetch_line(&labels[st.first]);
      prefetch_line(&arrivals[st.first]);
    }
  }
};

// Fills t from a's transitions (through its transition-buffer slots when it
// has them, else through its handle slots). Returns false and leaves t empty
// when a has no states, more than max_states, lacks the slots, or memory ran
// out; the caller then walks the automaton itself.
bool build_fso_byte_table(fso_byte_table& t, FSOBJECT* a, uint32_t max_states);
