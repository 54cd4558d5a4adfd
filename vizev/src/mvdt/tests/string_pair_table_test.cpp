// Tests of string_pair_table against a std::map reference.
#include "mvdt/string_pair_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

namespace {
using dstr_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
}

// Runs one string table through overwriting, removal, copying, clearing and pool storage, with a
// std::map as reference for the first part. Each new key takes the next index, and setting a
// present key replaces its value in place. A removed pair can no longer be found by key but keeps
// its index, so setting the key again takes a new one.
TEST(StringPairTable, AgreesWithMapAndKeepsIndices) {
  string_pair_table* t = new_string_pair_table();
  ASSERT_NE(t, nullptr);
  std::map<std::string, std::string> ref;
  std::mt19937 rng(11);
  // At most 500 keys for 3000 sets means many overwrites; equal counts afterwards show that these
  // use up no index.
  for (int i = 0; i < 3000; ++i) {
    std::string k = "k" + std::to_string(rng() % 500), v = "v" + std::to_string(rng());
    ASSERT_EQ(string_pair_set(t, k.c_str(), v.c_str()), 1);
    ref[k] = v;
  }
  EXPECT_EQ(string_pair_count(t), ref.size());
  dstr_own out(new_d_string(10)), key(new_d_string(10));
  for (auto& [k, v] : ref) {
    ASSERT_EQ(string_pair_get(out.get(), k.c_str(), t), 1);
    ASSERT_EQ(out->buf, v);
    ASSERT_STREQ(string_pair_lookup(k.c_str(), t), v.c_str());
  }
  EXPECT_EQ(string_pair_get(out.get(), "absent", t), 0);
  // A null output just asks whether the key exists. The expected answer comes from the map, since
  // k1 may not have been drawn.
  EXPECT_EQ(string_pair_get(nullptr, "k1", t), ref.count("k1") ? 1 : 0);
  EXPECT_EQ(string_pair_lookup("absent", t), nullptr);

  // Remove, then set again: a new index; the old pair stays at its index.
  uint32_t n = string_pair_count(t);
  string_pair_set(t, "gone", "old");
  // Indices run from 0, so the first pair added after n others sits at n.
  uint32_t old_index = n;
  EXPECT_EQ(string_pair_remove(t, "gone"), 1);
  EXPECT_EQ(string_pair_remove(t, "gone"), 0);
  EXPECT_EQ(string_pair_get(out.get(), "gone", t), 0);
  EXPECT_EQ(string_pair_count(t), n + 1);
  string_pair_set(t, "gone", "new");
  EXPECT_EQ(string_pair_count(t), n + 2);
  ASSERT_EQ(string_pair_at(key.get(), out.get(), t, old_index), 1);
  EXPECT_STREQ(key->buf, "gone");
  EXPECT_STREQ(out->buf, "old");
  ASSERT_EQ(string_pair_at(key.get(), out.get(), t, old_index + 1), 1);
  EXPECT_STREQ(out->buf, "new");
  // The two pairs added above hold n and n + 1, so n + 2 is the first index past the end.
  EXPECT_EQ(string_pair_at(key.get(), out.get(), t, n + 2), 0);

  string_pair_table* c = new_string_pair_table();
  copy_string_pair_table(t, c);
  EXPECT_STREQ(string_pair_lookup("gone", c), "new");
  clear_string_pair_table(t);
  EXPECT_EQ(string_pair_count(t), 0u);
  EXPECT_EQ(string_pair_lookup("gone", t), nullptr);
  string_pair_set(t, "a", "b");
  EXPECT_STREQ(string_pair_lookup("a", t), "b");
  free_string_pair_table(t, 3);  // foreign owner: nothing
  free_string_pair_table(t, 0);
  free_string_pair_table(c, 0);

  plmr* pool = new_plmr(4096);
  string_pair_table* p = new_string_pair_table_in_plmr(pool);
  string_pair_set(p, "x", "y");
  EXPECT_STREQ(string_pair_lookup("x", p), "y");
  // Released before the pool whose memory it was built in.
  free_string_pair_table(p, 0);
  free_plmr(pool);
}
