// Helpers shared by the pattern-matcher tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mvltk/fpat.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"

namespace fpat_testing {

// (start, end, type) of every match of text (match_fpat with match_type).
inline std::vector<std::tuple<int, int, int>> matches_of(const fpat* p, const char* text,
                                                         int match_type) {
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(2);
  const int n = match_fpat(pos, nullptr, ty, text, p, match_type);
  std::vector<std::tuple<int, int, int>> out;
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
    out.emplace_back(get_d_int(pos, 2 * i), get_d_int(pos, 2 * i + 1), get_d_int(ty, i));
  free_d_int(pos);
  free_d_int(ty);
  return out;
}

// The seed of a randomized test: VIZEV_TEST_SEED when set, else fallback.
inline uint32_t test_seed_or(uint32_t fallback) {
  const char* e = getenv("VIZEV_TEST_SEED");
  return e != nullptr ? static_cast<uint32_t>(atoi(e)) : fallback;
}

// A matcher of the strings (new_fpat_from_strings).
inline fpat* from_list(const std::vector<std::string>& list) {
  d_strings* s = new_d_strings(8);
  for (uint32_t i = 0; i < list.size(); ++i) set_d_strings(s, i, list[i].c_str());
  fpat* p = new_fpat_from_strings(static_cast<uint32_t>(list.size()), s);
  free_d_strings(s, 0);
  return p;
}

// 1 to max_count distinct patterns of 1 to max_length letters of alphabet.
inline std::vector<std::string> random_patterns(std::mt19937* rng, size_t max_count,
                                                size_t max_length, const std::string& alphabet) {
  std::vector<std::string> pats;
  for (size_t i = 0, np = 1 + (*rng)() % max_count; i < np; ++i) {
    std::string s;
    for (size_t k = 0, n = 1 + (*rng)() % max_length; k < n; ++k)
      s.push_back(alphabet[(*rng)() % alphabet.size()]);
    if (std::find(pats.begin(), pats.end(), s) == pats.end()) pats.push_back(s);
  }
  return pats;
}

}  // namespace fpat_testing
