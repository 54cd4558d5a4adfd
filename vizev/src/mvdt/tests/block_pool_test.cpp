// block_pool and the recycling pools: segment carving, the free list, the
// size check, and take/give-back/release rules.
#include "mvdt/block_pool.h"

#include <gtest/gtest.h>

#include <set>

#include "mvdt/object_pool.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

// Blocks are carved from a segment in address order, and freed blocks are handed out again last
// in, first out.
TEST(BlockPool, SegmentServes9999BlocksAndFreedBlockComesBack) {
  block_pool* p = new_block_pool(16);
  char* first = static_cast<char*>(block_pool_alloc(p, 16));
  for (int i = 1; i < 9999; ++i) {
    char* b = static_cast<char*>(block_pool_alloc(p, 16));
    // Neighbouring blocks lie exactly 16 bytes apart with no header between them, so the last one
    // starts at first + 16 * 9998.
    ASSERT_EQ(b, first + 16 * i);
  }
  EXPECT_EQ(p->segment_count, 1u);
  char* next = static_cast<char*>(block_pool_alloc(p, 16));  // the 10,000th
  EXPECT_EQ(p->segment_count, 2u);
  // The new block is the start of the second segment, which is now the current one.
  EXPECT_EQ(next, p->current);
  block_pool_free(p, first + 32);
  block_pool_free(p, first + 48);
  EXPECT_EQ(block_pool_alloc(p, 16), first + 48);  // the last freed first
  EXPECT_EQ(block_pool_alloc(p, 16), first + 32);
  EXPECT_EQ(p->free_count, 0u);
  free_block_pool(p, 0);
}

// Covers the size check, then release: a wrong owner changes nothing, the right owner takes
// refcount from 2 to 1, and the last call frees the pool.
TEST(BlockPool, WrongSizeRaisesAndGivesNull) {
  vizev_testing::recording_handler rec;
  block_pool* p = new_block_pool(16);
  EXPECT_EQ(block_pool_alloc(p, 8), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect block size: 8 compared to predefined 16"));
  p->refcount = 2;
  p->owner = 3;
  free_block_pool(p, 4);
  EXPECT_EQ(p->refcount, 2);
  free_block_pool(p, 3);
  EXPECT_EQ(p->refcount, 1);
  free_block_pool(p, 3);
  EXPECT_EQ(new_block_pool(0), nullptr);
}

// An object that was put back is handed out before a new one is made, so count stays at 2, the
// number of objects created.
TEST(ObjectPool, StringsAreClearedAndReusedInCreationOrder) {
  object_pool* p = new_d_string_pool();
  d_string* a = get_d_string_from_pool(p);
  d_string* b = get_d_string_from_pool(p);
  EXPECT_NE(a, b);
  EXPECT_EQ(p->count, 2u);
  cat_d_string(a, "hello");
  put_back_d_string_to_pool(p, a);
  EXPECT_EQ(get_d_string_from_pool(p), a);
  EXPECT_EQ(length_d_string(a), 0u);
  EXPECT_EQ(p->count, 2u);
  free_d_string_pool(p, 0);  // releases taken objects too
}

// Lists of strings come back empty, but number arrays keep their old values, so whoever takes one
// must not expect zeros.
TEST(ObjectPool, ListsEmptiedArraysAsLeft) {
  object_pool* sp = new_d_strings_pool();
  d_strings* l = get_d_strings_from_pool(sp);
  add_d_strings(l, "x");
  put_back_d_strings_to_pool(sp, l);
  d_strings* l2 = get_d_strings_from_pool(sp);
  EXPECT_EQ(l2, l);
  EXPECT_EQ(l2->count, 0u);
  free_d_strings_pool(sp, 0);

  object_pool* fp = new_d_float_pool();
  d_float* f = get_d_float_from_pool(fp);
  set_d_float(f, 3, 2.5f);
  put_back_d_float_to_pool(fp, f);
  d_float* f2 = get_d_float_from_pool(fp);
  EXPECT_EQ(f2, f);
  EXPECT_EQ(get_value_d_float(f2, 3), 2.5f);
  put_back_d_float_to_pool(fp, nullptr);  // not in the pool: nothing
  free_d_float_pool(fp, 0);

  object_pool* ip = new_d_int_pool();
  object_pool* pp = new_d_ptr_pool();
  object_pool* i2 = new_d_int2_pool();
  d_int* ia = get_d_int_from_pool(ip);
  set_d_int(ia, 2, 9);
  put_back_d_int_to_pool(ip, ia);
  EXPECT_EQ(get_d_int(get_d_int_from_pool(ip), 2), 9);
  // Neither array is put back between the two calls, so they have to be different objects.
  EXPECT_NE(get_d_ptr_from_pool(pp), get_d_ptr_from_pool(pp));
  d_int2* t = get_d_int2_from_pool(i2);
  put_back_d_int2_to_pool(i2, t);
  EXPECT_EQ(get_d_int2_from_pool(i2), t);
  free_d_int_pool(ip, 0);
  free_d_ptr_pool(pp, 0);
  free_d_int2_pool(i2, 0);
}

// While refcount is 2 or more, only the stored owner can lower it, here 3 to 2 to 1.
TEST(ObjectPool, ReleaseRules) {
  object_pool* p = new_plmr_pool();
  plmr* a = get_plmr_from_pool(p);
  ASSERT_NE(a, nullptr);
  p->refcount = 3;
  p->owner = 1;
  free_plmr_pool(p, 2);  // not the owner: nothing
  EXPECT_EQ(p->refcount, 3);
  free_plmr_pool(p, 1);
  free_plmr_pool(p, 1);
  EXPECT_EQ(p->refcount, 1);
  // Owner 2 did nothing at refcount 3 but succeeds here, because the owner is no longer compared
  // once refcount is below 2.
  free_plmr_pool(p, 2);  // below 2: frees everything, the taken pool included
}

}  // namespace
