// Integer lists: ordered inserts and merges (unsigned order), removal,
// copies and the binary form.
#include "mvdt/int_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

// Builds short lists from vectors, runs one list operation after another on them and compares the
// result as a vector again. Most tests take their cells from a pool that is freed at the end,
// while lists built with a null pool are freed one by one. The operations take the address of the
// head because they may replace the first cell.
std::vector<int32_t> values(const int_list* l) {
  std::vector<int32_t> v;
  for (; l; l = l->next) v.push_back(l->value);
  return v;
}

// Pushing puts a cell at the head, so the vector is walked backwards to keep its order.
int_list* from(const std::vector<int32_t>& v, plmr* pool) {
  int_list* l = nullptr;
  for (auto it = v.rbegin(); it != v.rend(); ++it) push_int_list(&l, *it, pool);
  return l;
}

using V = std::vector<int32_t>;

TEST(IntList, InsertSorted) {
  plmr* pool = new_plmr(256);
  int_list* l = from({3, 5, 7}, pool);
  const int_list* old5 = l->next;
  // With 0 as the third argument a value already present is not inserted again; with 1 it is.
  insert_sorted_int_list(&l, 5, 0, pool);
  EXPECT_EQ(values(l), (V{3, 5, 7}));
  insert_sorted_int_list(&l, 5, 1, pool);
  EXPECT_EQ(values(l), (V{3, 5, 5, 7}));
  EXPECT_EQ(l->next, old5);                 // the new cell comes after the old 5
  insert_sorted_int_list(&l, -1, 0, pool);  // 4294967295: largest
  insert_sorted_int_list(&l, 0, 0, pool);   // smallest
  EXPECT_EQ(values(l), (V{0, 3, 5, 5, 7, -1}));
  free_plmr(pool);
}

TEST(IntList, MergeRemoveCopyReverse) {
  struct row {
    V first, second, merged;
  };
  const row rows[] = {
      {{1, 4, 5}, {2, 4}, {1, 2, 4, 5}},
      {{}, {2, 4}, {2, 4}},
      {{1, 4}, {2, 2, 9, 10}, {1, 2, 2, 4, 9, 10}},
      {{5}, {1, 5}, {1, 5}},
      {{1, -1}, {7, -2}, {1, 7, -2, -1}},
  };
  plmr* pool = new_plmr(256);
  for (const row& r : rows) {
    int_list* l = from(r.first, pool);
    // A value found in both lists appears once, but the 2, 2 inside one list stays double. Order
    // is unsigned: -2 is 4294967294 and comes just before -1.
    merge_sorted_int_list(&l, from(r.second, pool), pool);
    EXPECT_EQ(values(l), r.merged);
  }
  int_list* l = from({2, 1, 2, 3, 2}, pool);
  EXPECT_EQ(remove_int_list(&l, 2), 3u);
  EXPECT_EQ(values(l), (V{1, 3}));
  int_list* c = copy_int_list(l, pool);
  EXPECT_NE(c, l);
  EXPECT_EQ(values(c), (V{1, 3}));
  // Cells are pushed one at a time, so 8, 9 arrives reversed as 9, 8.
  prepend_copy_int_list(&c, from({8, 9}, pool), pool);
  EXPECT_EQ(values(c), (V{9, 8, 1, 3}));
  reverse_int_list(&c);
  EXPECT_EQ(values(c), (V{3, 1, 8, 9}));
  EXPECT_TRUE(member_int_list(8, c));
  EXPECT_FALSE(member_int_list(4, c));
  // A value already present gives back the same head, with no new cell.
  EXPECT_EQ(add_new_int_list(c, 8, pool), c);
  c = add_new_int_list(c, 4, pool);
  EXPECT_EQ(values(c), (V{4, 3, 1, 8, 9}));
  free_plmr(pool);

  int_list* heap = cons_int_list(nullptr, 1, nullptr);
  push_int_list(&heap, 2, nullptr);
  free_int_list(&heap);
  EXPECT_EQ(heap, nullptr);
}

TEST(IntList, BinaryFormRoundTripAndRefusal) {
  int_list* l = from({5, -1, 0, 7}, nullptr);
  FILE* f = std::tmpfile();
  ASSERT_EQ(write_int_list(f, l), 1);
  // A 4-byte count and four 4-byte values: 4 + 4 * 4 = 20.
  EXPECT_EQ(std::ftell(f), 20);
  std::rewind(f);
  int_list* back = read_int_list(f, nullptr);
  EXPECT_EQ(values(back), (V{5, -1, 0, 7}));
  free_int_list(&back);
  free_int_list(&l);
  // C requires a repositioning call between reading and writing one stream, hence the rewinds on
  // both sides of the write.
  std::rewind(f);
  write_u32(f, 9);  // count beyond the data
  std::rewind(f);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(read_int_list(f, nullptr), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Bad integer list data."));
  fclose_file(f);
}

}  // namespace
