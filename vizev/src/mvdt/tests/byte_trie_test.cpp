// Byte trie: numbering, lookups, prefixes and item scans.
#include "mvdt/byte_trie.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvstd/d_int.h"

namespace {

// Marks a path that is not in the trie. It differs from 0, which means the text is a proper prefix
// of some key but not a key itself.
constexpr uint32_t kNone = 100000000u;

TEST(ByteTrie, KeysAndNumbers) {
  byte_trie* t = new_byte_trie(1);
  EXPECT_EQ(insert_byte_trie(t, "ab"), 1u);
  EXPECT_EQ(insert_byte_trie(t, "a"), 2u);
  EXPECT_EQ(find_byte_trie(t, "a"), 2u);
  EXPECT_EQ(find_byte_trie(t, "b"), kNone);
  // The empty text ends at the root, which is a prefix of both keys, so it gives 0.
  EXPECT_EQ(find_byte_trie(t, ""), 0u);
  EXPECT_EQ(insert_byte_trie(t, "ab"), 3u);  // re-inserting gives the new number
  EXPECT_EQ(find_byte_trie(t, "ab"), 3u);
  // key_count counts insertions: "ab" went in twice, so two distinct keys give 3.
  EXPECT_EQ(t->key_count, 3u);
  clear_byte_trie(t);
  EXPECT_EQ(find_byte_trie(t, "a"), kNone);
  // Numbering restarts at 1 after a clear, and bytes above 0x7F are valid in keys.
  EXPECT_EQ(insert_byte_trie(t, "\xFF\x01"), 1u);
  free_byte_trie(t);
}

// Checks the trie against a std::map. Three letters and at most six characters make repeats and
// shared prefixes common.
TEST(ByteTrie, PrefixesAgainstReference) {
  byte_trie* t = new_byte_trie(4);
  insert_byte_trie(t, "ab");
  insert_byte_trie(t, "abcd");
  EXPECT_EQ(find_prefix_byte_trie(t, "abc"), 1u);
  EXPECT_EQ(find_prefix_byte_trie(t, "xyz"), 0u);
  EXPECT_EQ(find_prefix_byte_trie(t, "a"), 0u);
  std::mt19937 rng(6);
  std::map<std::string, uint32_t> ref;
  clear_byte_trie(t);
  for (uint32_t k = 1; k <= 400; k++) {
    std::string s;
    size_t n = 1 + rng() % 6;
    for (size_t i = 0; i < n; i++) s += static_cast<char>('a' + rng() % 3);
    // Assigning replaces the number of a repeated key, just as inserting it again does in the
    // trie.
    ref[s] = insert_byte_trie(t, s.c_str());
  }
  for (int q = 0; q < 500; q++) {
    std::string s;
    // Lengths run from 0 to 7, which includes the empty text and texts longer than any key.
    size_t n = rng() % 8;
    for (size_t i = 0; i < n; i++) s += static_cast<char>('a' + rng() % 3);
    auto it = ref.find(s);
    uint32_t want = it != ref.end() ? it->second : kNone;
    if (want == kNone)
      for (auto& [k, v] : ref)
        if (s.size() < k.size() && k.compare(0, s.size(), s) == 0) want = 0;
    ASSERT_EQ(find_byte_trie(t, s.c_str()), want) << s;
    uint32_t shortest = 0;
    // Stops at the shortest key that starts s, with s itself included; 0 remains when there is
    // none.
    for (size_t l = 1; l <= s.size() && !shortest; l++) {
      auto p = ref.find(s.substr(0, l));
      if (p != ref.end()) shortest = p->second;
    }
    ASSERT_EQ(find_prefix_byte_trie(t, s.c_str()), shortest) << s;
  }
  free_byte_trie(t);
}

TEST(ByteTrie, ItemScans) {
  // B contains zero bytes, so items must be matched by their count and not up to a terminator.
  const uint32_t A = 0x41414141, B = 0x0000FF42, C = 7;
  byte_trie* t = new_byte_trie(2);
  const uint32_t ab[] = {A, B};
  EXPECT_EQ(insert_items_byte_trie(t, ab, 2), 1u);
  EXPECT_EQ(find_items_byte_trie(t, ab, 2), 1u);
  EXPECT_EQ(find_items_byte_trie(t, ab, 1), 0u);
  EXPECT_EQ(find_items_byte_trie(t, &C, 1), kNone);
  const uint32_t text[] = {A, B, C, A, B};
  d_int* starts = new_d_int(1);
  d_int* ends = new_d_int(1);
  d_int* values = new_d_int(1);
  // The scan steps over C and finds A B at 0 to 1 and 3 to 4; the end positions are inclusive.
  EXPECT_EQ(segment_items_byte_trie(starts, ends, t, text, 5), 2u);
  EXPECT_EQ(starts->data[0], 0);
  EXPECT_EQ(ends->data[0], 1);
  EXPECT_EQ(starts->data[1], 3);
  EXPECT_EQ(ends->data[1], 4);
  const uint32_t a[] = {A};
  insert_items_byte_trie(t, a, 1);  // key 2: [A]
  // The longest key wins: A B gives key 1 although A alone is now key 2.
  EXPECT_EQ(segment_items_values_byte_trie(starts, ends, values, t, text, 5), 2u);
  EXPECT_EQ(values->data[0], 1);
  const uint32_t text2[] = {C, A, C, A, B};
  // At position 1, C follows A, so only key 2 fits; at position 3 the longer key matches again.
  EXPECT_EQ(segment_items_values_byte_trie(starts, ends, values, t, text2, 5), 2u);
  EXPECT_EQ(starts->data[0], 1);
  EXPECT_EQ(ends->data[0], 1);
  EXPECT_EQ(values->data[0], 2);
  EXPECT_EQ(starts->data[1], 3);
  EXPECT_EQ(ends->data[1], 4);
  uint32_t s = 9, e = 9;
  // Gives only the first match, [A] at position 1, with its key number as the result.
  EXPECT_EQ(match_items_byte_trie(&s, &e, t, text2, 5), 2u);
  EXPECT_EQ(s, 1u);
  EXPECT_EQ(e, 1u);
  const uint32_t none[] = {C, C};
  EXPECT_EQ(match_items_byte_trie(&s, &e, t, none, 2), kNone);
  EXPECT_EQ(match_items_byte_trie(&s, &e, t, text, 5), 1u);
  EXPECT_EQ(e, 1u);
  free_d_int(starts);
  free_d_int(ends);
  free_d_int(values);
  free_byte_trie(t);
}

}  // namespace
