// The relevance tables of size-band scoring.
#include <gtest/gtest.h>

#include "mvtcat/catrun/relevance.h"

namespace {

// Looks up fixed pairs of count and size in the two relevance functions, a flag in each row
// choosing which, then checks the small maximum and comparison helpers.
TEST(CatrunRelevance, Tables) {
  struct row {
    bool band;
    uint32_t count, size;
    float value;
  };
  // Neighbouring rows pin the steps: at size 3000, 11 hits give 0.6 and 12 give 1.0; one hit gives
  // 0.4 at size 50 but 0.2 at 51.
  const row rows[] = {
      {true, 11, 3000, 0.6F},  {true, 12, 3000, 1.0F},   {true, 12, 99999, 1.0F},
      {true, 0, 10, 0.0F},     {true, 1, 50, 0.4F},      {true, 1, 51, 0.2F},
      {true, 3, 500, 0.5F},    {true, 7, 6000, 0.5F},    {true, 5, 1001, 0.4F},
      {false, 39, 200, 1.0F},  {false, 40, 1, 1.0F},     {false, 19, 200, 0.95F},
      {false, 2, 100, 0.5F},   {false, 8, 101, 0.8F},    {false, 13, 700, 0.75F},
      {false, 20, 6000, 0.9F}, {false, 12, 20000, 0.1F}, {false, 0, 0, 0.0F},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.band << " " << r.count << " " << r.size);
    EXPECT_EQ(r.band ? band_relevance(r.count, r.size) : total_relevance(r.count, r.size), r.value);
  }
  EXPECT_EQ(max_of_three(2, 9, 9), 9U);
  EXPECT_EQ(max_of_three(4, 1, 3), 4U);
  const int32_t a = -5, b = 3;
  EXPECT_EQ(compare_int_ascending(&a, &b), -1);
  EXPECT_EQ(compare_int_ascending(&b, &a), 1);
  EXPECT_EQ(compare_int_ascending(&a, &a), 0);
}

}  // namespace
