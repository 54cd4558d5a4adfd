// Matching the semantic fact rules over a sentence graph: every path of the
// graph that the rule automaton accepts, read from some graph state, is a
// fact candidate; each candidate becomes a FACT item spanning it with one
// ARG item per capturing step.
//
// Thread safety: a candidate list belongs to one run context; the rules
// and the graph are only read by the walk.
#pragma once

#include <cstdint>
#include <vector>

struct fsrules;
struct tei;

// One step of a candidate: the graph state reached, the item of the graph
// arc taken (100000000 for a bare arc) and the band 1-3 labels of the rule
// transition taken.
struct fact_step {
  uint32_t state;
  uint32_t item;
  uint32_t arg;
  uint32_t kind;
  uint32_t weight;
};

struct fact_candidate {
  std::vector<fact_step> path;
  uint32_t first;  // first token of the first step's item
  uint32_t end;    // end token of the last step's item
};

// A node of the walk's search tree.
struct fact_walk_node {
  uint32_t state;
  uint32_t rule_state;
  uint32_t depth;
  fact_step step;
  uint32_t parent;
};

struct fact_candidates {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  std::vector<fact_candidate> list;  // entries from count on are spare
  std::vector<fact_walk_node> tree;  // scratch of the walk
  std::vector<uint32_t> stack;       // scratch of the walk
};

// Bounds of one walk: a walk that would grow its search tree beyond
// FACT_WALK_MAX_NODES nodes, or the list beyond FACT_MAX_CANDIDATES
// candidates, stops there (rules that accept everything over a graph with
// many alternatives could otherwise take exponential time).
inline constexpr uint32_t FACT_WALK_MAX_NODES = 1u << 20;
inline constexpr uint32_t FACT_MAX_CANDIDATES = 100000;

fact_candidates* new_fact_candidates();
// Owner first, then count. Null is allowed.
void free_fact_candidates(fact_candidates* list, int32_t owner);
void clear_fact_candidates(fact_candidates* list);
// Returns the current count and counts one more candidate (an empty one is
// made when needed).
uint32_t next_fact_candidate(fact_candidates* list);

// Walks the rules from graph state `state` depth first and appends every
// accepted path of one step or more (paths sharing a prefix included).
// Returns the number of candidates.
uint32_t walk_fact_rules_lei(fact_candidates* list, const tei* state, const fsrules* rules,
                             uint32_t from);
// Empties the list and walks from every graph state in ascending order.
// Returns the number of candidates.
uint32_t find_fact_candidates_lei(fact_candidates* list, const tei* state, const fsrules* rules);

// Adds the FACT and ARG items of every candidate of the list (see the file
// comment); the FACT item is labelled with the predicate of its first
// capturing step (0 when it has none). Returns 1.
int add_fact_items_of_candidates(tei* state, const fsrules* rules, uint32_t data_index,
                                 const fact_candidates* list);
