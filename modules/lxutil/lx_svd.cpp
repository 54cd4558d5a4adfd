// Guarded level-1 BLAS wrappers and the dense singular value decomposition
// (Golub-Reinsch: Householder bidiagonalization, accumulation of the
// transformations, implicitly shifted QR sweeps) on row-major arrays.
#include <cblas.h>

#include <cfenv>
#include <cmath>

#include "lx_numerics.h"

// Thread-count controls of OpenBLAS builds, weak so that a BLAS without
// them still links and runs (it then has no threads of its own to stop).
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void openblas_set_num_threads(int) __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
void goto_set_num_threads(int) __attribute__((weak));
}

namespace lxutil {

namespace {

constexpr double tiny = 2.225073858507202e-308;
constexpr double epsilon = 1.110223024625157e-16;
constexpr double sign_threshold = 1.053671212772351e-8;
constexpr int max_sweeps = 50;

// Runs a BLAS call with every exception masked and its flags cleared, then
// raises what the call flagged (overflow first, then division by zero, then
// invalid operation) after restoring the caller's environment.
template <class F>
auto guarded(F&& call) {
  fenv_t saved;
  feholdexcept(&saved);
  auto r = call();
  int flagged = fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  fesetenv(&saved);
  if (flagged & FE_OVERFLOW)
    feraiseexcept(FE_OVERFLOW);
  else if (flagged & FE_DIVBYZERO)
    feraiseexcept(FE_DIVBYZERO);
  else if (flagged & FE_INVALID)
    feraiseexcept(FE_INVALID);
  return r;
}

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

// The BLAS is held to the calling thread as soon as the module is loaded:
// between the many small calls of the decompositions, worker threads would
// only spin.
__attribute__((constructor)) void blas_one_thread_at_load() { blas_one_thread(); }

}  // namespace

void blas_one_thread() {
  if (openblas_set_num_threads)
    openblas_set_num_threads(1);
  else if (goto_set_num_threads)
    goto_set_num_threads(1);
}

int blas_thread_count() { return openblas_get_num_threads ? openblas_get_num_threads() : 1; }

void guarded_dgemm(bool trans_a, bool trans_b, int32_t m, int32_t n, int32_t k, double alpha,
                   const double* a, int32_t lda, const double* b, int32_t ldb, double beta,
                   double* c, int32_t ldc) {
  if (m < 1 || n < 1) return;
  guarded([&] {
    cblas_dgemm(CblasRowMajor, trans_a ? CblasTrans : CblasNoTrans,
                trans_b ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return 0;
  });
}

void guarded_dgemv(bool trans, int32_t m, int32_t n, double alpha, const double* a, int32_t lda,
                   const double* x, double beta, double* y) {
  if (m < 1 || n < 1) return;
  guarded([&] {
    cblas_dgemv(CblasRowMajor, trans ? CblasTrans : CblasNoTrans, m, n, alpha, a, lda, x, 1, beta,
                y, 1);
    return 0;
  });
}

void guarded_dsyrk_upper(int32_t n, int32_t k, const double* a, int32_t lda, double* c,
                         int32_t ldc) {
  if (n < 1) return;
  guarded([&] {
    cblas_dsyrk(CblasRowMajor, CblasUpper, CblasNoTrans, n, k, 1.0, a, lda, 0.0, c, ldc);
    return 0;
  });
}

int guarded_cholesky_upper(int32_t n, double* a, int32_t lda) {
  if (n < 1) return 0;
  // The row-major upper triangle is LAPACK's column-major lower one.
  return guarded([&] {
    int order = n, ld = lda, info = 0;
    dpotrf_("L", &order, a, &ld, &info);
    return info;
  });
}

void guarded_dtrsm_upper_trans(int32_t n, int32_t m, const double* r, int32_t ldr, double* b,
                               int32_t ldb) {
  if (n < 1 || m < 1) return;
  guarded([&] {
    cblas_dtrsm(CblasRowMajor, CblasLeft, CblasUpper, CblasTrans, CblasNonUnit, n, m, 1.0, r, ldr,
                b, ldb);
    return 0;
  });
}

double guarded_ddot(const double* x, const double* y, int32_t count) {
  if (count < 1) return 0.0;
  if (count == 1) return x[0] * y[0];
  if (count == 2) return x[0] * y[0] + x[1] * y[1];
  return guarded([&] { return cblas_ddot(count, x, 1, y, 1); });
}

double guarded_ddot_xstride(const double* x, int32_t incx, const double* y, int32_t count) {
  if (count < 1) return 0.0;
  return guarded([&] { return cblas_ddot(count, x, incx, y, 1); });
}

double guarded_ddot_strided(const double* x, int32_t incx, const double* y, int32_t incy,
                            int32_t count) {
  if (count < 1) return 0.0;
  return guarded([&] { return cblas_ddot(count, x, incx, y, incy); });
}

double guarded_dasum(const double* x, int32_t incx, int32_t count) {
  if (count < 1) return 0.0;
  return guarded([&] { return cblas_dasum(count, x, incx); });
}

void guarded_daxpy(double* y, const double* x, int32_t count, double a) {
  guarded_daxpy_strided(y, 1, x, 1, count, a);
}

void guarded_daxpy_strided(double* y, int32_t incy, const double* x, int32_t incx, int32_t count,
                           double a) {
  if (count < 1 || a == 0.0) return;
  if (count <= 2) {
    y[0] += a * x[0];
    if (count == 2) y[incy] += a * x[incx];
    return;
  }
  guarded([&] {
    cblas_daxpy(count, a, x, incx, y, incy);
    return 0;
  });
}

void guarded_axpy_into(double* z, const double* y, const double* x, int32_t count, double a) {
  if (z == y) {
    guarded_daxpy(z, x, count, a);
    return;
  }
  if (a == 0.0) {
    for (int32_t i = 0; i < count; ++i) z[i] = y[i];
    return;
  }
  for (int32_t i = 0; i < count; ++i) z[i] = y[i] + a * x[i];
}

double max_abs_entry(const double* x, int32_t count) {
  if (count < 1) return 0.0;
  return std::fabs(x[cblas_idamax(count, x, 1)]);
}

void plane_rotation(double* x, int32_t incx, double* y, int32_t incy, int32_t count, double c,
                    double s) {
  for (int32_t i = 0; i < count; ++i) {
    double xv = x[static_cast<int64_t>(i) * incx], yv = y[static_cast<int64_t>(i) * incy];
    x[static_cast<int64_t>(i) * incx] = c * xv + s * yv;
    y[static_cast<int64_t>(i) * incy] = -s * xv + c * yv;
  }
}

// Householder reduction to bidiagonal form; returns anorm and leaves in
// *g_out the g of the last row reflection (the start of the accumulation).
double svd_bidiagonalize(int32_t m, int32_t n, double* a, double* w, double* rv1, double* g_out) {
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

namespace {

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

}  // namespace

// Implicitly shifted QR sweeps on the bidiagonal (w, rv1).
int svd_diagonalize(int32_t m, int32_t n, double* a, double* v, double* w, double* rv1,
                    double anorm) {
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

void svd_order_and_sign(int32_t m, int32_t n, double* a, double* v, double* w) {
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

int lxutil_svd(int32_t m, int32_t n, double* a, double* v, double* w, double* rv1) {
  blas_one_thread();
  double g = 0;
  double anorm = svd_bidiagonalize(m, n, a, w, rv1, &g);
  svd_accumulate_right(m, n, a, v, rv1, g);
  svd_accumulate_left(m, n, a, w);
  int status = svd_diagonalize(m, n, a, v, w, rv1, anorm);
  if (status == 0) svd_order_and_sign(m, n, a, v, w);
  return status;
}

}  // namespace lxutil
