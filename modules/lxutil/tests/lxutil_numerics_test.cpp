// The numeric kernels against independent references: reconstruction and
// orthonormality of the dense decomposition, Gram-matrix eigenvalues from the
// dense path for the Lanczos one, the published MT19937 outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lx_numerics.h"

namespace {

using namespace lxutil;

struct dense_result {
  std::vector<double> u, v, w;
  int status;
};

dense_result dense_svd(int32_t m, int32_t n, std::vector<double> a) {
  dense_result r;
  r.v.assign(static_cast<size_t>(n) * static_cast<size_t>(n), -7.0);
  r.w.assign(static_cast<size_t>(n), -7.0);
  std::vector<double> rv1(static_cast<size_t>(n));
  r.status = lxutil_svd(m, n, a.data(), r.v.data(), r.w.data(), rv1.data());
  r.u = std::move(a);
  return r;
}

std::vector<double> random_matrix(int32_t m, int32_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(m) * static_cast<size_t>(n));
  for (double& x : a) x = dist(rng);
  return a;
}

TEST(dense_svd_test, DiagonalTwoByTwo) {
  dense_result r = dense_svd(2, 2, {1, 0, 0, 2});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.w, (std::vector<double>{2, 1}));
  std::vector<double> swap{0, 1, 1, 0};
  EXPECT_EQ(r.u, swap);
  EXPECT_EQ(r.v, swap);
}

TEST(dense_svd_test, ZeroMatrix) {
  for (auto [m, n] : {std::pair{4, 3}, std::pair{3, 5}}) {
    dense_result r = dense_svd(m, n, std::vector<double>(static_cast<size_t>(m * n), 0.0));
    ASSERT_EQ(r.status, 0);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(r.w[static_cast<size_t>(i)], 0.0);
      for (int32_t j = 0; j < n; ++j)
        EXPECT_EQ(r.v[static_cast<size_t>(i * n + j)], i == j ? 1.0 : 0.0);
      for (int32_t row = 0; row < m; ++row)
        EXPECT_EQ(r.u[static_cast<size_t>(row * n + i)], row == i && i < std::min(m, n) ? 1.0 : 0.0)
            << m << "x" << n << " U(" << row << "," << i << ")";
    }
  }
}

TEST(dense_svd_test, SingleColumnIsItsNorm) {
  dense_result r = dense_svd(3, 1, {3, 0, 4});
  ASSERT_EQ(r.status, 0);
  EXPECT_DOUBLE_EQ(r.w[0], 5.0);
  EXPECT_DOUBLE_EQ(r.u[0], 0.6);
  EXPECT_DOUBLE_EQ(r.u[2], 0.8);
}

// A = U diag(w) V^T, orthonormal columns, decreasing values, and each pair's
// entries summing to a non-negative value (or led by a positive entry).
void check_decomposition(int32_t m, int32_t n, unsigned seed) {
  std::vector<double> a = random_matrix(m, n, seed);
  dense_result r = dense_svd(m, n, a);
  ASSERT_EQ(r.status, 0);
  int32_t rank = std::min(m, n);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      double s = 0;
      for (int32_t l = 0; l < n; ++l)
        s += r.u[static_cast<size_t>(i * n + l)] * r.w[static_cast<size_t>(l)] *
             r.v[static_cast<size_t>(j * n + l)];
      EXPECT_NEAR(s, a[static_cast<size_t>(i * n + j)], 1e-10);
    }
  for (int32_t c1 = 0; c1 < n; ++c1)
    for (int32_t c2 = 0; c2 < n; ++c2) {
      double uu = 0, vv = 0;
      for (int32_t i = 0; i < m; ++i)
        uu += r.u[static_cast<size_t>(i * n + c1)] * r.u[static_cast<size_t>(i * n + c2)];
      for (int32_t i = 0; i < n; ++i)
        vv += r.v[static_cast<size_t>(i * n + c1)] * r.v[static_cast<size_t>(i * n + c2)];
      EXPECT_NEAR(vv, c1 == c2 ? 1.0 : 0.0, 1e-10);
      if (c1 < rank && c2 < rank) {
        EXPECT_NEAR(uu, c1 == c2 ? 1.0 : 0.0, 1e-10);
      }
    }
  for (int32_t i = 0; i + 1 < n; ++i)
    EXPECT_GE(r.w[static_cast<size_t>(i)], r.w[static_cast<size_t>(i + 1)]);
  for (int32_t c = 0; c < rank; ++c) {
    double sum = 0;
    for (int32_t i = 0; i < m; ++i) sum += r.u[static_cast<size_t>(i * n + c)];
    for (int32_t i = 0; i < n; ++i) sum += r.v[static_cast<size_t>(i * n + c)];
    EXPECT_GE(sum, -1.053671212772351e-8) << "column " << c;
  }
}

TEST(dense_svd_test, RandomMatricesReconstruct) {
  check_decomposition(30, 12, 1);
  check_decomposition(12, 30, 2);
  check_decomposition(20, 20, 3);
}

// Singular values from the dense path, as a reference for the sparse one.
std::vector<double> dense_values(int32_t m, int32_t n, const std::vector<double>& a) {
  return dense_svd(m, n, a).w;
}

struct sparse_matrix {
  int32_t m, n;
  std::vector<sparse_cell> cells;
  std::vector<int32_t> counts;
  std::vector<double> dense;
};

sparse_matrix random_sparse(int32_t m, int32_t n, double density, unsigned seed) {
  sparse_matrix s{m,
                  n,
                  {},
                  std::vector<int32_t>(static_cast<size_t>(m), 0),
                  std::vector<double>(static_cast<size_t>(m) * static_cast<size_t>(n), 0.0)};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int32_t r = 0; r < m; ++r)
    for (int32_t c = 0; c < n; ++c)
      if (u(rng) < density) {
        double v = 1.0 + std::floor(u(rng) * 5.0);
        s.cells.push_back({c, v});
        ++s.counts[static_cast<size_t>(r)];
        s.dense[static_cast<size_t>(r * n + c)] = v;
      }
  return s;
}

struct recorded {
  std::vector<std::pair<int32_t, int64_t>> messages;
  lanczos_sink sink() {
    lanczos_sink s;
    s.context = this;
    s.message = [](void* c, int32_t number, int64_t a1, int64_t) {
      static_cast<recorded*>(c)->messages.push_back({number, a1});
    };
    return s;
  }
  bool has(int32_t number) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](auto& m) { return m.first == number; });
  }
};

struct lanczos_run {
  int rc;
  int32_t k, p;
  std::vector<double> v, s;
};

lanczos_run run_lanczos(const sparse_matrix& a, int32_t k, int32_t p, recorded& rec) {
  lanczos_run r{
      0, k, p,
      std::vector<double>(static_cast<size_t>(a.n) * static_cast<size_t>(std::max(k, 2)), 0.0),
      std::vector<double>(static_cast<size_t>(std::max(k, 2)), 0.0)};
  r.rc = lanczos_svd(a.cells.data(), static_cast<int64_t>(a.cells.size()), a.counts.data(), a.m,
                     a.n, r.v.data(), r.s.data(), &r.k, &r.p, 1e-6, 0, rec.sink());
  return r;
}

TEST(lanczos_test, AgreesWithDensePath) {
  sparse_matrix a = random_sparse(400, 300, 0.05, 7);
  recorded rec;
  lanczos_run r = run_lanczos(a, 10, 0, rec);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.k, 10);
  EXPECT_TRUE(rec.has(lanczos_msg_converged));
  std::vector<double> w = dense_values(a.m, a.n, a.dense);
  for (int32_t i = 0; i < 10; ++i)
    EXPECT_NEAR(r.s[static_cast<size_t>(i)], w[static_cast<size_t>(i)],
                1e-6 * w[static_cast<size_t>(i)])
        << i;
  // Each column of V is a unit right singular vector: |A v| = s.
  for (int32_t i = 0; i < 10; ++i) {
    double norm2 = 0, av2 = 0;
    for (int32_t d = 0; d < a.n; ++d)
      norm2 += r.v[static_cast<size_t>(d * 10 + i)] * r.v[static_cast<size_t>(d * 10 + i)];
    for (int32_t row = 0; row < a.m; ++row) {
      double t = 0;
      for (int32_t d = 0; d < a.n; ++d)
        t += a.dense[static_cast<size_t>(row * a.n + d)] * r.v[static_cast<size_t>(d * 10 + i)];
      av2 += t * t;
    }
    EXPECT_NEAR(norm2, 1.0, 1e-6);
    EXPECT_NEAR(std::sqrt(av2), r.s[static_cast<size_t>(i)], 1e-6 * r.s[static_cast<size_t>(i)]);
  }
  // Sign rule: factor 0 non-negative, factor 1 starts negative, factor 2 positive.
  for (int32_t d = 0; d < a.n; ++d) EXPECT_GE(r.v[static_cast<size_t>(d * 10)], 0.0);
  auto first = [&](int32_t i) {
    for (int32_t d = 0; d < a.n; ++d)
      if (r.v[static_cast<size_t>(d * 10 + i)] != 0) return r.v[static_cast<size_t>(d * 10 + i)];
    return 0.0;
  };
  EXPECT_LT(first(1), 0.0);
  EXPECT_GT(first(2), 0.0);
}

// Over sizes whose bases end inside a block of the reorthogonalization
// and with restarts: the values equal the dense path's to 1e-10 and the
// columns of V are orthonormal to 1e-12, which a basis that kept
// rounding-level components of its earlier vectors would not give.
TEST(lanczos_test, FactorsOrthonormalAndValuesOfDensePath) {
  struct factor_case {
    int32_t m, n;
    double density;
    int32_t k, p;
    unsigned seed;
  };
  for (const factor_case& c : {factor_case{400, 300, 0.05, 10, 0, 7},
                               {300, 250, 0.04, 20, 13, 17},
                               {220, 200, 0.1, 30, 7, 19},
                               {150, 260, 0.06, 3, 6, 23}}) {
    sparse_matrix a = random_sparse(c.m, c.n, c.density, c.seed);
    recorded rec;
    lanczos_run r = run_lanczos(a, c.k, c.p, rec);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.k, c.k);
    EXPECT_TRUE(rec.has(lanczos_msg_restart)) << c.seed << " made no thick restart";
    std::vector<double> w = dense_values(a.m, a.n, a.dense);
    for (int32_t i = 0; i < r.k; ++i)
      EXPECT_NEAR(r.s[static_cast<size_t>(i)], w[static_cast<size_t>(i)],
                  1e-10 * w[static_cast<size_t>(i)])
          << c.seed << " value " << i;
    for (int32_t i = 0; i < r.k; ++i)
      for (int32_t j = 0; j <= i; ++j) {
        double dot = 0;
        for (int32_t d = 0; d < a.n; ++d)
          dot += r.v[static_cast<size_t>(d * r.k + i)] * r.v[static_cast<size_t>(d * r.k + j)];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << c.seed << " columns " << i << ", " << j;
      }
  }
}

// The blocked projection against the loop it replaces, one basis vector
// after the other, written out here: counts below, at and across the block
// size, an orthonormal basis (by Gram-Schmidt) and a vector with parts
// along it and off it. What is left is orthogonal to every row used and
// leaves the rows past `count` alone.
TEST(lanczos_test, ProjectOutIsGramSchmidtVectorByVector) {
  const int32_t n = 50, rows = 11;
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> q(static_cast<size_t>(n * rows));
  for (double& x : q) x = u(rng);
  auto row = [&](int32_t i) { return q.data() + i * n; };
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t l = 0; l < i; ++l) {
      double t = 0;
      for (int32_t a = 0; a < n; ++a) t += row(i)[a] * row(l)[a];
      for (int32_t a = 0; a < n; ++a) row(i)[a] -= t * row(l)[a];
    }
    double s = 0;
    for (int32_t a = 0; a < n; ++a) s += row(i)[a] * row(i)[a];
    for (int32_t a = 0; a < n; ++a) row(i)[a] /= std::sqrt(s);
  }
  std::vector<double> y0(static_cast<size_t>(n));
  for (double& x : y0) x = u(rng);
  for (int32_t count : {0, 1, 3, 4, 5, 8, 9, 11}) {
    std::vector<double> want = y0, got = y0;
    for (int32_t l = 0; l < count; ++l) {
      double t = 0;
      for (int32_t a = 0; a < n; ++a) t += want[static_cast<size_t>(a)] * row(l)[a];
      for (int32_t a = 0; a < n; ++a) want[static_cast<size_t>(a)] -= t * row(l)[a];
    }
    guarded_project_out(got.data(), q.data(), n, count);
    for (int32_t a = 0; a < n; ++a)
      EXPECT_NEAR(got[static_cast<size_t>(a)], want[static_cast<size_t>(a)], 1e-14)
          << count << " entry " << a;
    for (int32_t l = 0; l < rows; ++l) {
      double t = 0, t0 = 0;
      for (int32_t a = 0; a < n; ++a) {
        t += got[static_cast<size_t>(a)] * row(l)[a];
        t0 += y0[static_cast<size_t>(a)] * row(l)[a];
      }
      if (l < count) {
        EXPECT_NEAR(t, 0.0, 1e-14) << count << " row " << l;
      } else {
        EXPECT_NEAR(t, t0, 1e-14) << count << " row " << l;
      }
    }
  }
}

TEST(lanczos_test, RunsAreBitwiseEqual) {
  sparse_matrix a = random_sparse(120, 90, 0.08, 11);
  recorded r1, r2;
  lanczos_run x = run_lanczos(a, 5, 0, r1), y = run_lanczos(a, 5, 0, r2);
  ASSERT_EQ(x.rc, 0);
  EXPECT_EQ(x.s, y.s);
  EXPECT_EQ(x.v, y.v);
}

TEST(lanczos_test, SizeRules) {
  recorded rec;
  sparse_matrix small = random_sparse(7, 40, 0.3, 3);
  EXPECT_EQ(run_lanczos(small, 2, 0, rec).rc, 869);
  EXPECT_TRUE(rec.has(lanczos_msg_refused));
  sparse_matrix a = random_sparse(60, 50, 0.2, 5);
  recorded one;
  lanczos_run r = run_lanczos(a, 1, 0, one);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.k, 2);
  EXPECT_TRUE(one.has(lanczos_msg_k_changed));
  EXPECT_TRUE(one.has(lanczos_msg_p_changed));
  recorded neg;
  EXPECT_EQ(run_lanczos(a, -3, 0, neg).rc, 869);
  // Size check table: (m, n, k, p) -> (k, p) or refusal (53). Below 24
  // rows or columns (d) p cannot stay at 6 or more once k + p > d - 10; with
  // the default p, d < 500 and k < 6, p is recomputed to at most k, unless
  // it fits as 25 (d >= k + 25).
  struct row {
    int32_t m, n, k, p, rc, k_out, p_out;
  } rows[] = {{100, 100, 10, 0, 0, 10, 25},
              {2000, 3000, 100, 0, 0, 100, 75},
              {600, 800, 20, 0, 0, 20, 50},
              {100, 100, 97, 0, 0, 50, 6},
              {300, 300, 10, 3, 0, 10, 10},
              // p = min(20 - 10 - 2, 25, 10) = 8, then 8 > 20/4 and 18 > 10 -> 5 < 6
              {20, 20, 10, 0, 53, 0, 0},
              // 23 terms x 30 documents
              {23, 30, 10, 0, 53, 0, 0},
              {23, 30, 2, 0, 53, 0, 0},
              {23, 30, 2, 6, 0, 2, 6},
              {23, 30, 6, 0, 0, 6, 6},
              {23, 30, 8, 6, 53, 0, 0},
              {26, 30, 2, 0, 53, 0, 0},
              {27, 30, 2, 0, 0, 2, 6},
              {30, 24, 10, 0, 0, 10, 6}};
  for (const row& c : rows) {
    int32_t k = c.k, p = c.p;
    recorded rr;
    int rc = lanczos_check_sizes(&p, &k, c.m, c.n, rr.sink());
    if (c.rc != 0) {
      EXPECT_EQ(rc, c.rc) << c.m << "x" << c.n << " k=" << c.k << " p=" << c.p;
      continue;
    }
    EXPECT_EQ(rc, c.rc) << c.m << " " << c.k;
    EXPECT_EQ(k, c.k_out) << c.m << " " << c.k;
    EXPECT_EQ(p, c.p_out) << c.m << " " << c.k;
    EXPECT_EQ(rr.has(lanczos_msg_p_forced), c.k == 97);
  }
}

// A matrix whose Gram matrix has the all-ones vector as an eigenvector: the
// first step breaks down and a random vector orthogonal to it takes over.
TEST(lanczos_test, BreakdownGoesOnFromARandomVector) {
  const int32_t n = 40;
  sparse_matrix a{n, n, {}, std::vector<int32_t>(n, 0), std::vector<double>(n * n, 0.0)};
  // A symmetric circulant matrix: every row and column sums to the same value.
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      int32_t d = (c - r + n) % n;
      double v = d == 0 ? 4.0 : d == 1 || d == n - 1 ? 1.0 : d == 3 || d == n - 3 ? 0.5 : 0.0;
      if (v == 0) continue;
      a.cells.push_back({c, v});
      ++a.counts[static_cast<size_t>(r)];
      a.dense[static_cast<size_t>(r * n + c)] = v;
    }
  recorded rec;
  lanczos_run r = run_lanczos(a, 2, 6, rec);
  ASSERT_EQ(r.rc, 0);
  std::vector<double> w = dense_values(n, n, a.dense);
  for (int32_t i = 0; i < r.k; ++i)
    EXPECT_NEAR(r.s[static_cast<size_t>(i)], w[static_cast<size_t>(i)], 1e-6 * w[0]);
}

// Matrices of rank 3 (a few count patterns repeated): the basis spans an
// invariant subspace after a few steps, far fewer than k + p, and the
// iteration goes on from directions orthogonal to it. K= beyond the rank
// gives zeros. Singular values from numpy's svd of the same matrices; the
// document factors are checked as orthonormal eigenvectors of A^T A.
TEST(lanczos_test, LowRankMatricesConverge) {
  struct low_rank {
    int32_t m, n, k, p;
    double (*count)(int32_t t, int32_t d);
    std::vector<double> want;
  } cases[] = {
      // 250 terms x 40 documents, count 2 + (t + d) % 3.
      {250,
       40,
       2,
       0,
       [](int32_t t, int32_t d) { return 2.0 + (t + d) % 3; },
       {299.99702428541946, 58.48134752996387}},
      {250,
       40,
       5,
       0,
       [](int32_t t, int32_t d) { return 2.0 + (t + d) % 3; },
       {299.99702428541946, 58.48134752996387, 56.944862902397773, 0, 0}},
      // 23 terms x 30 documents, ten copies of three sparse texts.
      {23,
       30,
       2,
       6,
       [](int32_t t, int32_t d) { return 1.0 * ((t * (d % 3 + 2) + d % 3) % 4); },
       {41.361561503466532, 19.326150063533348}},
  };
  for (const low_rank& c : cases) {
    sparse_matrix a{c.m, c.n, {}, std::vector<int32_t>(static_cast<size_t>(c.m), 0), {}};
    for (int32_t t = 0; t < c.m; ++t)
      for (int32_t d = 0; d < c.n; ++d)
        if (double v = c.count(t, d); v != 0) {
          a.cells.push_back({d, v});
          ++a.counts[static_cast<size_t>(t)];
        }
    recorded rec;
    lanczos_run r = run_lanczos(a, c.k, c.p, rec);
    const std::string name =
        std::to_string(c.m) + "x" + std::to_string(c.n) + " k=" + std::to_string(c.k);
    ASSERT_EQ(r.rc, 0) << name;
    ASSERT_EQ(r.k, c.k) << name;
    EXPECT_FALSE(rec.has(lanczos_msg_k_lowered)) << name;
    const double top = c.want[0];
    for (int32_t i = 0; i < r.k; ++i) {
      const double w = c.want[static_cast<size_t>(i)];
      EXPECT_NEAR(r.s[static_cast<size_t>(i)], w, w > 0 ? 1e-10 * w : 1e-7 * top)
          << name << " value " << i;
    }
    // A^T A v_i = s_i^2 v_i and V^T V = I.
    for (int32_t i = 0; i < r.k; ++i) {
      std::vector<double> av(static_cast<size_t>(c.m), 0.0), g(static_cast<size_t>(c.n), 0.0);
      for (int32_t t = 0; t < c.m; ++t)
        for (int32_t d = 0; d < c.n; ++d)
          av[static_cast<size_t>(t)] += c.count(t, d) * r.v[static_cast<size_t>(d * r.k + i)];
      for (int32_t t = 0; t < c.m; ++t)
        for (int32_t d = 0; d < c.n; ++d)
          g[static_cast<size_t>(d)] += c.count(t, d) * av[static_cast<size_t>(t)];
      const double s2 = r.s[static_cast<size_t>(i)] * r.s[static_cast<size_t>(i)];
      for (int32_t d = 0; d < c.n; ++d)
        EXPECT_NEAR(g[static_cast<size_t>(d)], s2 * r.v[static_cast<size_t>(d * r.k + i)],
                    1e-10 * top * top)
            << name << " vector " << i << " entry " << d;
      for (int32_t j = 0; j <= i; ++j) {
        double dot = 0;
        for (int32_t d = 0; d < c.n; ++d)
          dot += r.v[static_cast<size_t>(d * r.k + i)] * r.v[static_cast<size_t>(d * r.k + j)];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-10) << name << " columns " << i << ", " << j;
      }
    }
  }
}

// With a tolerance no residual meets, the restart limit ends the loop and k
// falls to the number of converged pairs (none) with a message.
TEST(lanczos_test, RestartLimitLowersK) {
  sparse_matrix a = random_sparse(20, 20, 0.4, 13);
  recorded rec;
  lanczos_run r{0, 2, 6, std::vector<double>(40, 0.0), std::vector<double>(2, -1.0)};
  r.rc = lanczos_svd(a.cells.data(), static_cast<int64_t>(a.cells.size()), a.counts.data(), a.m,
                     a.n, r.v.data(), r.s.data(), &r.k, &r.p, 0.0, 0, rec.sink());
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(rec.has(lanczos_msg_restart_limit));
  EXPECT_TRUE(rec.has(lanczos_msg_k_lowered));
  EXPECT_EQ(r.k, 0);
}

TEST(lanczos_test, LehmerAndTridiagonalReduction) {
  int32_t state = 100;
  EXPECT_DOUBLE_EQ(lxutil_random(&state), 1065703754 / 2147483647.0);
  EXPECT_EQ(state, 1065703754);
  // Reduce a packed symmetric matrix; the rotated basis spans the same
  // problem: Q^T S Q is the tridiagonal (d, e).
  const int32_t order = 5;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> full(order * order), packed(order * (order + 1) / 2);
  for (int32_t r = 0; r < order; ++r)
    for (int32_t c = 0; c <= r; ++c)
      full[static_cast<size_t>(r * order + c)] = full[static_cast<size_t>(c * order + r)] =
          packed[static_cast<size_t>(r * (r + 1) / 2 + c)] = u(rng);
  std::vector<double> d(order), e(order);
  packed_tridiagonalize(order, packed.data(), d.data(), e.data());
  std::vector<double> q(order * order, 0.0);
  for (int32_t i = 0; i < order; ++i)
    q[static_cast<size_t>(i * order + i)] = 1.0;  // basis vector i = row i
  rotate_basis_by_reflectors(order, order, packed.data(), q.data());
  for (int32_t i = 0; i < order; ++i)
    for (int32_t j = 0; j < order; ++j) {
      double t = 0;
      for (int32_t a = 0; a < order; ++a)
        for (int32_t b = 0; b < order; ++b)
          t += q[static_cast<size_t>(i * order + a)] * full[static_cast<size_t>(a * order + b)] *
               q[static_cast<size_t>(j * order + b)];
      double want = i == j       ? d[static_cast<size_t>(i)]
                    : j == i + 1 ? e[static_cast<size_t>(j)]
                    : i == j + 1 ? e[static_cast<size_t>(i)]
                                 : 0.0;
      EXPECT_NEAR(t, want, 1e-12) << i << "," << j;
    }
  EXPECT_EQ(e[0], 0.0);
}

// The restart's orthonormalization against Gram-Schmidt with the
// normalization floor, written out here: random vectors, and vectors of
// which one repeats an earlier one (Gram-Schmidt leaves nothing of it, so
// it becomes zero), nearly repeats it (what is left is amplified a
// millionfold: the rounding of the two loops with it) or is zero.
TEST(lanczos_test, OrthonormalizeBasisIsGramSchmidt) {
  struct basis_case {
    const char* name;
    int32_t repeat;  // the vector that copies vector 1, or -1
    double apart;    // how far the copy moves off it, in each entry
    int32_t zero;    // the vector that is zero, or -1
    double tolerance;
  };
  const basis_case cases[] = {{"random", -1, 0, -1, 1e-13},
                              {"repeated", 4, 0, -1, 1e-13},
                              {"nearly repeated", 4, 1e-6, -1, 1e-8},
                              {"all but repeated", 4, 1e-8, -1, 1e-6},
                              {"zero", -1, 0, 2, 1e-13}};
  const int32_t n = 40, count = 6;
  for (const basis_case& c : cases) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> q(static_cast<size_t>(n * count));
    for (double& x : q) x = u(rng);
    auto row = [&](std::vector<double>& v, int32_t i) { return v.data() + i * n; };
    if (c.repeat >= 0)
      for (int32_t a = 0; a < n; ++a) row(q, c.repeat)[a] = row(q, 1)[a] + c.apart * u(rng);
    if (c.zero >= 0) std::fill(row(q, c.zero), row(q, c.zero) + n, 0.0);
    std::vector<double> want = q, gram(static_cast<size_t>(count * (count + 1)));
    for (int32_t i = 0; i < count; ++i) {
      double* y = row(want, i);
      for (int32_t l = 0; l < i; ++l) {
        double t = 0;
        for (int32_t a = 0; a < n; ++a) t += y[a] * row(want, l)[a];
        for (int32_t a = 0; a < n; ++a) y[a] -= t * row(want, l)[a];
      }
      double s = 0;
      for (int32_t a = 0; a < n; ++a) s += y[a] * y[a];
      const double f = std::sqrt(s) > 1e-8 ? 1 / std::sqrt(s) : 0.0;
      for (int32_t a = 0; a < n; ++a) y[a] *= f;
    }
    orthonormalize_basis(q.data(), n, count, gram.data());
    for (size_t e = 0; e < q.size(); ++e)
      EXPECT_NEAR(q[e], want[e], c.tolerance) << c.name << " " << e;
  }
}

// The tridiagonal eigensolver on matrices with two unreduced blocks (one
// split by a zero, one by a negligible coupling): every pair satisfies
// T z = theta z, the vectors are orthonormal and zero outside their block,
// and the eigenvalues decrease and add up to the trace.
TEST(lanczos_test, TridiagonalEigenpairs) {
  struct split_case {
    int32_t order, split;
    double coupling;  // the element that splits the blocks
  };
  for (const split_case& c : {split_case{1, -1, 0}, split_case{6, -1, 0}, split_case{7, 3, 0.0},
                              split_case{9, 5, 1e-170}, split_case{8, 1, 1e-20}}) {
    const int32_t n = c.order;
    std::mt19937 rng(static_cast<unsigned>(n * 31 + c.split));
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<double> d(static_cast<size_t>(n)), e(static_cast<size_t>(n), 0.0);
    for (double& x : d) x = u(rng);
    for (int32_t i = 1; i < n; ++i) e[static_cast<size_t>(i)] = i == c.split ? c.coupling : u(rng);
    const std::vector<double> e0 = e;
    std::vector<double> theta(static_cast<size_t>(n)), work(5 * static_cast<size_t>(n));
    std::vector<double> z(static_cast<size_t>(n) * static_cast<size_t>(n), -9.0);
    std::vector<int16_t> tags(static_cast<size_t>(n), -1);
    ASSERT_EQ(tridiag_eigenvalues(n, d.data(), e.data(), theta.data(), tags.data(), work.data()),
              0);
    EXPECT_EQ(e[0], 2.0);
    if (c.split > 0) {
      EXPECT_EQ(e[static_cast<size_t>(c.split)], 0.0);
    }
    ASSERT_EQ(tridiag_eigenvectors(n, n, d.data(), e.data(), theta.data(), tags.data(), z.data(),
                                   work.data()),
              0);
    double trace = 0, sum = 0;
    for (int32_t i = 0; i < n; ++i) {
      trace += d[static_cast<size_t>(i)];
      sum += theta[static_cast<size_t>(i)];
      if (i > 0) {
        EXPECT_GE(theta[static_cast<size_t>(i - 1)], theta[static_cast<size_t>(i)]);
      }
      const double* zi = z.data() + static_cast<size_t>(i) * static_cast<size_t>(n);
      for (int32_t r = 0; r < n; ++r) {
        // (T z)[r] with the original couplings.
        double t = d[static_cast<size_t>(r)] * zi[r];
        if (r > 0) t += e0[static_cast<size_t>(r)] * zi[r - 1];
        if (r + 1 < n) t += e0[static_cast<size_t>(r + 1)] * zi[r + 1];
        EXPECT_NEAR(t, theta[static_cast<size_t>(i)] * zi[r], 1e-12) << n << " " << i << " " << r;
        // Zero outside the block the tag names.
        int16_t row_block = c.split > 0 && r >= c.split ? 1 : 0;
        if (row_block != tags[static_cast<size_t>(i)]) {
          EXPECT_EQ(zi[r], 0.0);
        }
      }
      for (int32_t j = 0; j <= i; ++j) {
        const double* zj = z.data() + static_cast<size_t>(j) * static_cast<size_t>(n);
        double dot = 0;
        for (int32_t r = 0; r < n; ++r) dot += zi[r] * zj[r];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
      }
    }
    EXPECT_NEAR(sum, trace, 1e-12);
    // Each block has as many eigenvalues as rows.
    int32_t in_second = static_cast<int32_t>(std::count(tags.begin(), tags.end(), 1));
    EXPECT_EQ(in_second, c.split > 0 ? n - c.split : 0);
  }
}

TEST(lanczos_test, IntegerMinAndMax) {
  struct mm_case {
    int32_t a, b, lo, hi;
  };
  for (const mm_case& c :
       {mm_case{1, 2, 1, 2}, mm_case{2, 1, 1, 2}, mm_case{-5, -5, -5, -5},
        mm_case{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}, mm_case{0, -1, -1, 0}}) {
    EXPECT_EQ(int_min(c.a, c.b), c.lo);
    EXPECT_EQ(int_min_b(c.a, c.b), c.lo);
    EXPECT_EQ(int_max(c.a, c.b), c.hi);
  }
}

TEST(random_stream_test, ReferenceOutputsOfSeed1234) {
  uint32_t published = 0;
  random_stream* s = new_random_stream(
      1234, [](void* c, uint32_t seed) { *static_cast<uint32_t*>(c) = seed; }, &published);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(published, 1234u);
  EXPECT_EQ(s->state->mt[1], 1234u * 69069u);
  random_stream* t = new_random_stream(1234);
  EXPECT_EQ(random_next_word(t), 3249620827u);
  EXPECT_EQ(random_next_word(t), 3181015026u);
  EXPECT_EQ(random_next_word(t), 1277950083u);
  EXPECT_EQ(random_uniform(s), 3249620827u * 2.328306436538696e-10);
  // Bulk draws continue the same sequence; a count other than 1 without an
  // output array draws nothing.
  std::vector<double> out(1000);
  s->count = 1000;
  s->output = out.data();
  EXPECT_EQ(random_uniform(s), 0.0);
  EXPECT_EQ(out[0], 3181015026u * 2.328306436538696e-10);
  for (double x : out) {
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  s->output = nullptr;
  EXPECT_EQ(random_uniform(s), 1.0);
  free_random_stream(s);
  free_random_stream(t);
  free_random_stream(nullptr);
}

}  // namespace
