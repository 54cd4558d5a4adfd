// li: one compiled entity-rule automaton (a trigger set).
//
// States are numbered from 0 (the initial state). Each state has an arrival
// label, its transitions as (label, target) pairs in one transition list
// (each state's pairs ended by 100000001), and a base in the packed tables:
// state s has a transition on label x exactly when check[base(s) + x] == x,
// and its target is then target[base(s) + x]. A state whose transition on
// code 17 leads to its trigger set carries the trigger-set flag.
//
// Labels 0 to 42 are codes of the rule language; labels 43 and above are
// labels of the rule alphabet.
//
// File form (type 2039839, version 1): 2039839, 1, the state count n, the n
// arrival labels, the n transition counts, the n trigger-set flags (one byte
// each), the n transition offsets, the transition list length and values,
// the n bases, the check length and values, the target length and values.
// read_li refuses ("Incorrect file type (%u)") every record whose counts,
// offsets, targets or packed cells do not hold together, so that the lookups
// below never leave the arrays.
//
// References: created with count 0 and owner 0; free_li follows the owner
// first, then count rule. A finished li is read-only and may be shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct AT_L44;
struct FSOBJECT;

inline constexpr uint32_t LI_TYPE = 2039839;
inline constexpr uint32_t LI_VERSION = 1;
// The rule-language code whose transition leads to a state's trigger set.
inline constexpr uint32_t LI_TRIGGER_CODE = 17;
// Largest label build_li packs (the packed arrays are indexed by base plus
// label).
inline constexpr uint32_t LI_MAX_LABEL = 1u << 24;

struct li {
  int32_t owner = 0;
  int32_t refcount = 0;
  uint32_t nb_states = 0;
  std::vector<uint32_t> arrival;       // per state
  std::vector<uint32_t> trans_count;   // per state
  std::vector<uint8_t> trigger;        // per state: 1 with a transition on 17
  std::vector<uint32_t> trans_offset;  // per state, into trans
  std::vector<uint32_t> trans;         // (label, target)... 100000001 per state
  std::vector<uint32_t> base;          // per state
  std::vector<uint32_t> check;         // packed labels; MV_NONE in a free cell
  std::vector<uint32_t> target;        // packed targets
  // Rules added at run time (never read or written; not freed with the li).
  AT_L44* dynamic_rules = nullptr;
};

li* new_li();
// Owner first, then count.
void free_li(li* x, int32_t owner);

// The target of state's transition on label, or MV_NONE (also for a state
// or label out of range).
uint32_t next_state_li(const li* x, uint32_t state, uint32_t label);

// Compiles an automaton (one band of integer labels; a state's type is its
// arrival label) into the arrays, packing the transitions state by state at
// the lowest free base. Null after raising code 0 for an empty automaton, a
// label of LI_MAX_LABEL or more, or a failed consistency check.
li* build_li(FSOBJECT* automaton);

// Every transition of the transition list is found through the packed
// tables with its target. Returns 1, or 0 after raising code 0
// "Incompatible set of transitions" or "Incompatible arrival state".
int check_consistency_li_trigset(const li* x);

// 1, or 0 when a write failed.
int write_li(FILE* stream, const li* x);
// Null after raising code 0 "Incorrect file type (%u)" (also for damaged
// records) or "Unknown version (%u)".
li* read_li(FILE* stream);
