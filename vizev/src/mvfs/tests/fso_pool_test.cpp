#include "mvfs/fso_pool.h"

#include <gtest/gtest.h>

#include "mvdt/alph_o.h"
#include "mvfs/at_lt44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fsobject.h"
#include "mvstd/ref_count.h"

namespace {

TEST(FsoPool, ObjectsAndBuffers) {
  fso_pool* pool = new_fso_pool();
  alph_o* chr = new_alp_ascii_alph_o(0);
  ++chr->refcount;  // the test holds the alphabet too
  alph_o* alphs[] = {chr};
  FSOBJECT* a = get_fso_pool(pool, 1, alphs);
  FSOBJECT* b = get_fso_pool(pool, 1, alphs);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->getAlph(a, 0), chr);
  a->addState(a);
  a->addState(a);
  release_fso_pool(pool, a);
  FSOBJECT* c = get_fso_pool(pool, 1, alphs);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->nb_states, 0u);  // emptied on release

  void* ba = get_trans_buffer_fso_pool(pool, a);
  void* bb = get_trans_buffer_fso_pool(pool, b);
  EXPECT_NE(ba, bb);
  release_trans_buffer_fso_pool(pool, ba);
  EXPECT_EQ(get_trans_buffer_fso_pool(pool, b) == ba, false);  // never another object's buffer
  EXPECT_EQ(get_trans_buffer_fso_pool(pool, a), ba);

  // A count of 2 and another owner: nothing happens.
  pool->refcount = 2;
  pool->owner = 7;
  free_fso_pool(pool, 3);
  EXPECT_EQ(pool->refcount, 2);
  pool->refcount = 1;
  free_fso_pool(pool, 3);  // frees whatever the owner
  release_alph_o(chr, 0);
}

}  // namespace

namespace {

TEST(AtLt44BuilderPool, BuildersKeyedByAlphabet) {
  at_lt44_builder_pool* pool = new_at_lt44_builder_pool();
  ASSERT_NE(pool, nullptr);
  alph_o* chr = new_alp_ascii_alph_o('0');
  alph_o* other = new_alp_ascii_alph_o('0');
  ref_take(chr->refcount);  // the test holds both alphabets too
  ref_take(other->refcount);
  AT_LT44* a = get_at_lt44_builder_pool(pool, chr);
  AT_LT44* b = get_at_lt44_builder_pool(pool, chr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->alph, chr);
  EXPECT_EQ(chr->refcount, 3);  // the test's and one per builder
  EXPECT_GE(a->state_capacity, 100u);
  EXPECT_GE(a->pair_capacity, 100u);
  // A released builder comes back with its content; another alphabet gets
  // a builder of its own.
  next_state_at_lt44_builder(a);
  release_at_lt44_builder_pool(pool, a);
  release_at_lt44_builder_pool(pool, a);  // not in use any more: nothing
  AT_LT44* c = get_at_lt44_builder_pool(pool, other);
  EXPECT_NE(c, a);
  EXPECT_EQ(c->alph, other);
  AT_LT44* d = get_at_lt44_builder_pool(pool, chr);
  EXPECT_EQ(d, a);
  EXPECT_EQ(d->nb_states, 1u);
  EXPECT_EQ(pool->nb_builders, 3u);
  // Another owner leaves a shared pool alone; the last holder frees it.
  ref_take(pool->refcount);
  ref_take(pool->refcount);
  free_at_lt44_builder_pool(pool, 7);
  EXPECT_EQ(pool->refcount, 2);
  free_at_lt44_builder_pool(pool, 0);
  EXPECT_EQ(pool->refcount, 1);
  free_at_lt44_builder_pool(pool, 7);  // count 1: freed whatever the owner
  EXPECT_EQ(chr->refcount, 1);
  EXPECT_EQ(other->refcount, 1);
  release_alph_o(chr, 0);
  release_alph_o(other, 0);
}

}  // namespace
