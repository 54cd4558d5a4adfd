// d_record and d_record_stack: growth, lock, the stored form and the stack
// of records in place.
#include "mvdt/d_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/d_record_stack.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

using record_own = std::unique_ptr<d_record, free_fn<free_d_record>>;

// Three 32-bit fields leave no padding, so the tests can compare whole records with memcmp.
struct rec12 {
  uint32_t a, b, c;
};

// Storing past the end grows to exactly what is needed: index 5 takes capacity from 2 to 6.
// reserve_d_record adds room on top, so asking for 7 gives 1007.
TEST(DRecord, SetGrowsAndKeepsRecords) {
  record_own r(new_d_record(sizeof(rec12), 2));
  rec12 x{1, 2, 3}, y{4, 5, 6}, z{7, 8, 9};
  set_d_record(r.get(), 0, &x);
  set_d_record(r.get(), 1, &y);
  ASSERT_NE(set_d_record(r.get(), 5, &z), nullptr);
  EXPECT_EQ(r->capacity, 6u);
  EXPECT_EQ(r->bytes, 6 * sizeof(rec12));
  EXPECT_EQ(std::memcmp(get_d_record(r.get(), 0), &x, sizeof x), 0);
  EXPECT_EQ(std::memcmp(get_d_record(r.get(), 1), &y, sizeof y), 0);
  EXPECT_EQ(std::memcmp(get_d_record(r.get(), 5), &z, sizeof z), 0);
  EXPECT_EQ(get_d_record(r.get(), r->capacity), nullptr);
  EXPECT_EQ(reserve_d_record(r.get(), 7), 1);
  EXPECT_EQ(r->capacity, 1007u);
  // A smaller size is a success that shrinks nothing; capacity stays at 1007.
  EXPECT_EQ(resize_d_record(r.get(), 3), 1);  // already large enough
  rec12 many[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  // Records 1006 to 1008 cross the end, so capacity grows to 1009.
  ASSERT_EQ(set_range_d_record(r.get(), 1006, 3, many), 1);
  EXPECT_EQ(r->capacity, 1009u);
  EXPECT_EQ(std::memcmp(get_d_record(r.get(), 1008), &many[2], sizeof(rec12)), 0);
}

// While locked, even a store to index 0, which needs no growth, is refused. After the unlock,
// index 3 can grow the array again.
TEST(DRecord, LockedArrayRefusesGrowthAndStores) {
  record_own r(new_d_record(4, 2));
  uint32_t v = 7;
  char* data = lock_d_record(r.get());
  EXPECT_EQ(data, r->data);
  EXPECT_EQ(set_d_record(r.get(), 0, &v), nullptr);
  EXPECT_EQ(set_range_d_record(r.get(), 0, 1, &v), 0);
  EXPECT_EQ(resize_d_record(r.get(), 10), 0);
  unlock_d_record(r.get());
  EXPECT_NE(set_d_record(r.get(), 3, &v), nullptr);
}

TEST(DRecord, WriteReadRoundTripAndBadData) {
  record_own r(new_d_record(6, 5));
  // 5 records of 6 bytes make 30 bytes; multiplying by 7 gives each a different value.
  for (uint32_t i = 0; i < r->bytes; ++i) r->data[i] = static_cast<char>(i * 7);
  FILE* f = std::tmpfile();
  ASSERT_EQ(write_d_record(f, r.get()), 1);
  std::rewind(f);
  record_own back(read_d_record(f));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->capacity, 5u);
  EXPECT_EQ(back->record_size, 6u);
  EXPECT_EQ(std::memcmp(back->data, r->data, r->bytes), 0);
  // Sizes larger than what the stream holds are refused before allocating.
  std::rewind(f);
  // Overwrites only the first word, so the stored size no longer fits the data behind it. The
  // rewind after it is also required by C between writing and reading one stream.
  write_u32(f, 1000000);
  std::rewind(f);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(read_d_record(f), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Bad record array data."));
  fclose_file(f);
}

// Pushes three records into room for two, then checks that peek, top and pop all return addresses
// inside the array and not copies.
TEST(DRecordStack, ThirdPushGrowsToFourAndPeeksInPlace) {
  d_record_stack* s = new_d_record_stack(sizeof(rec12), 2);
  // Popping an empty stack gives null and leaves depth at 0, so the unsigned depth does not wrap.
  EXPECT_EQ(pop_d_record_stack(s), nullptr);
  EXPECT_EQ(depth_d_record_stack(s), 0u);
  rec12 r[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  for (const rec12& x : r) push_d_record_stack(s, &x);
  EXPECT_EQ(s->records->capacity, 4u);
  auto* top = static_cast<rec12*>(peek_d_record_stack(s, 0));
  EXPECT_EQ(top, top_d_record_stack(s));
  EXPECT_EQ(static_cast<void*>(top), s->records->data + 2 * sizeof(rec12));
  EXPECT_EQ(top->a, 3u);
  EXPECT_EQ(static_cast<rec12*>(peek_d_record_stack(s, 2))->a, 1u);
  EXPECT_EQ(peek_d_record_stack(s, 3), nullptr);
  auto* popped = static_cast<rec12*>(pop_d_record_stack(s));
  // Pop lowers the depth but leaves the record in place, so the popped pointer equals the earlier
  // top and still reads 3.
  EXPECT_EQ(popped, top);
  EXPECT_EQ(popped->a, 3u);
  clear_d_record_stack(s);
  EXPECT_TRUE(is_empty_d_record_stack(s));
  EXPECT_EQ(pop_d_record_stack(s), nullptr);
  EXPECT_EQ(depth_d_record_stack(s), 0u);
  free_d_record_stack(s);

  plmr* pool = new_plmr(64);
  d_record_stack* p = new_d_record_stack_in_plmr(8, 1, pool);
  uint64_t v = 5;
  // Starts with room for one record, so ten pushes make the stack grow inside the pool.
  for (int i = 0; i < 10; ++i) push_d_record_stack(p, &v);
  EXPECT_EQ(depth_d_record_stack(p), 10u);
  // The stack lives in the pool and goes with it, so it gets no free call of its own.
  free_plmr(pool);
}

}  // namespace
