// A plain second implementation of the cheapest-path check for the Japanese
// lattice: over the candidates of a text, it finds the regions by the inner
// coverage rule and, for each region that the lattice had to search (more
// than one segment, no katakana run among its candidates, which the
// refinement may cut again), compares the cost of the segments handed out
// with the cheapest cost through the region, found by a backward pass.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "mvcjk/j_lattice.h"
#include "mvstd/d_int.h"

namespace ja_lattice_check {

struct totals {
  size_t regions = 0;   // regions compared
  size_t segments = 0;  // segments seen
};

// The segments (ends, tags) of the 0-terminated text of `length` units
// must tile it, and every searched region must cost its cheapest path.
inline void check_segments(const uint16_t* text, uint32_t length, const j_mdic* d,
                           const d_int* ends, uint32_t n, const std::string& what, totals* sums) {
  std::vector<cjk_candidate> cands;
  std::vector<uint8_t> flags;
  j_candidates(&cands, text, d, &flags);
  std::vector<uint32_t> inner(length + 2, 0);
  for (const auto& c : cands)
    for (uint32_t k = c.start + 1; k <= c.end; ++k) ++inner[k];
  ASSERT_TRUE(n > 0 || length == 0) << what;
  if (n > 0) {
    ASSERT_EQ(static_cast<uint32_t>(get_d_int(ends, n - 1)), length) << what;
  }
  sums->segments += n;
  uint32_t p = 0, seg = 0;
  while (p < length) {
    uint32_t o = p + 1;
    while (o < length && inner[o] != 0) ++o;
    const uint32_t len = o - p;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> arcs(len);
    bool katakana = false;
    for (size_t k = 0; k < cands.size(); ++k)
      if (cands[k].start >= p && cands[k].end < o) {
        cjk_candidate c = cands[k];
        katakana = katakana || c.type == J_TAG_KATAKANA;
        c.start -= p;
        c.end -= p;
        arcs[c.start].emplace_back(c.end + 1, j_candidate_cost(c, flags[k], text + p + c.start, d));
      }
    std::vector<uint64_t> rest(len + 1, ~uint64_t{0});
    rest[len] = 0;
    for (uint32_t a = len; a-- > 0;)
      for (auto [b, w] : arcs[a])
        if (rest[b] != ~uint64_t{0}) rest[a] = std::min(rest[a], rest[b] + w);
    uint64_t got = 0;
    uint32_t a = 0, steps = 0;
    bool on_arcs = true;
    uint32_t prev = p;
    while (seg < n && static_cast<uint32_t>(get_d_int(ends, seg)) <= o) {
      const auto end = static_cast<uint32_t>(get_d_int(ends, seg));
      ASSERT_GT(end, prev) << what;
      prev = end;
      const uint32_t b = end - p;
      uint64_t w = ~uint64_t{0};
      for (auto [bb, ww] : arcs[a])
        if (bb == b) w = std::min<uint64_t>(w, ww);
      if (w == ~uint64_t{0}) on_arcs = false;
      got += w;
      a = b;
      ++seg;
      ++steps;
    }
    ASSERT_EQ(a, len) << what << " at " << p;
    if (steps > 1 && !katakana) {
      ASSERT_TRUE(on_arcs) << what << " at " << p;
      EXPECT_EQ(got, rest[0]) << what << " at " << p;
      ++sums->regions;
    }
    p = o;
  }
  EXPECT_EQ(seg, n) << what;
}

}  // namespace ja_lattice_check
