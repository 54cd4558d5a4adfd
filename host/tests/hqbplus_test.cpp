/*
 * Calls the B-tree extension of hqbplus.h and the smaller key table of hqeaa.h through their
 * numbered slots, and compares return codes, stored bytes and scan order with expected values. The
 * trees live in a tree_fixture, which wraps insert, find and a full scan; a test calls a slot
 * itself for the rest, such as 48 to update, 42 to empty, or 14 to place a cursor that 17 then
 * reads. One btree_request carries both directions: key and value go in, out_key and out_value
 * come back. A cursor opened here is closed before the fixture's destructor closes its tree.
 */
#include "hqbplus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hqbplus_fixture.h"
#include "hqeaa.h"

using namespace hqbplus_testing;
using namespace qel;

namespace {

// The 250 even keys go in first, then three odd keys for each key the cursor returns until all 250
// odd ones are in. Which of the added keys the cursor meets is left open; only their order is
// checked.
TEST(Hqbplus, CursorSurvivesInsertsAndSplits) {
  tree_fixture t(18);
  for (int i = 0; i < 500; i += 2) {
    char k[12];
    // Zero padding makes byte order equal numeric order; unpadded, "10" would sort before "2".
    snprintf(k, sizeof k, "%04d", i);
    t.insert(k, "v");
  }
  uint32_t open_args[2] = {1, 0};
  void* c = slot<open_fn>(t.tree, 39)(t.tree, open_args, 0, 0);
  btree_request r{};
  std::vector<std::string> seen;
  int added = 1;
  while (slot<cur_fn>(c, 17)(c, &r, 0, 0) == 0) {
    // Copied before the inserts below, so the order check does not depend on what a split does to
    // the bytes behind out_key.
    seen.emplace_back(static_cast<const char*>(r.out_key), r.out_key_length);
    // Insert keys behind and ahead of the cursor; leaves split under it.
    for (int k = 0; k < 3 && added < 500; ++k, added += 2) {
      char key[12];
      snprintf(key, sizeof key, "%04d", added);
      t.insert(key, "w");
    }
  }
  slot<cur_close_fn>(c, 21)(c, 0, 0, 0);
  for (size_t i = 1; i < seen.size(); ++i)
    ASSERT_LT(seen[i - 1], seen[i]);  // ascending, no repeats
  EXPECT_EQ(t.tree->key_count, 500u);
  EXPECT_EQ(t.scan().size(), 500u);
}

// With multi set, a plain insert of a present key returns kRcOk and adds a value after the earlier
// ones, while option 4 returns kRcKeyExists and adds nothing.
TEST(Hqbplus, MultiValuesStableAddressesAndSeek) {
  tree_fixture t(18, 1);
  btree_request first{};
  ASSERT_EQ(t.insert("b", "1", 0, &first), kRcOk);
  ASSERT_EQ(t.insert("b", "2"), kRcOk);  // one more value under b
  ASSERT_EQ(t.insert("a", "x"), kRcOk);
  ASSERT_EQ(t.insert("\xff", "hi"), kRcOk);  // above every ASCII byte
  btree_request again{};
  ASSERT_EQ(t.insert("b", "3", 4, &again), kRcKeyExists);  // option 4: the stored value comes back
  // Compares addresses, not bytes: option 4 hands back the first value under b, not the "2" added
  // after it.
  EXPECT_EQ(again.out_value, first.out_value);
  // This writes into the tree's own copy, so the scan below gives b with "9" and then "2".
  memcpy(again.out_value, "9", 1);  // changed in place
  for (int i = 0; i < 1000; ++i) t.insert("k" + std::to_string(i), "v");
  EXPECT_EQ(std::string(static_cast<const char*>(first.out_value), 1), "9");  // did not move
  auto all = t.scan();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::string>("a", "x")));
  EXPECT_EQ(all[1], (std::pair<std::string, std::string>("b", "9")));
  EXPECT_EQ(all[2], (std::pair<std::string, std::string>("b", "2")));
  // Keys compare as unsigned bytes; as a signed char 0xFF would be -1 and this key would come
  // first.
  EXPECT_EQ(all.back().first, "\xff");
  auto skipping = t.scan(4);  // further values of a key are skipped
  // Only b has a second value: 4 + 1000 entries in the full scan, 1003 here.
  EXPECT_EQ(skipping.size(), all.size() - 1);

  uint32_t open_args[2] = {1, 0};
  void* c = slot<open_fn>(t.tree, 39)(t.tree, open_args, 0, 0);
  btree_request r{};
  std::string key = "k5";
  r.key = key.data();
  r.key_length = 2;
  // After an exact hit the next read returns the sought key itself, not its successor.
  EXPECT_EQ(slot<cur_fn>(c, 14)(c, &r, 0, 0), kRcOk);
  ASSERT_EQ(slot<cur_fn>(c, 17)(c, &r, 0, 0), kRcOk);
  EXPECT_EQ(std::string(static_cast<const char*>(r.out_key), r.out_key_length), "k5");
  key = "k55x";
  // Assigning to the string may move its bytes, so the pointer is taken again.
  r.key = key.data();
  r.key_length = 4;
  // A miss still places the cursor, at the next larger key. Digits sort below x, so k55 and k550
  // to k559 come before k55x, and k56 is the first key after it.
  EXPECT_EQ(slot<cur_fn>(c, 14)(c, &r, 0, 0), kRcKeyAbsent);
  ASSERT_EQ(slot<cur_fn>(c, 17)(c, &r, 0, 0), kRcOk);
  EXPECT_EQ(std::string(static_cast<const char*>(r.out_key), r.out_key_length), "k56");
  slot<cur_close_fn>(c, 21)(c, 0, 0, 0);
}

// Kind 2 orders 4-byte keys as signed numbers; compared as raw bytes, -3 would come after 5.
TEST(Hqbplus, IntegerKeysInNumericOrderAndUpdate) {
  tree_fixture t(2);
  std::vector<int32_t> keys = {5, -3, 1000, 0, -2000000000, 7};
  for (int32_t k : keys) {
    btree_request r{};
    // The request points at the loop's own variable, which ends with each pass, so the tree must
    // keep copies of the key and value bytes.
    r.key = &k;
    r.key_length = 4;
    r.value = &k;
    r.value_length = 4;
    ASSERT_EQ(slot<req_fn>(t.tree, 47)(t.tree, &r, 0, 0), kRcOk);
  }
  auto all = t.scan();
  std::vector<int32_t> got;
  for (auto& kv : all) {
    int32_t v;
    memcpy(&v, kv.first.data(), 4);
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{-2000000000, -3, 0, 5, 7, 1000}));
  int32_t k = 7, nv = 70;
  btree_request r{};
  r.key = &k;
  r.key_length = 4;
  r.value = &nv;
  r.value_length = 4;
  ASSERT_EQ(slot<req_fn>(t.tree, 48)(t.tree, &r, 0, 0), kRcOk);
  // A fresh request, so that the 70 read below can only come from the lookup and not from fields
  // the update filled.
  btree_request f{};
  f.key = &k;
  f.key_length = 4;
  ASSERT_EQ(slot<req_fn>(t.tree, 49)(t.tree, &f, 0, 0), kRcOk);
  int32_t stored;
  memcpy(&stored, f.out_value, 4);
  EXPECT_EQ(stored, 70);
  // A fixed-length tree refuses keys of another length; an unknown kind is refused.
  tree_fixture fixed(4, 0, 3);
  EXPECT_EQ(fixed.insert("abcd", "v"), kRcBadArgument);
  EXPECT_EQ(fixed.insert("abc", "v"), kRcOk);
  tree_fixture bad(99);
  // Creation returns null here, and the fixture's destructor then skips closing the tree and only
  // releases the extension.
  EXPECT_EQ(bad.tree, nullptr);
}

// Inserts (both options), finds, longer and shorter updates and emptying, on
// trees that grow past the size where the hash index starts, against a
// std::map. The returned key and value must be the stored ones throughout.
TEST(Hqbplus, RandomOperationsMatchMap) {
  for (uint32_t kind : {18u, 4u}) {
    // Kind 18 gets keys of 1 to 12 letters, kind 4 keys of exactly 6. The generator is seeded with
    // the kind, so each run repeats the same operations.
    tree_fixture t(kind, 0, kind == 4 ? 6 : 0);
    std::map<std::string, std::string> ref;
    std::mt19937_64 rng(kind);
    auto key = [&] {
      std::string k(kind == 4 ? 6 : 1 + rng() % 12, ' ');
      for (char& ch : k) ch = static_cast<char>('a' + rng() % 6);  // many repeats
      return k;
    };
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 6000; ++i) {
        std::string k = key();
        // Of the eight values, 0 to 3 insert (odd ones with option 4), 4 and 5 find, 6 and 7
        // update.
        unsigned op = rng() % 8;
        auto it = ref.find(k);
        if (op < 4) {
          std::string v = std::to_string(rng() % 1000);
          btree_request out{};
          uint32_t rc = t.insert(k, v, op & 1 ? 4 : 0, &out);
          ASSERT_EQ(rc, it == ref.end() ? kRcOk : kRcKeyExists) << k;
          // Without multi, both options leave a present key's value alone, so the map changes only
          // for a new key. This comes before the checks below, which then read the stored value
          // from ref[k] in either case.
          if (it == ref.end()) ref[k] = v;
          ASSERT_EQ(std::string(static_cast<const char*>(out.out_key), out.out_key_length), k);
          ASSERT_EQ(std::string(static_cast<const char*>(out.out_value), out.out_length), ref[k]);
        } else if (op < 6) {
          std::string v;
          ASSERT_EQ(t.find(k, &v), it == ref.end() ? kRcKeyAbsent : kRcOk) << k;
          if (it != ref.end()) {
            ASSERT_EQ(v, it->second);
          }
        } else {
          // The length runs from 0 to 39, so an update may also store an empty value.
          std::string v(rng() % 40, static_cast<char>('A' + rng() % 26));  // longer or shorter
          btree_request r{};
          r.key = k.data();
          r.key_length = static_cast<uint32_t>(k.size());
          r.value = v.data();
          r.value_length = static_cast<uint32_t>(v.size());
          ASSERT_EQ(slot<req_fn>(t.tree, 48)(t.tree, &r, 0, 0),
                    it == ref.end() ? kRcKeyAbsent : kRcOk);
          if (it != ref.end()) it->second = v;
        }
      }
      ASSERT_EQ(t.tree->key_count, ref.size());
      std::vector<std::pair<std::string, std::string>> want(ref.begin(), ref.end());
      ASSERT_EQ(t.scan(), want);
      // Emptied, the tree starts again from nothing (its memory is reused).
      ASSERT_EQ(slot<close_fn>(t.tree, 42)(t.tree, 0, 0, 0), kRcOk);
      ref.clear();
      ASSERT_EQ(t.scan().size(), 0u);
      // Six letters, to suit the fixed key length of the kind 4 tree as well.
      ASSERT_EQ(t.find("aaaaaa", nullptr), kRcKeyAbsent);
    }
  }
}

// The table hands back the very pointer it was given, so results are compared by address and not
// by text.
TEST(Hqeaa, InsertLookupReplace) {
  using tcreate = slot_object* (*)(slot_object*, const void*, uint64_t, uint64_t);
  using tinsert = uint32_t (*)(slot_object*, const void*, const char*, uint32_t);
  using tlookup = uint32_t (*)(slot_object*, const char*, uint32_t, const void**);
  using tfree = uint32_t (*)(slot_object*, uint64_t, uint64_t, uint64_t);
  slot_object* ext = hqeaa_load();
  uint32_t rec[8] = {0, 0, 8, 16, 4, 2, 4, 0};
  slot_object* t = slot<tcreate>(ext, 9)(ext, rec, 0, 0);
  static const char* noun = "noun";
  static const char* verb = "verb";
  EXPECT_EQ(slot<tinsert>(t, 3)(t, noun, "NN", 2), kRcOk);
  EXPECT_EQ(slot<tinsert>(t, 3)(t, verb, "VB", 2), kRcOk);
  EXPECT_EQ(slot<tinsert>(t, 3)(t, verb, "NN", 2), kRcOk);  // a duplicate replaces
  const void* out = nullptr;
  EXPECT_EQ(slot<tlookup>(t, 5)(t, "NN", 2, &out), kRcOk);
  EXPECT_EQ(out, verb);
  EXPECT_EQ(slot<tlookup>(t, 5)(t, "JJ", 2, &out), kRcKeyAbsent);
  // out still held verb from the lookup before, so this shows that a miss sets it to null.
  EXPECT_EQ(out, nullptr);
  // The table is released before the extension that created it; slot 2 does this on both.
  slot<tfree>(t, 2)(t, 0, 0, 0);
  slot<tfree>(ext, 2)(ext, 0, 0, 0);
}

}  // namespace
