// tei_graph: the acyclic graph of a sentence's items. States are token
// boundaries (plus the extra states of word-part detours); every item is an
// arc from its first token to its end token labelled with the item's label
// (band 0, the TEI alphabet) and its item number (band 1, integers). The
// graph is offered as a finite-state object of its own kind (tag 93878493)
// so that the automaton algorithms walk a sentence like any automaton.
//
// An arc record is six ints: source, previous arc of the source, next arc of
// the source (100000000 when none), target, band-0 label, band-1 label. Arc
// ids are positions in the arc array; a removed arc is unlinked and its
// space is reused only after clear_tei_graph.
//
// References: a store is created with count 0, owner 0; the view holds one
// count. Thread safety: one thread builds and walks a store at a time.
#pragma once

#include <cstdint>
#include <vector>

struct FSOBJECT;
struct alph_o;
struct fso_props;

inline constexpr uint32_t TEI_GRAPH_TAG = 93878493;
inline constexpr uint32_t TEI_GRAPH_ARC_INTS = 6;

struct tei_graph {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_bands;  // 2
  uint32_t ints_per_arc;
  alph_o* alph[2];  // band 0 borrowed (or held when its owner is 0), band 1 owned
  fso_props* props;
  uint32_t nb_states;
  std::vector<uint32_t> final_value;
  std::vector<uint32_t> first_arc;
  std::vector<uint32_t> last_arc;
  uint32_t nb_transitions;     // arcs in the graph
  std::vector<uint32_t> arcs;  // records of six ints; its size is the used length
};

// A new empty store (2 bands, integer band-1 alphabet). Null when memory ran
// out. Release with free_tei_graph(store, 0).
tei_graph* new_tei_graph();
// Nothing when owner differs; a count of 2 or more is decremented; else the
// alphabets, the properties and the store are freed. Null is allowed.
void free_tei_graph(tei_graph* g, int32_t owner);
// States and arcs 0.
void clear_tei_graph(tei_graph* g);
// A state of final value 0 without arcs; returns the new number of states.
uint32_t add_state_tei_graph(tei_graph* g);
// Appends an arc at the end of the source's list; returns its id.
// REQUIRES: source and target < nb_states.
uint32_t add_arc_tei_graph(tei_graph* g, uint32_t source, const uint32_t* labels, uint32_t target);
// Unlinks the arc. REQUIRES: arc is a live arc id.
void remove_arc_tei_graph(tei_graph* g, uint32_t arc);
// The arcs leaving a state, in order (for tests and printers).
std::vector<uint32_t> arcs_of_state_tei_graph(const tei_graph* g, uint32_t state);

// A kind-93878493 object over the store (the store's count + 1). Caller owns
// it; release with free_fso.
FSOBJECT* new_tei_graph_fso(tei_graph* g);
