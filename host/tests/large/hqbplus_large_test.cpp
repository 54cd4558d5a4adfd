// The million-key test of the B-tree extension (label "large").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hqbplus.h"
#include "hqbplus_fixture.h"
#include "hqeaa.h"

using namespace hqbplus_testing;
using namespace qel;

namespace {

// Inserts a million seeded random keys into the tree and checks its inserts, lookups, cursor walk
// and final emptying against a sorted vector built beforehand from the same seed. Mismatches are
// added up in one counter, so a broken tree gives one failed check per phase instead of a million
// lines.
TEST(Hqbplus, MillionRandomKeysAgainstSortedReference) {
  tree_fixture t(18);
  ASSERT_TRUE(t.tree);
  std::mt19937_64 rng(20261217);
  const uint32_t n = 1000000;
  size_t wrong = 0;
  auto key_of = [](uint64_t x) {
    // Length and bytes come from the same number: on a little-endian host x = 0x4142 leaves 2
    // modulo 8, giving the three bytes 42 41 00. One-byte keys have just 32 possible values, so
    // duplicates are certain.
    return std::string(reinterpret_cast<const char*>(&x), 1 + x % 8);
  };
  // The reference: every (key, first insertion) in a sorted vector.
  std::vector<std::pair<std::string, uint32_t>> ref;
  {
    std::mt19937_64 r2(20261217);
    ref.reserve(n);
    for (uint32_t i = 0; i < n; ++i) ref.emplace_back(key_of(r2()), i);
    // The sort must be stable: equal keys stay in insertion order, so the unique step below keeps
    // the lowest i of each.
    std::stable_sort(ref.begin(), ref.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ref.erase(std::unique(ref.begin(), ref.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              ref.end());
  }
  auto lookup = [&](const std::string& k) {
    auto it = std::lower_bound(ref.begin(), ref.end(), k,
                               [](const auto& e, const std::string& x) { return e.first < x; });
    return it != ref.end() && it->first == k ? it : ref.end();
  };
  for (uint32_t i = 0; i < n; ++i) {
    std::string k = key_of(rng());  // binary keys of 1 to 8 bytes
    // The dereference relies on rng and r2 sharing a seed, which puts each inserted key in the
    // reference.
    bool fresh = lookup(k)->second == i;
    btree_request r{};
    r.key = k.data();
    r.key_length = static_cast<uint32_t>(k.size());
    r.value = &i;
    r.value_length = 4;
    wrong += slot<req_fn>(t.tree, 47)(t.tree, &r, 0, 0) != (fresh ? kRcOk : kRcKeyExists);
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(t.tree->key_count, ref.size());
  // Keys are found with their first value; absent keys are absent.
  std::mt19937_64 probe(7);
  for (int i = 0; i < 200000; ++i) {
    std::string k = key_of(probe());
    btree_request r{};
    r.key = k.data();
    r.key_length = static_cast<uint32_t>(k.size());
    uint32_t rc = slot<req_fn>(t.tree, 49)(t.tree, &r, 0, 0);
    auto it = lookup(k);
    if (it == ref.end()) {
      wrong += rc != kRcKeyAbsent;
    } else {
      uint32_t v;
      memcpy(&v, r.out_value, 4);
      wrong += rc != kRcOk || v != it->second;
    }
  }
  EXPECT_EQ(wrong, 0u);
  // The cursor yields every key once, in unsigned byte order.
  uint32_t open_args[2] = {1, 0};
  void* c = slot<open_fn>(t.tree, 39)(t.tree, open_args, 0, 0);
  btree_request r{};
  auto it = ref.begin();
  size_t seen = 0;
  while (slot<cur_fn>(c, 17)(c, &r, 0, 0) == 0) {
    // Stops a cursor that yields too much before the end is dereferenced; one that yields too
    // little shows in seen.
    if (it == ref.end()) {
      ++wrong;
      break;
    }
    uint32_t v;
    memcpy(&v, r.out_value, 4);
    wrong += it->first.size() != r.out_key_length ||
             memcmp(it->first.data(), r.out_key, r.out_key_length) != 0 || v != it->second;
    ++it;
    ++seen;
  }
  slot<cur_close_fn>(c, 21)(c, 0, 0, 0);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(seen, ref.size());
  slot<close_fn>(t.tree, 42)(t.tree, 0, 0, 0);
  EXPECT_EQ(t.tree->key_count, 0u);
  EXPECT_TRUE(t.scan().empty());
}

}  // namespace
