// pair_lset: ids in order of first appearance against a std::map reference,
// growth keeping ids, clearing, and memory images.
#include "mvdt/pair_lset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "lset_test_util.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

using table_own = std::unique_ptr<pair_lset, free_fn<free_pair_lset>>;
using pair_ref = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;

// Checks a table that numbers pairs of integers by first appearance, using a std::map filled in
// the same order as reference. One helper compares a table with the map in both directions, pair
// to id and id to pair; the other compares a relocated image with the table it was made from.
// Around them the tests force growth, clearing, refused changes and failed allocations, and check
// that ids already given out still hold.
void expect_agrees(const pair_lset* t, const pair_ref& ref) {
  // Equal counts, together with finding each reference pair below, rule out extra entries in the
  // table.
  ASSERT_EQ(t->count, ref.size());
  for (const auto& [p, id] : ref) {
    ASSERT_EQ(find_pair_lset(t, p.first, p.second), id);
    uint32_t a, b;
    get_pair_lset(&a, &b, id, t);
    ASSERT_EQ(a, p.first);
    ASSERT_EQ(b, p.second);
  }
}

TEST(PairLset, AgreesWithMapReferenceAcrossGrowthAndClear) {
  uint32_t seed = 5;
  // The environment variable replaces the default seed, and the trace prints the seed in use, so a
  // failing run can be repeated.
  if (const char* e = std::getenv("VIZEV_SEED")) seed = static_cast<uint32_t>(std::atoi(e));
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  table_own t(new_pair_lset(2));
  pair_ref ref;
  for (int round = 0; round < 2; ++round) {
    // Draws from 700 x 700 = 490000 pairs, so 200000 rounds bring many new pairs and many repeats.
    for (int i = 0; i < 200000; ++i) {
      uint32_t a = rng() % 700, b = rng() % 700;
      if (i % 97 == 0) a = rng();  // a few large values
      // The size is read before the insertion, so the first pair gets 0 and the next new one 1. A
      // repeated pair keeps its earlier id.
      auto [it, added] = ref.emplace(std::make_pair(a, b), static_cast<uint32_t>(ref.size()));
      ASSERT_EQ(find_or_add_pair_lset(t.get(), a, b), it->second);
    }
    expect_agrees(t.get(), ref);
    ASSERT_EQ(verify_pair_lset(t.get()), 1);
    clear_pair_lset(t.get());
    ref.clear();
    EXPECT_EQ(find_pair_lset(t.get(), 1, 1), MV_NONE);
    EXPECT_EQ(find_or_add_pair_lset(t.get(), 3, 4), 0u);
    // Removes the pair (3, 4) added just above; otherwise the ids of the second round would run
    // one ahead of the emptied map.
    clear_pair_lset(t.get());
  }
}

TEST(PairLset, EdgeCases) {
  table_own t(new_pair_lset(100));
  EXPECT_EQ(find_or_add_pair_lset(t.get(), 0, 0), 0u);
  EXPECT_EQ(find_pair_lset(t.get(), 0, 1), MV_NONE);
  // With (0, 0) this makes 98 pairs, which still fit. The 99th doubles the capacity from 100 to
  // 200, so growth comes before the table is full.
  for (uint32_t i = 1; i < 98; ++i) find_or_add_pair_lset(t.get(), i, i);
  EXPECT_EQ(t->capacity, 100u);             // 98 pairs
  find_or_add_pair_lset(t.get(), 1000, 1);  // the 99th pair
  EXPECT_EQ(t->capacity, 200u);
  EXPECT_EQ(find_pair_lset(t.get(), 0, 0), 0u);
  EXPECT_EQ(find_pair_lset(t.get(), 1000, 1), 98u);
  uint32_t a, b;
  get_pair_lset(&a, &b, 5, t.get());
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 5u);
  EXPECT_EQ(check_pair_lset(t.get()), 1);
}

TEST(PairLset, HashesAndVerboseLine) {
  // Fixed results reveal any change in the hash arithmetic; each lies below the third argument.
  EXPECT_EQ(hash1_pair_lset(1, 1, 1000), 436u);
  EXPECT_EQ(hash2_pair_lset(1, 1, 100000), 25724u);
  EXPECT_EQ(hash3_pair_lset(2, 1, 10000), 1423u);
  // The switch is not tied to a table, so it is turned off again before the test ends.
  set_verbose_pair_lset(1);
  testing::internal::CaptureStderr();
  table_own t(new_pair_lset(3));
  // At capacity 3 the second pair already triggers growth to 6, just as the 99th did at capacity
  // 100.
  find_or_add_pair_lset(t.get(), 1, 2);
  find_or_add_pair_lset(t.get(), 2, 1);
  std::string err = testing::internal::GetCapturedStderr();
  set_verbose_pair_lset(0);
  EXPECT_NE(err.find("Augments the maximum number of elements in lset from 3 to 6\n"),
            std::string::npos);
}

void expect_same(const pair_lset* w, const pair_lset* t) {
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->owner, -1);
  ASSERT_EQ(w->count, t->count);
  for (uint32_t i = 0; i < t->count; ++i) {
    uint32_t a, b;
    get_pair_lset(&a, &b, i, t);
    ASSERT_EQ(find_pair_lset(w, a, b), i);
  }
  // The test fills its table with values below 300, so this pair cannot be present.
  EXPECT_EQ(find_pair_lset(w, 123456, 654321), MV_NONE);
}

TEST(PairLset, ImagesMovedUpDownAndFromFile) {
  table_own t(new_pair_lset(10));
  std::mt19937 rng(9);
  for (int i = 0; i < 5000; ++i) find_or_add_pair_lset(t.get(), rng() % 300, rng() % 300);
  const uint64_t size = size_pair_lset_image(t.get());
  lset_test::two_buffers bufs(size);
  // Swapping the buffers moves the image towards higher addresses in one pass and lower ones in
  // the other.
  for (int dir = 0; dir < 2; ++dir) {
    char* from = dir ? bufs.second() : bufs.first();
    char* to = dir ? bufs.first() : bufs.second();
    ASSERT_EQ(copy_pair_lset_image(from, t.get()), size);
    image_reloc r = lset_test::move_image(from, to, size);
    pair_lset* w = offset_pointers_pair_lset(to, &r);
    expect_same(w, t.get());
    vizev_testing::recording_handler rec;
    // A relocated image is read-only: adding a pair gives no id and raises an error.
    EXPECT_EQ(find_or_add_pair_lset(w, 123456, 654321), MV_NONE);
    EXPECT_TRUE(rec.saw(MV_ERROR));
    free_pair_lset(w);
  }
  FILE* f = lset_test::temp_stream();
  ASSERT_EQ(write_pair_lset_image(f, t.get()), size);
  uint64_t n = 0;
  std::vector<uint64_t> buf = lset_test::slurp(f, &n);
  fclose_file(f);
  // The image in the file is laid out for base address 0, unlike the one copied into memory.
  image_reloc r = make_image_reloc(buf.data(), n, 0);
  plmr* pool = new_plmr(512);
  pair_lset* w = offset_pointers_pair_lset_with_plmr(buf.data(), &r, pool);
  expect_same(w, t.get());
  // The view was built with this pool and is released with it, so no separate free follows.
  free_plmr(pool);
  // A view too short for the pieces is refused.
  vizev_testing::recording_handler rec;
  image_reloc cut = make_image_reloc(buf.data(), n / 2, 0);
  EXPECT_EQ(offset_pointers_pair_lset(buf.data(), &cut), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

TEST(PairLset, FailedGrowthLeavesAConsistentTable) {
  vizev_testing::recording_handler rec;
  for (uint64_t n = 1; n < 12; ++n) {
    table_own t(new_pair_lset(4));
    pair_ref ref;
    {
      // Starts after the table exists and ends before the checks, so failures are confined to the
      // adds.
      vizev_testing::failing_allocator fa(n, true);
      for (uint32_t i = 0; i < 500; ++i) {
        // 37 and 41 share no factor and 500 is below 37 x 41 = 1517, so each add brings a new pair
        // and the table of 4 has to grow repeatedly.
        uint32_t id = find_or_add_pair_lset(t.get(), i % 37, i % 41);
        // Refused pairs stay out of the map, so the later comparison fails if one was half added.
        if (id != MV_NONE) ref.emplace(std::make_pair(i % 37, i % 41), id);
      }
    }
    ASSERT_EQ(verify_pair_lset(t.get()), 1);
    expect_agrees(t.get(), ref);
  }
  EXPECT_TRUE(rec.saw(MV_MEMORY));
}

}  // namespace
