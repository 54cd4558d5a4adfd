// The order of a document's rows: byte order of their keys, as the host's
// trees keep them, checked against plain string comparison.
#include "termsift_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Keys that share long beginnings, end in a zero byte (a term with an
// empty role), start one another, or hold bytes above 0x7F.
std::vector<std::string> counts_test_keys(std::mt19937& rng) {
  static const char* const kStems[] = {
      "", "a", "ab", "internat", "internati", "internatio", "\xc3\xa9t\xc3\xa9", "zz"};
  std::vector<std::string> keys;
  for (const char* stem : kStems) {
    keys.emplace_back(stem);
    keys.push_back(std::string(stem) + '\0');
    for (int k = 0; k < 6; ++k) {
      std::string s = stem;
      const int extra = static_cast<int>(rng() % 12);
      for (int i = 0; i < extra; ++i)
        s.push_back(static_cast<char>("\x00 a\x7f\x80\xff"[rng() % 6]));
      keys.push_back(s);
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

TEST(TermsiftCounts, RowsSortInByteOrderOfTheirKeys) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const std::vector<std::string> keys = counts_test_keys(rng);
    termsift_counts counts;
    counts.next_document();
    for (const std::string& k : keys) {
      const auto n = static_cast<uint32_t>(k.size());
      termsift_counts::term t{};
      const uint32_t r = counts.terms.add(k.data(), n, counts.terms.hash_of(k.data(), n), t);
      counts.add_row(r);
    }
    counts.sort_rows();
    std::vector<std::string> got;
    for (const uint32_t row : counts.order)
      got.emplace_back(counts.terms.key(counts.row_terms[row]));
    std::vector<std::string> want = keys;
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    });
    EXPECT_EQ(got, want) << "seed " << seed;
  }
}

}  // namespace
