// The factorization phase on hand-built collections: the sparse path agrees
// with the dense one, folded-in term factors match the dense term factors,
// and the recommended number of factors follows the resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "lx_collection.h"
#include "lx_fixture.h"
#include "lx_host.h"
#include "lxutil.h"

namespace {

using namespace lxutil;

struct factor : lxtest::lx_session {};

void fill_random(lxtest::collection& c, int terms, int docs, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> count(1, 4);
  std::uniform_real_distribution<double> u(0, 1);
  for (int t = 0; t < terms; ++t)
    for (int d = 0; d < docs; ++d)
      if (u(rng) < 0.25 || d == t % docs) lxutil_add_cell(&c.t, t, d, count(rng));
}

TEST_F(factor, SparseAgreesWithDense) {
  const int terms = 40, docs = 60, k = 6;
  lxtest::collection a(terms, docs, 4000), b(terms, docs, 4000);
  fill_random(a, terms, docs, 5);
  fill_random(b, terms, docs, 5);
  auto ra = std::make_unique<lxutil_run>(), rb = std::make_unique<lxutil_run>();
  for (auto* x : {&a, &b}) {
    auto* r = x == &a ? ra.get() : rb.get();
    ASSERT_EQ(lxutil_update_all(&x->t, r), 0u);
    ASSERT_EQ(lxutil_weight_terms(&x->t, 3, &r->inputs.doc, &r->stack, r), 0u);
    r->factors.k = k;
    r->factors.svd_tol = 1e-10;
    r->factors.resolution = 2;
    r->factors.sample = 1.0;
  }
  ra->factors.method = 3;
  rb->factors.method = 4;
  ASSERT_EQ(lxutil_factorize(&ra->factors, &a.t, 2, ra.get()), 0u);
  ASSERT_EQ(lxutil_factorize(&rb->factors, &b.t, 2, rb.get()), 0u);
  EXPECT_EQ(ra->factors.method, 3);
  EXPECT_EQ(rb->factors.method, 4);
  ASSERT_EQ(rb->factors.k, k);
  ASSERT_EQ(lxutil_fold_in_u(&rb->factors, &b.t), 0u);
  const auto &ua = ra->factors.u, &ub = rb->factors.u, &va = ra->factors.v, &vb = rb->factors.v;
  ASSERT_EQ(ua.rows, ub.rows);
  ASSERT_EQ(va.rows, vb.rows);
  for (int i = 0; i < k; ++i) {
    double sv = ra->factors.s.data[i];
    EXPECT_NEAR(rb->factors.s.data[i], sv, 1e-8 * sv) << i;
    // Singular vectors agree up to sign: compare through the first document's sign rule.
    double dot_v = 0, dot_u = 0;
    for (int r = 0; r < va.rows; ++r) dot_v += va.data[r * k + i] * vb.data[r * k + i];
    for (int r = 0; r < ua.rows; ++r) dot_u += ua.data[r * k + i] * ub.data[r * k + i];
    EXPECT_NEAR(std::fabs(dot_v), 1.0, 1e-6) << i;
    EXPECT_NEAR(dot_u, dot_v, 1e-6) << i;  // U follows V's sign
  }
  for (int r = 0; r < ua.rows; ++r) EXPECT_EQ(ua.index[r], ub.index[r]);
  for (int r = 0; r < va.rows; ++r) EXPECT_EQ(va.index[r], vb.index[r]);
  lxutil_release_factors(&ra->factors);
  lxutil_release_factors(&rb->factors);
}

// The dense path computes few factors by themselves and many through the
// whole thin decomposition: the leading factors agree, values, vectors and
// signs.
TEST_F(factor, DenseFactorsAgreeWhateverTheirNumber) {
  const int terms = 50, docs = 40;
  std::vector<std::unique_ptr<lxtest::collection>> cols;
  std::vector<std::unique_ptr<lxutil_run>> runs;
  for (int k : {3, 30}) {
    cols.push_back(std::make_unique<lxtest::collection>(terms, docs, 4000));
    runs.push_back(std::make_unique<lxutil_run>());
    lxtest::collection& c = *cols.back();
    lxutil_run* r = runs.back().get();
    fill_random(c, terms, docs, 11);
    ASSERT_EQ(lxutil_update_all(&c.t, r), 0u);
    ASSERT_EQ(lxutil_weight_terms(&c.t, 3, &r->inputs.doc, &r->stack, r), 0u);
    r->factors.k = k;
    r->factors.svd_tol = 1e-10;
    r->factors.resolution = 2;
    r->factors.sample = 1.0;
    r->factors.method = 3;
    ASSERT_EQ(lxutil_factorize(&r->factors, &c.t, 2, r), 0u);
    ASSERT_EQ(r->factors.k, k);
  }
  const factor_options &few = runs[0]->factors, &many = runs[1]->factors;
  for (int i = 0; i < few.k; ++i) {
    EXPECT_NEAR(few.s.data[i], many.s.data[i], 1e-12 * many.s.data[0]) << i;
    for (int r = 0; r < few.v.rows; ++r)
      EXPECT_NEAR(few.v.data[r * few.k + i], many.v.data[r * many.k + i], 1e-9) << i;
    for (int r = 0; r < few.u.rows; ++r)
      EXPECT_NEAR(few.u.data[r * few.k + i], many.u.data[r * many.k + i], 1e-9) << i;
  }
  ASSERT_EQ(few.u.rows, many.u.rows);
  for (int r = 0; r < few.u.rows; ++r) EXPECT_EQ(few.u.index[r], many.u.index[r]);
  for (auto& r : runs) lxutil_release_factors(&r->factors);
}

TEST_F(factor, RecommendedFactors) {
  struct row {
    int32_t resolution, want;
  } rows[] = {{0, 2}, {1, 2}, {2, 4}};
  for (const row& r : rows) {
    factor_options fa{};
    ASSERT_TRUE(qelmod::lxscore_matrix_alloc(&fa.s, 1, 4, 0));
    const double values[] = {5, 3, 1, 1};
    for (int i = 0; i < 4; ++i) fa.s.data[i] = values[i];
    fa.resolution = r.resolution;
    fa.svd_tol = 1e-6;
    lxutil_recommend_factors(&fa);
    EXPECT_EQ(fa.recommended_k, r.want) << r.resolution;
    lxutil_release_factors(&fa);
  }
}

TEST_F(factor, SamplingKeepsAFractionAndUndoes) {
  const int terms = 30, docs = 200;
  lxtest::collection c(terms, docs, 10000);
  fill_random(c, terms, docs, 9);
  auto run = std::make_unique<lxutil_run>();
  ASSERT_EQ(lxutil_update_all(&c.t, run.get()), 0u);
  ASSERT_EQ(lxutil_weight_terms(&c.t, 0, &run->inputs.doc, &run->stack, run.get()), 0u);
  run->factors = factor_options{};
  run->factors.method = 4;
  run->factors.k = 3;
  run->factors.svd_tol = 1e-6;
  run->factors.resolution = 2;
  run->factors.sample = 0.3;
  ASSERT_EQ(lxutil_factorize(&run->factors, &c.t, 0, run.get()), 0u);
  EXPECT_EQ(run->factors.sampled, 1);
  EXPECT_EQ(macro("SYSRANDOM"), "1234");
  EXPECT_EQ(run->stack.depth, 1);
  // Documents keep exactly those whose uniform number (seed 1234) is below 0.3.
  random_stream* rs = new_random_stream(1234);
  int kept = 0;
  for (int d = 0; d < docs; ++d) {
    bool in = random_uniform(rs) < 0.3;
    kept += in;
    EXPECT_EQ(c.doc_records[static_cast<size_t>(d)].filter == 0, in) << d;
  }
  free_random_stream(rs);
  EXPECT_EQ(c.t.included_docs, kept);
  EXPECT_EQ(run->factors.v.rows, kept);
  lxutil_release_factors(&run->factors);
}

}  // namespace

namespace {

// The fold-in helpers against sums written out by hand, on a 4 x 3 V with
// its stride wider than k, singular values with a zero, and a threshold
// that clears one small sum.
TEST(fold_in, HelpersMatchDirectSums) {
  double vdata[4 * 3] = {1, 2, 3, -1, 0.5, 4, 2, -2, 1, 0, 1e-20, 7};
  int32_t vindex[4] = {0, 1, 2, 3};
  double sdata[3] = {2, 0, 4};
  qelmod::lxscore_matrix v{4, 3, vdata, vindex, 4, nullptr}, s{1, 3, sdata, nullptr, 0, nullptr};
  const int32_t k = 2;  // fewer factors than V's columns
  auto at = [&](int32_t r, int32_t f) { return vdata[r * 3 + f]; };

  // lxutil_fold_in_term, with and without S and normalization.
  const int32_t rows[3] = {0, 2, 3}, counts[3] = {2, 1, 5};
  struct term_case {
    bool with_s, normalize;
  };
  for (const term_case& c : {term_case{false, false}, term_case{true, false},
                             term_case{false, true}, term_case{true, true}}) {
    double want[2] = {0, 0};
    for (int32_t d = 0; d < 3; ++d)
      for (int32_t f = 0; f < k; ++f) want[f] += counts[d] * at(rows[d], f);
    if (c.with_s) want[0] /= 2;  // s[1] is 0: no division
    if (c.normalize) {
      double n = std::sqrt(want[0] * want[0] + want[1] * want[1]);
      for (double& x : want) x /= n;
    }
    double out[2] = {-9, -9};
    lxutil_fold_in_term(out, k, 3, rows, counts, &v, c.with_s ? &s : nullptr, c.normalize);
    EXPECT_DOUBLE_EQ(out[0], want[0]) << c.with_s << c.normalize;
    EXPECT_DOUBLE_EQ(out[1], want[1]) << c.with_s << c.normalize;
  }
  // A fold-in of nothing normalizes to zeros.
  double none[2] = {-9, -9};
  lxutil_fold_in_term(none, k, 0, rows, counts, &v, &s, true);
  EXPECT_EQ(none[0], 0.0);
  EXPECT_EQ(none[1], 0.0);

  // lxutil_fold_in_cells: two columns of cells read in turn by one cursor;
  // column 1's second sum is tiny.
  const sparse_cell cells[4] = {{0, 1.5}, {2, -1.0}, {3, 2.0}, {1, 0.0}};
  const int32_t cell_counts[2] = {2, 2};
  qelmod::lxscore_matrix s3{1, 3, sdata, nullptr, 0, nullptr};
  int64_t cursor = 0;
  double out[3];
  lxutil_fold_in_cells(out, 3, &v, cell_counts, 0, cells, &s3, 1e-12, &cursor);
  EXPECT_EQ(cursor, 2);
  EXPECT_DOUBLE_EQ(out[0], (1.5 * at(0, 0) - 1.0 * at(2, 0)) / 2);
  EXPECT_EQ(out[1], 0.0);  // s[1] is 0
  EXPECT_DOUBLE_EQ(out[2], (1.5 * at(0, 2) - 1.0 * at(2, 2)) / 4);
  double all[3] = {2, 3, 4};
  qelmod::lxscore_matrix s_all{1, 3, all, nullptr, 0, nullptr};
  lxutil_fold_in_cells(out, 3, &v, cell_counts, 1, cells, &s_all, 1e-12, &cursor);
  EXPECT_EQ(cursor, 4);
  EXPECT_EQ(out[1], 0.0);  // 2 x 1e-20: below the threshold
  EXPECT_DOUBLE_EQ(out[2], 2.0 * 7 / 4);
  cursor = 2;
  lxutil_fold_in_cells(out, 3, &v, cell_counts, 1, cells, &s_all, 0, &cursor);
  EXPECT_EQ(out[1], 2e-20 / 3);

  // lxutil_copy_row copies k values of a row of the wider matrix.
  double row[2] = {0, 0};
  lxutil_copy_row(row, 2, &v, k);
  EXPECT_EQ(row[0], 2.0);
  EXPECT_EQ(row[1], -2.0);
}

}  // namespace
