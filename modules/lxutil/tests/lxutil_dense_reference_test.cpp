// The dense decomposition (LAPACK) against the Golub-Reinsch routine that
// served before it, kept here as an independent reference: the singular
// values, and U and V column by column with the same signs, for the whole
// decomposition and for the leading factors of both of its methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lx_numerics.h"

namespace golub_reinsch_reference {

using namespace lxutil;

constexpr double tiny = 2.225073858507202e-308;
constexpr double epsilon = 1.110223024625157e-16;
constexpr double sign_threshold = 1.053671212772351e-8;
constexpr int max_sweeps = 50;

// |p| sqrt(1 + (q/p)^2) without overflow; 0 when both are at most tiny.
double hyp(double p, double q) {
  double ap = std::fabs(p), aq = std::fabs(q);
  if (ap > aq) return ap * std::sqrt(1.0 + (aq / ap) * (aq / ap));
  if (aq <= tiny) return 0.0;
  return aq * std::sqrt(1.0 + (ap / aq) * (ap / aq));
}

// The rotation that zeroes h against f: its length, and c, s (1, 0 when the
// length is at most tiny).
double rotation(double f, double h, double* c, double* s) {
  double z = hyp(f, h);
  if (std::fabs(z) <= tiny) {
    *c = 1;
    *s = 0;
  } else {
    *c = f / z;
    *s = h / z;
  }
  return z;
}

// Divides the count entries of x (stride apart) by scale and turns them into
// the Householder vector of their first entry: returns h = f g - s (s the sum
// of squares, f the first entry) and sets *g to -sign(f) sqrt(s).
double householder(double* x, int64_t stride, int32_t count, double scale, double* g) {
  double s = 0;
  for (int64_t k = 0; k < count; ++k) {
    x[k * stride] /= scale;
    s += x[k * stride] * x[k * stride];
  }
  double f = x[0];
  *g = f >= 0 ? -std::sqrt(s) : std::sqrt(s);
  x[0] = f - *g;
  return f * *g - s;
}

// Householder reduction to bidiagonal form; returns anorm and leaves in
// *g_out the g of the last row reflection (the start of the accumulation).
double bidiagonalize(int32_t m, int32_t n, double* a, double* w, double* rv1, double* g_out) {
  const int64_t ld = n;
  auto A = [&](int32_t r, int32_t c) -> double& { return a[r * ld + c]; };
  double g = 0, scale = 0, anorm = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t l = i + 1;
    rv1[i] = scale * g;
    // Column reflection.
    scale = i < m ? guarded_dasum(&A(i, i), n, m - i) : 0.0;
    if (std::fabs(scale) > tiny) {
      double h = householder(&A(i, i), n, m - i, scale, &g);
      if (std::fabs(h) > tiny)
        for (int32_t j = l; j < n; ++j) {
          double t = guarded_ddot_strided(&A(i, i), n, &A(i, j), n, m - i);
          guarded_daxpy_strided(&A(i, j), n, &A(i, i), n, m - i, t / h);
        }
    } else {
      scale = g = 0;
    }
    for (int32_t k = i; k < m; ++k) A(k, i) *= scale;
    w[i] = scale * g;
    // Row reflection.
    scale = i < m ? guarded_dasum(l < n ? &A(i, l) : nullptr, 1, n - l) : 0.0;
    if (scale > tiny) {
      double h = householder(&A(i, l), 1, n - l, scale, &g);
      if (std::fabs(h) > tiny) {
        for (int32_t k = l; k < n; ++k) rv1[k] = A(i, k) / h;
        for (int32_t j = l; j < m; ++j) {
          double t = guarded_ddot(&A(j, l), &A(i, l), n - l);
          guarded_daxpy(&A(j, l), &rv1[l], n - l, t);
        }
      }
      for (int32_t k = l; k < n; ++k) A(i, k) *= scale;
    } else {
      g = scale = 0;
    }
    anorm = std::fmax(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
  }
  *g_out = g;
  return anorm;
}

// Right-hand transformations into v.
void svd_accumulate_right(int32_t m, int32_t n, double* a, double* v, const double* rv1, double g) {
  const int64_t ld = n;
  auto A = [&](int32_t r, int32_t c) -> double& { return a[r * ld + c]; };
  auto V = [&](int32_t r, int32_t c) -> double& { return v[r * ld + c]; };
  int32_t mn = m < n ? m : n;
  for (int32_t i = n - 1; i >= 0; --i) {
    int32_t l = i + 1;
    if (i < mn && std::fabs(g) > tiny && l < n) {
      double ail = A(i, l);
      for (int32_t j = l; j < n; ++j) {
        if (std::fabs(ail) > tiny) {
          V(j, i) = (A(i, j) / ail) / g;
        } else {
          double t = std::fabs(ail) >= 1 ? 0.0 : ail * g;
          V(j, i) = std::fabs(t) > tiny ? A(i, j) / t : 0.0;
        }
      }
      for (int32_t j = l; j < n; ++j) {
        double t = guarded_ddot_xstride(&V(l, j), n, &A(i, l), n - l);
        guarded_daxpy_strided(&V(l, j), n, &V(l, i), n, n - l, t);
      }
    }
    for (int32_t j = l; j < n; ++j) V(i, j) = V(j, i) = 0;
    V(i, i) = 1;
    g = rv1[i];
  }
}

// Left-hand transformations into a, forming U.
void svd_accumulate_left(int32_t m, int32_t n, double* a, const double* w) {
  const int64_t ld = n;
  auto A = [&](int32_t r, int32_t c) -> double& { return a[r * ld + c]; };
  int32_t mn = m < n ? m : n;
  for (int32_t i = mn - 1; i >= 0; --i) {
    int32_t l = i + 1;
    double g = w[i];
    for (int32_t j = l; j < n; ++j) A(i, j) = 0;
    if (std::fabs(g) > tiny) {
      if (l < m)
        for (int32_t j = l; j < mn; ++j) {
          double t = guarded_ddot_strided(&A(l, i), n, &A(l, j), n, m - l);
          double aii = A(i, i), f;
          if (std::fabs(aii) > tiny) {
            f = (t / aii) / g;
          } else {
            double u = std::fabs(aii) >= 1 ? 0.0 : aii * g;
            f = std::fabs(u) > tiny ? t / u : 0.0;
          }
          guarded_daxpy_strided(&A(i, j), n, &A(i, i), n, m - i, f);
        }
      for (int32_t j = i; j < m; ++j) A(j, i) /= g;
    } else {
      for (int32_t j = i; j < m; ++j) A(j, i) = 0;
    }
    A(i, i) += 1;
  }
}

// Implicitly shifted QR sweeps on the bidiagonal (w, rv1).
int diagonalize(int32_t m, int32_t n, double* a, double* v, double* w, double* rv1, double anorm) {
  int32_t mn = m < n ? m : n;
  const double tol = mn * epsilon * anorm;
  for (int32_t k = n - 1; k >= 0; --k) {
    int sweeps = 0;
    for (;;) {
      int32_t l = k;
      bool cancel = false;
      for (; l >= 0; --l) {
        if (std::fabs(rv1[l]) <= tol) break;
        if (std::fabs(w[l - 1]) <= tol) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        double c = 0, s = 1;
        for (int32_t i = l; i <= k; ++i) {
          double f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (std::fabs(f) <= tol) break;
          double g = w[i];
          if (std::fabs(f) <= std::fabs(g) && std::fabs(g) <= tiny) return -(k + 1);
          double h = hyp(f, g);
          if (h == 0) return -(k + 1);
          w[i] = h;
          c = g / h;
          s = -f / h;
          plane_rotation(a + (l - 1), n, a + i, n, m, c, s);
        }
      }
      double z = w[k];
      if (l == k) {
        if (z < 0) {
          w[k] = -z;
          for (int32_t j = 0; j < n; ++j)
            v[static_cast<int64_t>(j) * n + k] = -v[static_cast<int64_t>(j) * n + k];
        }
        break;
      }
      if (sweeps == max_sweeps) return -(k + 1);
      ++sweeps;
      double x = w[l], y = w[k - 1], g = rv1[k - 1], h = rv1[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = hyp(f, 1.0);
      f = ((x - z) * (x + z) + h * (y / (f + (f >= 0 ? g : -g)) - h)) / x;
      double c = 1, s = 1;
      for (int32_t j = l; j <= k - 1; ++j) {
        int32_t i = j + 1;
        g = rv1[i];
        y = w[i];
        h = s * g;
        g = c * g;
        rv1[j] = rotation(f, h, &c, &s);
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        plane_rotation(v + j, n, v + i, n, n, c, s);
        w[j] = rotation(f, h, &c, &s);
        f = c * g + s * y;
        x = c * y - s * g;
        plane_rotation(a + j, n, a + i, n, m, c, s);
      }
      rv1[l] = 0;
      rv1[k] = f;
      w[k] = x;
    }
  }
  return max_abs_entry(rv1, n) > std::sqrt(tol) ? 1 : 0;
}

void order_and_sign(int32_t m, int32_t n, double* a, double* v, double* w) {
  const double zero_tol = n * 1.110223024625157e-14;
  const int64_t ld = n;
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t r = 0; r < m; ++r) {
      double& e = a[r * ld + i];
      if (std::fabs(e) <= zero_tol) e = 0;
      sum += e;
    }
    for (int32_t r = 0; r < n; ++r) {
      double& e = v[r * ld + i];
      if (std::fabs(e) <= zero_tol) e = 0;
      sum += e;
    }
    bool negate;
    if (sum >= sign_threshold) {
      negate = false;
    } else if (sum <= -sign_threshold) {
      negate = true;
    } else {
      double kept = 0;
      for (int32_t r = 0; r < m; ++r)
        if (std::fabs(a[r * ld + i]) > std::fabs(kept) + sign_threshold) kept = a[r * ld + i];
      for (int32_t r = 0; r < n; ++r)
        if (std::fabs(v[r * ld + i]) > std::fabs(kept) + sign_threshold) kept = v[r * ld + i];
      negate = kept < 0;
    }
    if (negate) {
      for (int32_t r = 0; r < m; ++r) a[r * ld + i] = -a[r * ld + i];
      for (int32_t r = 0; r < n; ++r) v[r * ld + i] = -v[r * ld + i];
    }
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t best = -1;
    double top = w[i];
    for (int32_t j = i + 1; j < n; ++j)
      if (w[j] > top) {
        top = w[j];
        best = j;
      }
    if (best < 0) continue;
    double t = w[i];
    w[i] = w[best];
    w[best] = t;
    for (int32_t r = 0; r < m; ++r) {
      t = a[r * ld + i];
      a[r * ld + i] = a[r * ld + best];
      a[r * ld + best] = t;
    }
    for (int32_t r = 0; r < n; ++r) {
      t = v[r * ld + i];
      v[r * ld + i] = v[r * ld + best];
      v[r * ld + best] = t;
    }
  }
}

int reference_svd(int32_t m, int32_t n, double* a, double* v, double* w, double* rv1) {
  double g = 0;
  double anorm = bidiagonalize(m, n, a, w, rv1, &g);
  svd_accumulate_right(m, n, a, v, rv1, g);
  svd_accumulate_left(m, n, a, w);
  int status = diagonalize(m, n, a, v, w, rv1, anorm);
  if (status == 0) order_and_sign(m, n, a, v, w);
  return status;
}

}  // namespace golub_reinsch_reference

namespace {

using namespace lxutil;

struct reference_case {
  const char* name;
  int32_t m, n;
  std::vector<double> a;  // row-major m x n
};

// Uniform entries in [-1, 1), or, text-like, a fifth of the cells holding
// log(1 + count) weights; `repeat` copies the first documents over the
// last ones (a rank-deficient matrix).
std::vector<double> make_matrix(int32_t m, int32_t n, unsigned seed, bool text, int32_t repeat) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> a(static_cast<size_t>(m) * static_cast<size_t>(n), 0.0);
  for (double& x : a) {
    if (!text)
      x = 2 * unit(rng) - 1;
    else if (unit(rng) < 0.2)
      x = std::log(1.0 + std::floor(1 + 4 * unit(rng)));
  }
  for (int32_t r = 0; r < repeat; ++r)
    for (int32_t j = 0; j < m; ++j)
      a[static_cast<size_t>(j) * n + (n - 1 - r)] = a[static_cast<size_t>(j) * n + r];
  return a;
}

std::vector<reference_case> reference_cases() {
  return {
      {"diagonal 2x2", 2, 2, {1, 0, 0, 2}},
      {"uniform 30x12", 30, 12, make_matrix(30, 12, 1, false, 0)},
      {"uniform 12x30", 12, 30, make_matrix(12, 30, 2, false, 0)},
      {"uniform 20x20", 20, 20, make_matrix(20, 20, 3, false, 0)},
      {"text 90x40", 90, 40, make_matrix(90, 40, 4, true, 0)},
      {"text 40x90", 40, 90, make_matrix(40, 90, 5, true, 0)},
      {"text 70x36, repeated documents", 70, 36, make_matrix(70, 36, 6, true, 5)},
  };
}

struct reference_result {
  std::vector<double> u, v, w;  // u m x n, v n x n, row stride n
};

reference_result run_reference(const reference_case& c) {
  reference_result r;
  r.u = c.a;
  r.v.assign(static_cast<size_t>(c.n) * c.n, 0.0);
  r.w.assign(static_cast<size_t>(c.n), 0.0);
  std::vector<double> rv1(static_cast<size_t>(c.n));
  EXPECT_EQ(golub_reinsch_reference::reference_svd(c.m, c.n, r.u.data(), r.v.data(), r.w.data(),
                                                   rv1.data()),
            0)
      << c.name;
  return r;
}

// Whether factor i is determined up to its sign: a value clear of zero and
// of its neighbours.
bool determined(const std::vector<double>& w, int32_t i, int32_t rank) {
  const double gap = 1e-6 * w[0];
  if (w[static_cast<size_t>(i)] < gap || i >= rank) return false;
  if (i > 0 && w[static_cast<size_t>(i - 1)] - w[static_cast<size_t>(i)] < gap) return false;
  if (i + 1 < rank && w[static_cast<size_t>(i)] - w[static_cast<size_t>(i + 1)] < gap) return false;
  return true;
}

// The first k factors of `got` (u m x k with row stride us, v n x k with row
// stride vs) equal the reference's, signs included.
void expect_reference_factors(const reference_case& c, const reference_result& ref, int32_t k,
                              const double* u, int64_t us, const double* v, int64_t vs,
                              const double* w, const char* how) {
  const int32_t rank = std::min(c.m, c.n);
  for (int32_t i = 0; i < k; ++i) {
    EXPECT_NEAR(w[i], ref.w[static_cast<size_t>(i)], 1e-12 * ref.w[0] + 1e-300)
        << c.name << ", " << how << ", value " << i;
    if (!determined(ref.w, i, rank)) continue;
    double worst = 0;
    for (int64_t j = 0; j < c.m; ++j)
      worst = std::max(worst, std::fabs(u[j * us + i] - ref.u[static_cast<size_t>(j * c.n + i)]));
    for (int64_t r = 0; r < c.n; ++r)
      worst = std::max(worst, std::fabs(v[r * vs + i] - ref.v[static_cast<size_t>(r * c.n + i)]));
    EXPECT_LT(worst, 1e-9) << c.name << ", " << how << ", factor " << i;
  }
}

TEST(dense_reference_test, WholeDecompositionMatchesGolubReinsch) {
  for (const reference_case& c : reference_cases()) {
    reference_result ref = run_reference(c);
    std::vector<double> u = c.a, v(static_cast<size_t>(c.n) * c.n), w(static_cast<size_t>(c.n));
    ASSERT_EQ(lxutil_svd(c.m, c.n, u.data(), v.data(), w.data(), nullptr), 0) << c.name;
    expect_reference_factors(c, ref, c.n, u.data(), c.n, v.data(), c.n, w.data(), "whole");
    // Columns of U past the rank are not formed.
    for (int64_t j = 0; j < c.m; ++j)
      for (int64_t i = std::min(c.m, c.n); i < c.n; ++i)
        EXPECT_EQ(u[static_cast<size_t>(j * c.n + i)], 0.0) << c.name;
  }
}

TEST(dense_reference_test, LeadingFactorsMatchGolubReinsch) {
  for (const reference_case& c : reference_cases()) {
    reference_result ref = run_reference(c);
    const int32_t rank = std::min(c.m, c.n);
    // A quarter of the rank or less: the selected pairs; more: the thin
    // factors of the divide and conquer; and those also on request.
    for (auto [k, select] : {std::pair{std::max(1, rank / 4), true}, std::pair{rank / 2, true},
                             std::pair{rank, true}, std::pair{std::max(1, rank / 4), false}}) {
      if (k < 1) continue;
      std::vector<double> x(static_cast<size_t>(c.m) * c.n);
      for (int64_t j = 0; j < c.m; ++j)
        for (int64_t r = 0; r < c.n; ++r)
          x[static_cast<size_t>(r * c.m + j)] = c.a[static_cast<size_t>(j * c.n + r)];
      std::vector<double> u(static_cast<size_t>(c.m) * k), v(static_cast<size_t>(c.n) * k),
          s(static_cast<size_t>(k));
      ASSERT_EQ(
          lxutil_svd_leading(c.m, c.n, k, x.data(), u.data(), v.data(), s.data(), select, nullptr),
          0)
          << c.name << " k=" << k;
      expect_reference_factors(c, ref, k, u.data(), k, v.data(), k, s.data(),
                               select ? "leading" : "leading, divide and conquer");
    }
  }
}

}  // namespace
