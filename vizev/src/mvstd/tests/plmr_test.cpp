// plmr: block carving, growth, reset, tracking pools and nested pools.
#include "mvstd/plmr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"

using vizev_testing::failing_allocator;
using vizev_testing::recording_handler;

namespace {

// Checks the pool's arithmetic and ownership by comparing returned addresses, remaining bytes and
// total size. Requests are cut from the current block, a larger block is added when one does not
// fit, and a reset starts again from the first block without giving memory back. A pool made with
// size 0 instead gives each request its own allocation and frees them on reset. Counting and
// failing allocators show that freeing a pool releases everything, also after a failed allocation.
TEST(Plmr, RequestsAreRoundedToEightBytes) {
  plmr* p = new_plmr(100);
  char* base = static_cast<char*>(plmr_alloc(p, 1));
  EXPECT_EQ(plmr_alloc(p, 8), base + 8);
  EXPECT_EQ(plmr_alloc(p, 9), base + 16);
  // The requests take 8, 8 and 16 bytes, so 100 - 32 = 68 remain.
  EXPECT_EQ(p->current_free, 68u);
  // The total includes 64 bytes for the pool's own record beside the 100-byte block.
  EXPECT_EQ(plmr_size(p), 164u);
  EXPECT_EQ(check_plmr(p), 1);
  free_plmr(p);
}

TEST(Plmr, ZeroRequestDoesNotAdvance) {
  plmr* p = new_plmr(64);
  // A zero request returns the current position without reserving it, so the next real request
  // gets the same address.
  void* a = plmr_alloc(p, 0);
  EXPECT_EQ(plmr_alloc(p, 0), a);
  EXPECT_EQ(plmr_alloc(p, 4), a);
  free_plmr(p);
}

TEST(Plmr, NewBlocksDoubleOrFitTheRequest) {
  plmr* p = new_plmr(100);
  plmr_alloc(p, 16);
  // 84 bytes are left in the first block, too few for 152. The new block has 200, of which 48
  // remain.
  plmr_alloc(p, 150);  // 152 rounded: a block of 2 * 100
  EXPECT_EQ(p->current->size, 200u);
  EXPECT_EQ(p->current_free, 48u);
  plmr_alloc(p, 500);  // 504 exceeds 400: a block of exactly 504
  EXPECT_EQ(p->current->size, 504u);
  EXPECT_EQ(plmr_size(p), 64u + 100 + 200 + 504);
  free_plmr(p);
}

TEST(Plmr, BlockSizeCapsAtTwentyMillion) {
  EXPECT_EQ(next_plmr_block_size(100), 200u);
  EXPECT_EQ(next_plmr_block_size(10000000), 20000000u);
  EXPECT_EQ(next_plmr_block_size(15000000), 20000000u);
  EXPECT_EQ(next_plmr_block_size(20000000), 20000000u);
  // Above the cap the next size is smaller than the current one; doubling this value would not
  // even fit in 32 bits.
  EXPECT_EQ(next_plmr_block_size(3000000000u), 20000000u);
}

TEST(Plmr, ResetReusesBlocksInOrder) {
  plmr* p = new_plmr(64);
  char* first = static_cast<char*>(plmr_alloc(p, 40));
  // 40 of the 64 bytes are taken, so 104 do not fit. The new block keeps 24 free, which in turn is
  // too little for the 200 below.
  char* second = static_cast<char*>(plmr_alloc(p, 100));  // new block of 128
  char* third = static_cast<char*>(plmr_alloc(p, 200));   // new block of 256
  uint32_t total = plmr_size(p);
  reset_plmr(p);
  EXPECT_EQ(plmr_size(p), total);
  EXPECT_EQ(plmr_alloc(p, 40), first);
  EXPECT_EQ(plmr_alloc(p, 100), second);  // the second block, from its start
  EXPECT_EQ(plmr_alloc(p, 200), third);   // passes over the rest of the second
  EXPECT_EQ(plmr_size(p), total);         // no new memory
  free_plmr(p);
}

TEST(Plmr, TrackingPoolFreesEveryAllocationOnce) {
  failing_allocator counting(0);
  plmr* p = new_plmr(0);
  // Taken after creation, so the counts below cover just the requests themselves.
  int64_t base = counting.live_blocks();  // record and tracked list
  for (int i = 0; i < 3; ++i) ASSERT_NE(plmr_alloc(p, 10 + i), nullptr);
  EXPECT_EQ(counting.live_blocks(), base + 3);
  reset_plmr(p);
  EXPECT_EQ(counting.live_blocks(), base);
  for (int i = 0; i < 2; ++i) ASSERT_NE(plmr_alloc(p, 1000), nullptr);
  EXPECT_EQ(counting.live_blocks(), base + 2);
  free_plmr(p);
  EXPECT_EQ(counting.live_blocks(), 0);
}

TEST(Plmr, NestedPoolsLiveInTheirParent) {
  failing_allocator counting(0);
  plmr* parent = new_plmr(1024);
  int64_t before = counting.live_blocks();
  plmr* child = new_plmr_in_plmr(64, parent);
  plmr* tracking_child = new_plmr_in_plmr(0, parent);
  // The child needs 50 * 24 = 1200 bytes, more than the parent's 1024, which forces the parent to
  // grow.
  for (int i = 0; i < 50; ++i) {
    ASSERT_NE(plmr_alloc(child, 24), nullptr);
    ASSERT_NE(plmr_alloc(tracking_child, 8), nullptr);
  }
  free_plmr(child);  // nothing: its memory is the parent's
  free_plmr(tracking_child);
  EXPECT_GT(counting.live_blocks(), before);  // the parent grew
  free_plmr(parent);
  EXPECT_EQ(counting.live_blocks(), 0);
}

TEST(Plmr, ContainersInPoolGrowFromThePool) {
  failing_allocator counting(0);
  plmr* p = new_plmr(256);
  d_int* a = new_d_int_in_plmr(4, p);
  for (uint32_t i = 0; i < 1000; ++i) set_d_int(a, i, static_cast<int32_t>(i));
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(get_d_int(a, i), static_cast<int32_t>(i));
  d_string* s = new_d_string_in_plmr(4, p);
  for (int i = 0; i < 100; ++i) cat_d_string(s, "xyz");
  EXPECT_EQ(s->length, 300u);
  free_d_int(a);
  free_d_string(s);
  // Freeing a container that lives in a pool leaves it intact, so it may still be checked here;
  // its memory goes with the pool.
  EXPECT_EQ(check_d_int(a), 1);
  free_plmr(p);
  EXPECT_EQ(counting.live_blocks(), 0);
}

TEST(Plmr, BlockFailureRaisesErrorAndReturnsNull) {
  recording_handler rec;
  plmr* p = new_plmr(64);
  plmr_alloc(p, 32);
  void* next;
  {
    failing_allocator fail(1, true);
    EXPECT_EQ(plmr_alloc(p, 100), nullptr);
    // 32 of the 64 bytes are still free: a failed growth must not disturb the current block.
    next = plmr_alloc(p, 16);  // the current block still serves
  }
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to allocate plmr memory."));
  EXPECT_TRUE(rec.saw(MV_MEMORY));
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(check_plmr(p), 1);
  free_plmr(p);
}

TEST(Plmr, OutOfMemoryLoopLeaksNothing) {
  recording_handler rec;
  // Moves the failing allocation one further on each round, and stops at the first round that
  // completes without reaching it.
  for (uint64_t n = 1;; ++n) {
    failing_allocator fa(n);
    plmr* p = new_plmr(32);
    bool ok = p != nullptr;
    // 40 requests of 24 bytes outgrow blocks of 32, 64, 128, 256 and 512, which hold 39 of them,
    // so growth can fail at several points.
    for (int i = 0; ok && i < 40; ++i) ok = plmr_alloc(p, 24) != nullptr;
    // Also reached with null when the pool itself could not be made.
    free_plmr(p);
    EXPECT_EQ(fa.live_blocks(), 0) << n;
    if (!fa.failed()) break;
    EXPECT_FALSE(ok);
    // Keeps the loop finite should the failure be reported in every round.
    ASSERT_LT(n, 100u);
  }
}

}  // namespace
