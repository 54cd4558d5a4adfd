// The segmentation graph shared by the dictionary-and-template tokenizer
// and word segmenter: edges over the positions 0..n of a sentence, the
// cheapest path from 0 to n, and the split information strings
// ("2/3|N/V": part lengths, then the parts' informations).
//
// Thread safety: plain values; each caller owns its graph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mvdic {

struct edge {
  uint32_t from;
  uint32_t to;  // one past the edge's last position
  uint32_t cost;
  uint32_t value;  // the automaton value (information number + 1), 0 for none
};

// Edges leaving each position, in the order they were added.
struct graph {
  uint32_t n = 0;
  std::vector<std::vector<edge>> out;
  void reset(uint32_t positions) {
    n = positions;
    out.assign(positions + 1, {});
  }
  void add(uint32_t from, uint32_t to, uint32_t cost, uint32_t value) {
    out[from].push_back(edge{from, to, cost, value});
  }
};

// The cheapest path from 0 to g.n (Dijkstra: the unsettled position with the
// smallest distance settles first, the lowest among equal ones; a distance
// changes only for a strictly smaller one, so the first edge found keeps a
// tie). Returns false when no path reaches g.n; else true and the path's
// edges in text order.
bool cheapest_path(const graph& g, std::vector<edge>* path);

// One part of a split information string: its first offset (relative to the
// word), its length and its information text.
struct split_part {
  uint32_t first;
  uint32_t length;
  std::string info;
};
// Parses a split information string. The format faults are raised with code
// 0 ("wrong format, miss / or |", "wrong format, miss ,", "nb not match");
// after a returning handler the parse goes on with what it has (parts
// without an information text get an empty one).
std::vector<split_part> parse_split(const char* info);

}  // namespace mvdic
