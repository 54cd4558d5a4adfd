// The order of a document's rows: byte order of their keys, as the host's
// trees keep them, checked against plain string comparison.
#include "termsift_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Documents of one row to 70,000 whose keys share their first six bytes
// (and so most of the eight a first comparison reads) in groups.
TEST(TermsiftCounts, DocumentsOfAnySizeSortInByteOrderOfTheirKeys) {
  for (const size_t rows :
       {size_t{1}, size_t{2}, size_t{3}, size_t{48}, size_t{500}, size_t{70000}}) {
    std::mt19937 rng(static_cast<uint32_t>(rows));
    std::vector<std::string> keys;
    for (size_t i = 0; i < rows; ++i) {
      std::string k = "grp" + std::to_string(i % 7) + "_";
      k.resize(6, '~');
      k += std::to_string(rng());
      k += std::to_string(i);
      keys.push_back(k);
    }
    termsift_counts counts;
    counts.next_document();
    for (const std::string& k : keys) {
      const auto n = static_cast<uint32_t>(k.size());
      const uint32_t r = counts.terms.find(k.data(), n, counts.terms.hash_of(k.data(), n));
      ASSERT_EQ(r, termsift_counts::kNone);
      counts.add_row(counts.terms.add(k.data(), n, counts.terms.hash_of(k.data(), n), {}));
    }
    counts.sort_rows();
    std::vector<std::string> got;
    for (const uint32_t row : counts.order)
      got.emplace_back(counts.terms.key(counts.row_terms[row]));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(got, keys) << rows << " rows";
  }
}

// Keys of every length from 2 to 91 bytes (each length of the hash's last
// word), added past several growths of the slot array: each is found with
// its whole entry, put together again from the numbers kept beside its key
// and the rest kept apart; a key not added is not found, and each() gives
// every record once in the order of adding.
TEST(TermsiftCounts, TermsAreFoundWithTheirWholeEntries) {
  std::mt19937 rng(7);
  termsift_counts counts;
  std::vector<std::string> keys;
  std::vector<uint32_t> records;
  for (int i = 0; i < 5000; ++i) {
    std::string k = std::to_string(i) + '|';
    const size_t length = rng() % 91;
    while (k.size() < length) k.push_back(static_cast<char>('a' + rng() % 26));
    if (i % 7 == 0) k.push_back('\0');
    term_entry e{};
    e.text_length = i;
    e.role_length = -i;
    memcpy(e.attribute, "Alpha   ", 8);
    e.attribute[7] = static_cast<char>('0' + i % 10);
    e.frequency = i * 3;
    e.children_frequency = i * 5;
    e.documents = i * 7;
    e.parent_documents = i * 11;
    e.last_document = i * 13;
    e.term_number = i + 1;
    e.flags = i % 3;
    const auto n = static_cast<uint32_t>(k.size());
    ASSERT_EQ(counts.terms.find(k.data(), n, counts.terms.hash_of(k.data(), n)),
              termsift_counts::kNone);
    records.push_back(counts.add_term(k.data(), n, counts.terms.hash_of(k.data(), n), e));
    keys.push_back(k);
  }
  std::vector<uint32_t> visited;
  counts.terms.each([&](uint32_t r) { visited.push_back(r); });
  EXPECT_EQ(visited, records);
  EXPECT_EQ(counts.terms.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& k = keys[i];
    const auto n = static_cast<uint32_t>(k.size());
    const uint32_t r = counts.terms.find(k.data(), n, counts.terms.hash_of(k.data(), n));
    ASSERT_EQ(r, records[i]) << i;
    EXPECT_EQ(counts.terms.key(r), k);
    const term_entry e = counts.entry(r);
    const auto x = static_cast<int32_t>(i);
    EXPECT_EQ(e.text_length, x);
    EXPECT_EQ(e.role_length, -x);
    EXPECT_EQ(std::string(e.attribute, 8),
              std::string("Alpha  ") + static_cast<char>('0' + i % 10));
    EXPECT_EQ(e.frequency, x * 3);
    EXPECT_EQ(e.children_frequency, x * 5);
    EXPECT_EQ(e.documents, x * 7);
    EXPECT_EQ(e.parent_documents, x * 11);
    EXPECT_EQ(e.last_document, x * 13);
    EXPECT_EQ(e.term_number, x + 1);
    EXPECT_EQ(e.flags, x % 3);
    EXPECT_EQ(counts.terms.head(r).doc_row, termsift_counts::kNone);
  }
  const std::string absent = "5000|";
  EXPECT_EQ(counts.terms.find(absent.data(), 5, counts.terms.hash_of(absent.data(), 5)),
            termsift_counts::kNone);
}

}  // namespace

// The table's comparison of key bytes against memcmp: every length to 40,
// the same bytes, and one byte changed at each place in turn (a NUL, a byte
// above 0x7F, a neighbour), with the keys at every alignment.
TEST(TermsiftCounts, KeyBytesCompareAsMemcmpDoes) {
  using table = key_table<termsift_counts::term>;
  char a[64], b[64];
  for (uint32_t n = 0; n <= 40; ++n) {
    for (uint32_t shift = 0; shift < 8; ++shift) {
      char* x = a + shift;
      char* y = b + (7 - shift);
      for (uint32_t i = 0; i < n; ++i) x[i] = static_cast<char>('a' + (i * 7 + n) % 26);
      memcpy(y, x, n);
      ASSERT_TRUE(table::same_bytes(x, y, n)) << n;
      for (uint32_t at = 0; at < n; ++at) {
        for (const char c : {'\0', '\xe9', static_cast<char>(x[at] + 1)}) {
          const char kept = y[at];
          y[at] = c;
          ASSERT_EQ(table::same_bytes(x, y, n), memcmp(x, y, n) == 0) << n << " at " << at;
          y[at] = kept;
        }
      }
    }
  }
}

// ASCII texts of every length to 20 lower-case as byte by byte does, the
// bytes next to 'A' and 'Z' included; a text with any byte beyond ASCII, at
// any place, is refused and its destination left as it was.
TEST(TermsiftCounts, AsciiTextsLowerCaseAsByteByByte) {
  static const char kBytes[] = "@AZ[`az{\x7f\x01 -MnoPQrstuvWXY0";
  std::mt19937 rng(7);
  for (int32_t n = 0; n <= 20; ++n) {
    for (int round = 0; round < 40; ++round) {
      std::string text(static_cast<size_t>(n), ' ');
      for (char& ch : text) ch = kBytes[rng() % (sizeof kBytes - 1)];
      std::string want = text;
      for (char& ch : want)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      std::string got(static_cast<size_t>(n) + 2, '#');
      ASSERT_TRUE(termsift_lower_ascii(got.data(), text.data(), n)) << text;
      EXPECT_EQ(got, want + "##") << "text \"" << text << "\"";
      for (int32_t at = 0; at < n; ++at) {
        std::string wide = text;
        wide[static_cast<size_t>(at)] = static_cast<char>(0x80 | (rng() % 0x80));
        std::string untouched(static_cast<size_t>(n), '#');
        EXPECT_FALSE(termsift_lower_ascii(untouched.data(), wide.data(), n)) << n << " " << at;
        EXPECT_EQ(untouched, std::string(static_cast<size_t>(n), '#'));
      }
    }
  }
}
