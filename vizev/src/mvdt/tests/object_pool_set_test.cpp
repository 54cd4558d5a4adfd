// Object pool set: lending, reuse, clearing rules and release.
#include "mvdt/object_pool_set.h"

#include <gtest/gtest.h>

#include "mvdt/hash_lset.h"
#include "mvdt/hash_string.h"
#include "mvdt/string_stack.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"

namespace {

// Borrows objects of many types from one pool set, returns some and borrows again to see what
// comes back. A returned object is lent again on the next request for its type; a d_string comes
// back empty, while the integer array and the hash table keep their contents. Borrowed objects are
// not freed one by one, since freeing the set releases them.
TEST(ObjectPoolSet, LendReuseAndClearRules) {
  object_pool_set* s = new_object_pool_set();
  ASSERT_NE(s, nullptr);
  d_string* a = pool_set_get_d_string(s);
  d_string* b = pool_set_get_d_string(s);
  EXPECT_NE(a, b);
  // Gives the string some content, so that the zero length seen later proves it was emptied.
  copy_d_string(a, "written");
  EXPECT_EQ(pool_set_release_d_string(s, a), 1u);
  d_string* c = pool_set_get_d_string(s);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->length, 0u);  // d_string comes back empty

  d_int* i = pool_set_get_d_int(s);
  set_d_int(i, 3, 42);
  pool_set_release_d_int(s, i);
  EXPECT_EQ(pool_set_release_d_int(s, i), 1u);  // not lent any more: count
  d_int* j = pool_set_get_d_int(s);
  EXPECT_EQ(j, i);
  EXPECT_EQ(get_d_int(j, 3), 42);  // as left

  hash_string* h = pool_set_get_hash_string(s);
  add_hash_string(h, "k", 5);
  pool_set_release_hash_string(s, h);
  hash_string* h2 = pool_set_get_hash_string(s);
  EXPECT_EQ(h2, h);
  EXPECT_EQ(find_hash_string("k", h2), 5u);  // borrowers clear it themselves

  string_stack* st = pool_set_get_string_stack(s);
  string_stack* st2 = pool_set_get_string_stack(s);
  // The result is not the number still lent: after this call st alone is out, yet the answer is 2.
  EXPECT_EQ(pool_set_release_string_stack(s, st2), 2u);
  EXPECT_EQ(pool_set_release_string_stack(s, st2), 2u);
  EXPECT_EQ(pool_set_release_string_stack(s, st), 1u);

  d_ustring* u = pool_set_get_d_ustring(s);
  EXPECT_EQ(u->capacity, 100u);
  EXPECT_EQ(pool_set_release_d_ustring(s, u), 1u);
  EXPECT_NE(pool_set_get_hash_lset(s), nullptr);
  EXPECT_NE(pool_set_get_hash_long(s), nullptr);
  EXPECT_NE(pool_set_get_int_stack(s), nullptr);
  EXPECT_NE(pool_set_get_ptr_stack(s), nullptr);
  EXPECT_NE(pool_set_get_d_strings(s), nullptr);
  EXPECT_NE(pool_set_get_d_int2(s), nullptr);
  EXPECT_NE(pool_set_get_plmr(s), nullptr);
  EXPECT_NE(pool_set_get_d_float(s), nullptr);
  EXPECT_NE(get_pair_lset_from_pool(s->pair_lset_pool), nullptr);

  // Two references and owner 4: a free by 9 changes nothing, the first by 4 lowers the count to 1,
  // and the second destroys the set, after which s must not be read.
  s->refcount = 2;
  s->owner = 4;
  free_object_pool_set(s, 9);
  EXPECT_EQ(s->refcount, 2);
  free_object_pool_set(s, 4);
  EXPECT_EQ(s->refcount, 1);
  free_object_pool_set(s, 4);  // frees everything, lent objects included
}

}  // namespace
