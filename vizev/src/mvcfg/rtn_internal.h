// Helpers shared by the network files of this folder (not a public header).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mvcfg/rtn.h"

struct alph_o;
struct FSOBJECT;

struct rtn_release {
  void operator()(rtn* r) const { free_rtn(r, 0); }
};

// The text of symbol id in a (empty when unknown).
std::string rtn_symbol_name(alph_o* a, uint32_t id);
// Calls visit(label, arrival) for every transition of state (band 0), in
// the automaton's order.
void for_each_trans_fso(FSOBJECT* fso, uint32_t state,
                        const std::function<void(uint32_t, uint32_t)>& visit);

// Adds the path of labels (ended by FSO_END) from state, following the
// first transition of each label where one exists, and gives its last state
// `type`. Returns the last state.
uint32_t add_labels_path_fso(FSOBJECT* fso, uint32_t state, const uint32_t* labels, uint32_t type);

// A read-only snapshot of a network's grammar automaton: per state its type
// and its transitions in the automaton's order, the arrival of each network
// name's transition from state 0, and the terminal flags. Hot loops of the
// flattening and the parser read it instead of calling the automaton's slots.
struct rtn_grammar {
  struct arc {
    uint32_t label;
    uint32_t arrival;
  };
  std::vector<uint32_t> type;   // per state
  std::vector<uint32_t> first;  // per state + 1: start of its arcs
  std::vector<arc> arcs;
  uint32_t root = 100000000;
  uint32_t any_symbol = 100000000;
  const rtn* source = nullptr;
  const FSOBJECT* source_fso = nullptr;
  uint32_t source_transitions = 0;

  // Fills the snapshot from r. Returns 0 when r has no automaton.
  int load(const rtn* r);
  uint32_t nb_states() const { return static_cast<uint32_t>(type.size()); }
  bool is_final(uint32_t s) const { return s < type.size() && type[s] != 0; }
  // The start state of network n's body, or 100000000 when n names none.
  uint32_t start_of(uint32_t n) const {
    return n < network_start.size() ? network_start[n] : 100000000u;
  }
  bool is_network(uint32_t label) const {
    return label < flags.size() && flags[label] == 0 && start_of(label) != 100000000u;
  }
  bool is_terminal(uint32_t label) const { return label >= flags.size() || flags[label] != 0; }

  std::vector<uint32_t> network_start;  // per label: first arrival from state 0
  std::vector<uint8_t> flags;
};
