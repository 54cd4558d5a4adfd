// int_fifo: order, bound, cell reuse and release by owner.
#include "mvdt/int_fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "mvstd/base.h"
#include "mvstd/plmr.h"

namespace {

const int32_t kNone = static_cast<int32_t>(MV_NONE);

TEST(IntFifo, AgreesWithDequeAndReusesCells) {
  int_fifo* q = new_int_fifo(nullptr);
  std::deque<int32_t> ref;
  std::mt19937 rng(2);
  for (int i = 0; i < 50000; ++i) {
    if (rng() % 2 && !ref.empty()) {
      ASSERT_EQ(pop_int_fifo(q), ref.front());
      ref.pop_front();
    } else {
      int32_t v = static_cast<int32_t>(rng());
      ASSERT_EQ(push_int_fifo(q, v), 1);
      ref.push_back(v);
    }
    ASSERT_EQ(length_int_fifo(q), ref.size());
  }
  while (!ref.empty()) {
    ASSERT_EQ(pop_int_fifo(q), ref.front());
    ref.pop_front();
  }
  EXPECT_EQ(pop_int_fifo(q), kNone);
  EXPECT_TRUE(is_empty_int_fifo(q));
  // Pushing after popping takes cells from the free list, not the pool.
  const uint32_t before = plmr_size(q->pool);
  plmr_block* cur = q->pool->current;
  const uint32_t used = q->pool->current_used;
  for (int i = 0; i < 100; ++i) push_int_fifo(q, i);
  EXPECT_EQ(plmr_size(q->pool), before);
  EXPECT_EQ(q->pool->current, cur);
  EXPECT_EQ(q->pool->current_used, used);
  clear_int_fifo(q);
  EXPECT_EQ(length_int_fifo(q), 0u);
  EXPECT_EQ(pop_int_fifo(q), kNone);
  free_int_fifo(q);
}

TEST(IntFifo, BoundAndRelease) {
  int_fifo* q = new_int_fifo_with_max(2);
  EXPECT_EQ(push_int_fifo(q, 1), 1);
  EXPECT_EQ(push_int_fifo(q, 2), 1);
  EXPECT_EQ(push_int_fifo(q, 3), 0);
  EXPECT_EQ(length_int_fifo(q), 2u);
  EXPECT_EQ(pop_int_fifo(q), 1);
  q->refcount = 2;
  q->owner = 7;
  release_int_fifo(q, 8);  // another owner: nothing
  EXPECT_EQ(q->refcount, 2);
  release_int_fifo(q, 7);
  EXPECT_EQ(q->refcount, 1);
  release_int_fifo(q, 7);  // frees (checked by the sanitizer build)

  int_fifo* unbounded = new_int_fifo_with_max(MV_NONE);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(push_int_fifo(unbounded, i), 1);
  free_int_fifo(unbounded);

  plmr* pool = new_plmr(128);
  int_fifo* inpool = new_int_fifo(pool);
  push_int_fifo(inpool, 4);
  clear_int_fifo(inpool);  // forgets the cells, leaves the caller's pool alone
  EXPECT_TRUE(is_empty_int_fifo(inpool));
  free_int_fifo(inpool);  // nothing: lives with the pool
  free_plmr(pool);
}

}  // namespace
