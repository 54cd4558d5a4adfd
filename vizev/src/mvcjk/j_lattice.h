// Japanese lattice segmentation over a j_mdic: every plausible word at every
// position is a candidate (dictionary words, unknown units, runs of units
// below 256, katakana, full-width Latin, number and bracketed hiragana
// runs); where candidates overlap, the stretch (a region) is cut by the
// cheapest path through a lattice of its candidates, and katakana steps of
// that path are cut again over the dictionary alone.
//
// Arc cost w of a candidate of g units starting at s (relative to the
// lattice's text): 20000 without cost classifier or for a candidate that is
// no dictionary word; not scored by the classifier: 20000 at s = 0, else
// 10000; scored f: base 10000 (20000 for one katakana unit, and f / 10 for
// one other unit), w = (base - f, 0 when f >= 10000) / g.
//
// Candidates use the quadruples of cjk_lattice.h (type = the entry value or
// a J_TAG_* tag). A segmentation is two arrays: the exclusive end of each
// segment and its tag.
//
// A dictionary with word and connection costs (j_costs.h) is segmented
// instead by the cheapest path through the lattice of all its entries and
// unknown words over the whole text: a path's cost is the sum of its words'
// costs and of the connection cost between each word's right context and
// the next word's left context (context 0 before the first word and after
// the last). Unknown words are proposed by the class of the unit where
// they start: where no dictionary word starts, or always for classes that
// say so, the run of units sharing a class with it (at most 24 units) and
// its prefixes up to the class's length; one unit when nothing else starts
// there; a surrogate pair is one unknown word. A run of units below 256
// is one word of the class of its first unit other than a space; when it
// holds a sentence end ('.', '!' or '?' before a space or the text's end)
// the word after it sees context 0, as at the text's start. Dictionary words get the
// tag J_TAG_ENTRY | entry, unknown words their class's tag.
//
// The cheapest path is computed by one pass over the region's positions in
// order (its arcs all go forward), with the tie rule of graph_shortest_path:
// among paths of equal cost each position keeps the predecessor settled
// first.
//
// Thread safety: a work record belongs to one state; the dictionary is
// only read.
#pragma once

#include <cstdint>
#include <vector>

#include "mvcjk/cjk_lattice.h"

struct d_int;
struct j_mdic;

// The candidates of one pass and their coverage.
struct j_candidate_set {
  std::vector<cjk_candidate> list;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> inner;   // per position: candidates covering it without starting there
  std::vector<uint32_t> starts;  // per position: candidates starting there
  std::vector<uint32_t> reach;   // per position: greatest end + 1 of those starting there
  uint32_t largest_end = 0;
};

struct j_lattice_work {
  int32_t refcount = 0;
  int32_t owner = 0;
  j_candidate_set main;
  j_candidate_set katakana;  // the refinement of one katakana step
  // One region.
  std::vector<cjk_candidate> region;
  std::vector<uint8_t> region_flags;
  std::vector<uint16_t> region_text;
  std::vector<uint32_t> cost, order, group, pred, path, path_tags;
  std::vector<uint64_t> dist;
  std::vector<uint32_t> piece_ends, piece_tags;  // refinement result
  std::vector<uint32_t> saved_path, saved_tags;  // the region's path while steps are refined
  // The lattice with costs: per position, the nodes ending there (one per
  // right context: the cheapest), each naming its predecessor by position
  // and index.
  struct node {
    uint32_t tag, prev_end;  // the predecessor ends where this node starts
    int32_t score;
    uint16_t prev_index, right;
  };
  std::vector<std::vector<node>> ending;
  // Per left context: the cheapest predecessor found at the position of
  // round `round`.
  struct memo_cell {
    uint32_t round, node;
    int64_t score;
  };
  std::vector<memo_cell> memo;
  // Per right context and end position modulo 32, 1 + the index of the node
  // of that right context ending there (0: none yet), for the positions
  // after the one being extended; unindexed[p] is 1 when words reaching p
  // from 32 or more units back made nodes there, which are then found by a
  // scan of the list.
  std::vector<uint16_t> right_slot;
  std::vector<uint8_t> unindexed;
  std::vector<uint32_t> match_lengths, match_values;  // the words starting at a position
  struct listed_entry {
    uint32_t entry, length;
  };
  std::vector<listed_entry> entry_list;  // their entries
  uint32_t memo_round = 0;
};

j_lattice_work* new_j_lattice_work();
void free_j_lattice_work(j_lattice_work* work, int32_t owner);

// 1 for the tags that are no entry value.
int is_j_special_tag(uint32_t tag);

// Candidates of text (0-terminated); their number.
uint32_t j_candidates(std::vector<cjk_candidate>* candidates, const uint16_t* text, const j_mdic* d,
                      std::vector<uint8_t>* flags);
// Dictionary words only (an unknown unit where none starts), over n units.
uint32_t j_candidates_dictionary_only(std::vector<cjk_candidate>* candidates, const uint16_t* text,
                                      uint32_t n, const j_mdic* d, std::vector<uint8_t>* flags);
// Fills the coverage of set->list; returns the largest end.
uint32_t j_coverage(j_candidate_set* set);
// The arc cost of a candidate whose units begin at `units` (start relative
// to the lattice's text).
uint32_t j_candidate_cost(const cjk_candidate& c, uint8_t flag, const uint16_t* units,
                          const j_mdic* d);

// Segments a 0-terminated text into ends and tags (from index 0); the
// number of segments.
uint32_t j_segment_lattice(d_int* ends, d_int* tags, const uint16_t* text, const j_mdic* d,
                           j_lattice_work* work);
// The lattice with costs over the whole text (the dictionary has costs).
uint32_t j_segment_with_costs(d_int* ends, d_int* tags, const uint16_t* text, const j_mdic* d,
                              j_lattice_work* work);
// The whole text as one lattice, without regions.
uint32_t j_segment_whole(d_int* ends, d_int* tags, const uint16_t* text, const j_mdic* d);
