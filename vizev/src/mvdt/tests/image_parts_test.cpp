// Image parts of static_hash_long and hash_lset as an enclosing image uses
// them: relocated by the enclosing image's difference, absent arrays kept
// absent, every id giving its sequence back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mvdt/hash_long.h"
#include "mvdt/hash_lset.h"
#include "mvdt/static_hash_long.h"
#include "mvdt/tests/lset_test_util.h"
#include "mvstd/base.h"
#include "mvstd/mmap_image.h"

namespace {

// Checks that table images still work after being moved to another address. Each test sizes and
// copies a table into a first buffer, has move_image carry it to a second one and yield the
// relocation, then fixes the pointers with it before any lookup. The source tables and the
// relocated ones are released separately.
TEST(ImageParts, StaticHashLongWithoutPairs) {
  static_hash_long* t = new_static_hash_long();  // both arrays absent
  ASSERT_NE(t, nullptr);
  uint64_t size = size_static_hash_long_image(t);
  lset_test::two_buffers b(size);
  ASSERT_EQ(copy_static_hash_long_image(b.first(), t), size);
  image_reloc r = lset_test::move_image(b.first(), b.second(), size);
  static_hash_long* w = offset_pointers_static_hash_long(b.second(), &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->owner, -1);
  // A null array pointer must stay null and not be shifted by the relocation, since the lookup
  // below relies on it to answer MV_NONE.
  EXPECT_EQ(w->pairs, nullptr);
  EXPECT_EQ(find_static_hash_long(7, w), MV_NONE);
  free_static_hash_long(w, -1);
  free_static_hash_long(t, 0);
}

TEST(ImageParts, StaticHashLongInsideALargerImage) {
  hash_long* h = new_hash_long(31);
  for (uint32_t k = 0; k < 200; k++) add_hash_long(h, k * 7919, k);
  static_hash_long* t = hash_long_to_static(h);
  // The static table must hold its own pairs, because h is gone before t is copied.
  free_hash_long(h);
  // The part placed after 64 bytes of an enclosing record.
  uint64_t size = 64 + size_static_hash_long_image(t);
  lset_test::two_buffers b(size);
  std::memset(b.first(), 0, 64);
  copy_static_hash_long_image(b.first() + 64, t);
  image_reloc r = lset_test::move_image(b.first(), b.second(), size);
  // The relocation describes the whole image, and it also fits a part at offset 64 because
  // everything moved by the same distance.
  static_hash_long* w = offset_pointers_static_hash_long(b.second() + 64, &r);
  ASSERT_NE(w, nullptr);
  for (uint32_t k = 0; k < 200; k++) ASSERT_EQ(find_static_hash_long(k * 7919, w), k);
  free_static_hash_long(w, -1);
  free_static_hash_long(t, 0);
}

TEST(ImageParts, HashLsetIdsSurviveRelocation) {
  hash_lset* t = new_hash_lset(4, 8);
  std::vector<std::vector<uint32_t>> seqs;
  for (uint32_t i = 0; i < 50; i++) {
    std::vector<uint32_t> s;
    // Sequence i has i % 5 + 1 items; for i = 7 they are 21, 22, 23. The first item, i * 3,
    // differs each time, so ids are handed out as 0, 1, 2 and so on.
    for (uint32_t j = 0; j <= i % 5; j++) s.push_back(i * 3 + j);
    s.push_back(MV_END);
    ASSERT_EQ(find_hash_lset(t, s.data()), i);
    seqs.push_back(s);
  }
  uint64_t size = size_hash_lset_image(t);
  lset_test::two_buffers b(size);
  copy_hash_lset_image(b.first(), t);
  image_reloc r = lset_test::move_image(b.first(), b.second(), size);
  hash_lset* w = offset_pointers_hash_lset(b.second(), &r);
  ASSERT_NE(w, nullptr);
  for (uint32_t i = 0; i < 50; i++) {
    const uint32_t* got = sequence_of_id_hash_lset(w, i);
    ASSERT_NE(got, nullptr);
    // The length includes the MV_END terminator, so its survival is checked too.
    EXPECT_EQ(std::vector<uint32_t>(got, got + seqs[i].size()), seqs[i]);
    EXPECT_EQ(lookup_hash_lset(w, seqs[i].data()), i);
  }
  free_hash_lset(w);
  free_hash_lset(t);
}

}  // namespace
