#include "mvfs/fso_pool.h"

#include <gtest/gtest.h>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fsobject.h"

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
