// u32_matrix: drained rows are the sorted distinct rows, against std::set.
#include "mvdt/u32_matrix.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_int.h"

namespace {

// The loop stops at MV_END and not at *n, so the terminator is part of the result and the returned
// row count is checked independently of it. out starts with size 1, which leaves its growth to the
// lookup.
std::vector<uint32_t> drain(u32_matrix* m, uint32_t* n) {
  d_int* out = new_d_int(1);
  *n = lookup_u32_matrix(out, m);
  std::vector<uint32_t> v;
  for (uint32_t i = 0;; ++i) {
    v.push_back(static_cast<uint32_t>(out->data[i]));
    if (v.back() == MV_END) break;
  }
  free_d_int(out);
  return v;
}

TEST(U32Matrix, Examples) {
  u32_matrix* m = new_u32_matrix(1, 1);
  for (uint32_t x : {5u, 3u, 5u, 1u}) append_u32_matrix(m, &x);
  uint32_t n;
  EXPECT_EQ(drain(m, &n), (std::vector<uint32_t>{1, 3, 5, MV_END}));
  EXPECT_EQ(n, 3u);
  // Draining empties the matrix, so a second drain yields the terminator alone.
  EXPECT_EQ(m->count, 0u);
  EXPECT_EQ(drain(m, &n), (std::vector<uint32_t>{MV_END}));
  EXPECT_EQ(n, 0u);
  free_u32_matrix(m);

  u32_matrix* w = new_u32_matrix(4, 2);
  // Rows are ordered by their first column and then the next, so {1, 9} comes before {2, 0}.
  uint32_t a[2] = {2, 0}, b[2] = {1, 9};
  append_u32_matrix(w, a);
  append_u32_matrix(w, b);
  EXPECT_EQ(drain(w, &n), (std::vector<uint32_t>{1, 9, 2, 0, MV_END}));
  free_u32_matrix(w);
  // The length is in bytes: two columns of 4 bytes each.
  EXPECT_EQ(compare_u32_rows(a, b, 8), 1);
  EXPECT_EQ(compare_u32_rows(b, a, 8), -1);
  EXPECT_EQ(compare_u32_rows(a, a, 8), 0);
}

TEST(U32Matrix, AgreesWithSetOverSeveralCycles) {
  std::mt19937 rng(4);
  for (uint32_t width : {1u, 3u}) {
    // One matrix serves all three cycles, so rows left over from an earlier drain would show up in
    // the next comparison.
    u32_matrix* m = new_u32_matrix(1, width);
    for (int cycle = 0; cycle < 3; ++cycle) {
      std::set<std::vector<uint32_t>> ref;
      for (int i = 0; i < 3000; ++i) {
        std::vector<uint32_t> row(width);
        // A column has only ten possible values, which forces many duplicate rows. About one value
        // in twenty has the top bit set and would sort first if compared as signed.
        for (auto& x : row) x = rng() % 5 + (rng() % 20 == 0 ? 0x80000000u : 0);
        ref.insert(row);
        ASSERT_EQ(append_u32_matrix(m, row.data()), 1);
      }
      uint32_t n;
      std::vector<uint32_t> got = drain(m, &n);
      std::vector<uint32_t> want;
      for (const auto& row : ref) want.insert(want.end(), row.begin(), row.end());
      want.push_back(MV_END);
      ASSERT_EQ(got, want);
      ASSERT_EQ(n, ref.size());
    }
    EXPECT_EQ(reserve_u32_matrix(m, 10000), 1);
    clear_u32_matrix(m);
    free_u32_matrix(m);
  }
}

}  // namespace
