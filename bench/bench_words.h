// Word lists and a word lookup shared by the finite-state benchmarks.
// Header-only; benchmark code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvfs/fsobject.h"

namespace bench_words {

// n random words of 3 to 11 letters over 'a'..'z' (repeats possible), in
// the order drawn.
inline std::vector<std::string> make_words(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string w;
    int len = 3 + rng() % 9;
    for (int j = 0; j < len; ++j) w += static_cast<char>('a' + rng() % 26);
    out.push_back(std::move(w));
  }
  return out;
}

// n distinct random words of 3 to 12 letters over 'a'..'t' (seed 42),
// sorted.
inline std::vector<std::string> distinct_words(int64_t n) {
  std::mt19937 rng(42);
  std::set<std::string> set;
  while (static_cast<int64_t>(set.size()) < n) {
    std::string w;
    for (uint32_t len = 3 + rng() % 10; len > 0; --len) w += static_cast<char>('a' + rng() % 20);
    set.insert(w);
  }
  return {set.begin(), set.end()};
}

// Whether the one-band object f accepts w (bytes as band-0 labels), walked
// from state 0 with firstTransLetX and arrStateX on the buffer c.
inline bool accepts_through_slots(FSOBJECT* f, fso_trans_buf* c, const std::string& w) {
  uint32_t s = 0;
  for (unsigned char x : w) {
    if (f->firstTransLetX(f, c, s, x, 0) == nullptr) return false;
    s = f->arrStateX(f, c);
  }
  return f->stateType(f, s) != 0;
}

}  // namespace bench_words
