// Lattice segmentation: every dictionary word found in a UTF-16 text is a
// candidate; where candidates do not overlap the text is cut directly, and
// each ambiguous stretch is cut by the cheapest path through its candidates.
//
// Candidates are (start, end inclusive, length, type) quadruples; the type
// is a dictionary value (2 or more), J_TAG_ASCII for a run of units 1-255,
// or J_TAG_UNKNOWN for units no dictionary word covers. A segmentation is
// two arrays: the exclusive end of each segment and its type.
//
// Costs (w = floor(x / 100)): a dictionary word of a dictionary with a cost
// classifier has x = 1000000 - f - (e + 1) (f / 10 for one unit) from its
// cost number f (x = 1000000 when f is 0), clamped at 0; other words and
// runs of L units 10000 / L; unknown stretches 12500 for one unit and
// (L - 0.5) * 10000 for more.
//
// The cheapest path is the one a Dijkstra search finds whose heap pops
// states by (distance, state number) and whose relaxation is strict: among
// paths of equal cost, each node keeps the predecessor settled first.
// cjk_segment_sentence computes it by one pass over the stretch's nodes in
// order (its graph is acyclic and its arcs go forward), which gives the same
// path in time linear in the candidates.
//
// Thread safety: a work area belongs to one state; the dictionary is only
// read.
#pragma once

#include <cstdint>
#include <vector>

struct c_mdic;
struct d_int;
struct d_string;
struct FSOBJECT;

inline constexpr uint32_t J_TAG_ASCII = 28347298;
inline constexpr uint32_t J_TAG_UNKNOWN = 71283947;
inline constexpr uint32_t J_TAG_FULLWIDTH_LATIN = 18978987;
inline constexpr uint32_t J_TAG_KATAKANA = 38928758;
inline constexpr uint32_t J_TAG_NUMBER = 89187589;
inline constexpr uint32_t J_TAG_HIRAGANA = 68329084;

struct cjk_candidate {
  uint32_t start;
  uint32_t end;  // inclusive
  uint32_t length;
  uint32_t type;
};

struct cjk_lattice_work {
  int32_t refcount;
  int32_t owner;
  std::vector<cjk_candidate> candidates;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> inner;     // per offset: candidates containing it without starting there
  std::vector<uint32_t> starts;    // per offset: candidates starting there
  std::vector<uint32_t> farthest;  // per offset: greatest end + 1 of the candidates starting there
  // One stretch.
  std::vector<uint32_t> order;  // its candidates grouped by start, list order kept
  std::vector<uint32_t> group;  // per node, its first entry in order; one more at the end
  std::vector<uint32_t> cost;   // per candidate of the stretch
  std::vector<uint64_t> dist;   // per node
  std::vector<uint32_t> pred;   // per node: predecessor node
  std::vector<uint32_t> path;   // nodes of the path (relative, exclusive ends)
};

cjk_lattice_work* new_cjk_lattice_work();
void free_cjk_lattice_work(cjk_lattice_work* work, int32_t owner);

// The candidates of text (flags: 1 for a dictionary word when the
// dictionary has a cost classifier or weights). Returns their number.
uint32_t cjk_candidates(std::vector<cjk_candidate>* candidates, const uint16_t* text,
                        const c_mdic* d, std::vector<uint8_t>* flags);
// The same into a d_int (four words per candidate) and a d_string of flags.
uint32_t cjk_candidates(d_int* candidates, const uint16_t* text, const c_mdic* d, d_string* flags);
// Stores one candidate as the four words at 4 * index of candidates: start,
// end, length, tag.
void set_j_candidate(d_int* candidates, uint32_t start, uint32_t end, uint32_t length, uint32_t tag,
                     uint32_t index);

// The cost w of a candidate whose units begin at `units` and whose end, as
// the graph sees it, is `end`.
uint32_t cjk_candidate_cost(const cjk_candidate& c, uint8_t flag, const uint16_t* units,
                            uint32_t end, const c_mdic* d);

// A graph automaton over nodes 0 .. nodes - 1 (the last final, state type
// 5) with one arc per candidate from its start to its end + 1 labelled with
// its cost; `graph` is cleared and refilled when given, else a new one is
// made (the caller releases it with free_fso). `text` holds the units the
// candidates' offsets refer to.
FSOBJECT* cjk_lattice_graph(uint32_t k, const cjk_candidate* candidates, uint32_t nodes,
                            FSOBJECT* graph, const uint8_t* flags, const uint16_t* text,
                            const c_mdic* d);

// The states of the cheapest path from state 0 to the first final state
// popped (without state 0) into path; its number, 0 when there is none. An
// arc's cost is 1 when component is 100000000, else its label's number in
// that band. With labels given, the labels of the arcs between consecutive
// path states are appended to it.
uint32_t graph_shortest_path(d_int* path, d_int* labels, uint32_t component, FSOBJECT* graph);

// types[i] := the type of the first candidate starting at the previous path
// entry (first_start for i = 0) and ending just before path[i].
void cjk_path_types(d_int* types, const d_int* path, const cjk_candidate* candidates,
                    uint32_t count, uint32_t last, uint32_t first_start);

// Segments text into ends and types (from index 0). Returns the number of
// segments.
uint32_t cjk_segment_sentence(d_int* ends, d_int* types, const uint16_t* text, const c_mdic* d,
                              cjk_lattice_work* work);
// Segments the whole text by one search over all its candidates, through a
// graph automaton (given, or a temporary one).
uint32_t cjk_segment_whole(d_int* ends, d_int* types, const uint16_t* text, const c_mdic* d,
                           FSOBJECT* graph);
