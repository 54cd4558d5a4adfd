// j_costs: the word and connection costs of a Japanese dictionary, looked
// up by ids: each dictionary entry's left and right context ids and word
// cost, the table of connection costs between the right context of a word
// and the left context of the next, and the unknown-word classes (the class
// of each UTF-16 unit, and per class whether unknown words are proposed
// beside dictionary words, as runs of the class, and up to which length,
// with the class's entries).
//
// A word of the automaton has its entries at consecutive indexes: its final
// value is its first entry's index plus 2, and the last entry of a word
// carries the flag J_ENTRY_LAST in its item.
//
// Record (little-endian): 546, B (the number of right context ids a word
// before may have), A (the number of left context ids of the word after),
// A * B 16-bit connection costs (row: the left id of the word after,
// column: the right id of the word before, so that the costs one word
// reads from the words before it lie together), entry count and per entry four 16-bit words
// (left id, right id, cost, item with the last flag), class count and per
// class six u32 (invoke, group, length, first unknown entry, unknown entry
// count, segment tag), unknown entry count and those entries, range count
// and per range four u32 (first unit, last unit, class, class bits; later
// ranges override earlier ones, units outside every range are class 0).
//
// Readers refuse truncated or inconsistent records with code 0 and null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

inline constexpr uint32_t J_COSTS_MARKER = 546;
// A lattice segment's tag for dictionary entry e: J_TAG_ENTRY | e.
inline constexpr uint32_t J_TAG_ENTRY = 0x80000000u;
inline constexpr uint16_t J_ENTRY_LAST = 0x8000;
inline constexpr uint32_t J_COSTS_MAX_CLASSES = 32;

struct j_entry {
  uint16_t left;
  uint16_t right;
  int16_t cost;
  uint16_t item;  // analysis string id, J_ENTRY_LAST on a word's last entry
};

struct j_char_class {
  uint32_t invoke;  // 1: unknown words also where dictionary words start
  uint32_t group;   // 1: the run of the class is one unknown word
  uint32_t length;  // unknown words of 1 .. length units of the class
  uint32_t first;   // its entries in unknown
  uint32_t count;
  uint32_t tag;  // the segment tag of its unknown words
};

struct j_char_range {
  uint32_t first, last, cls, mask;
};

struct j_costs {
  uint32_t before_size = 0;
  uint32_t after_size = 0;
  std::vector<int16_t> matrix;
  std::vector<j_entry> entries;
  std::vector<j_char_class> classes;
  std::vector<j_entry> unknown;
  std::vector<j_char_range> ranges;
  // Made at load: per left id, the least cost of its row.
  std::vector<int16_t> least;
  // Made from the ranges.
  std::vector<uint8_t> unit_class;  // per UTF-16 unit
  std::vector<uint32_t> unit_mask;  // per UTF-16 unit: the bits of its classes
  // Made from the dictionary's analysis strings: the items of string s are
  // item_pieces[item_first[s] .. item_first[s + 1]), each rendered as the
  // surface without its last `strip` units, `length` units of item_units
  // from `from`, then the joiner when `joined`.
  struct item_piece {
    uint32_t strip, from, length, joined;
  };
  std::vector<uint32_t> item_first;
  std::vector<item_piece> item_pieces;
  std::vector<uint16_t> item_units;

  int connection(uint32_t right_before, uint32_t left_after) const {
    return matrix[static_cast<size_t>(left_after) * before_size + right_before];
  }
};

// The word automaton of a dictionary with costs, laid out for walks: one
// array of cells where each state is a record: its final value or 0, its
// arc count k, the k labels (16 bits each, two to a cell, the first in the
// low half, ascending), then the k cells of the arrivals' records; so that a
// step reads one record, and a search among many arcs a few cells. Cell 0
// is unused, the start's record is at cell 1; a walk names the start 0 and
// every other state by its record's cell.
struct j_trie {
  std::vector<uint32_t> root;  // per unit: the arrival from the start, or 0
  std::vector<uint32_t> cells;

  static uint32_t record_size(uint32_t arcs) { return 2 + (arcs + 1) / 2 + arcs; }
  static uint32_t label(const uint32_t* rec, uint32_t i) {
    return (rec[2 + (i >> 1)] >> ((i & 1) * 16)) & 0xFFFF;
  }

  // The state after unit from state, or 0 when there is none.
  uint32_t step(uint32_t state, uint32_t unit) const {
    if (state == 0) return root[unit & 0xFFFF];
    const uint32_t* rec = cells.data() + state;
    const uint32_t k = rec[1];
    uint32_t lo = 0, hi = k;
    while (hi - lo > 8) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (label(rec, mid) < unit)
        lo = mid + 1;
      else
        hi = mid + 1;
    }
    for (; lo < hi; ++lo)
      if (label(rec, lo) == unit) return rec[2 + (k + 1) / 2 + lo];
    return 0;
  }
  uint32_t value(uint32_t state) const { return cells[state]; }
};

// The per-unit tables from the ranges and the rows' least costs.
void expand_j_char_ranges(j_costs* c);
// A trie's stored record: the cell count and the cells; records must tile
// the cells from cell 1, labels be 1 .. 0xFFFF and ascend within a record,
// arrivals be records other than the start's. Values are checked by the
// caller. Null after raising code 0.
j_trie* read_j_trie(FILE* stream);
int write_j_trie(FILE* stream, const j_trie* t);
// Null after raising code 0 when the record is damaged; nb_strings bounds
// the items.
j_costs* read_j_costs(FILE* stream, uint32_t nb_strings);
int write_j_costs(FILE* stream, const j_costs* c);
void free_j_costs(j_costs* c);
