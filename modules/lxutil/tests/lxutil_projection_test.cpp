// Weighting and projection of a text's counts onto a factor matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lx_fixture.h"
#include "lxscore_matrix.h"

namespace {

using qelmod::lxscore_matrix;
using qelmod::term_count;

struct projection : lxtest::lx_session {};

TEST_F(projection, UnitLengthScores) {
  lxscore_matrix m{};
  ASSERT_TRUE(qelmod::lxscore_matrix_alloc(&m, 2, 2, 5));
  m.data[0] = 3;
  m.data[1] = 4;  // row 0: term 2
  m.data[2] = 1;
  m.data[3] = 0;  // row 1: term 5
  m.index[1] = 0;
  m.index[4] = 1;
  const double weights[] = {0.5, 2.0};
  struct row {
    int32_t kind;
    const double* weights;
  } rows[] = {{0, weights}, {2, weights}, {1, weights}, {0, nullptr}};
  for (const row& r : rows) {
    std::vector<term_count> c{{2, 2.0}};
    qelmod::lxscore_weight(c.data(), 1, r.kind, r.weights, &m);
    double out[2];
    ASSERT_TRUE(qelmod::lxscore_project(out, 2, c.data(), 1, &m, nullptr, nullptr));
    EXPECT_NEAR(out[0], 0.6, 1e-15) << r.kind;
    EXPECT_NEAR(out[1], 0.8, 1e-15) << r.kind;
  }
  {
    std::vector<term_count> c{{2, 2.0}};
    qelmod::lxscore_weight(c.data(), 1, 2, weights, &m);
    EXPECT_DOUBLE_EQ(c[0].value, std::log2(3.0) * 0.5);
  }
  // Terms without rows add nothing and are reported once each; nothing
  // counted gives zeros; a negative number of factors is refused.
  std::vector<term_count> c{{3, 1.0}, {9, 1.0}, {0, 1.0}};
  std::vector<int32_t> missing;
  double out[2] = {7, 7};
  ASSERT_TRUE(qelmod::lxscore_project(
      out, 2, c.data(), 3, &m,
      [](void* ctx, int32_t t) { static_cast<std::vector<int32_t>*>(ctx)->push_back(t); },
      &missing));
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(missing, (std::vector<int32_t>{3, 9, 0}));
  EXPECT_FALSE(qelmod::lxscore_project(out, -1, c.data(), 3, &m, nullptr, nullptr));
  qelmod::lxscore_matrix_free(&m);
  EXPECT_FALSE(qelmod::lxscore_matrix_alloc(&m, -1, 2, 5));
}

}  // namespace
