// Guarded BLAS wrappers and the dense singular value decomposition, which
// LAPACK computes (divide and conquer for the whole decomposition; bisection
// and inverse iteration where only the leading factors are wanted), followed
// by the procedure's own sign rule.
#include <cblas.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "lx_numerics.h"

// Thread-count controls of OpenBLAS builds, weak so that a BLAS without
// them still links and runs (it then has no threads of its own to stop).
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork,
             int* iwork, int* info);
void dgesvdx_(const char* jobu, const char* jobvt, const char* range, const int* m, const int* n,
              double* a, const int* lda, const double* vl, const double* vu, const int* il,
              const int* iu, int* ns, double* s, double* u, const int* ldu, double* vt,
              const int* ldvt, double* work, const int* lwork, int* iwork, int* info);
void openblas_set_num_threads(int) __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
void goto_set_num_threads(int) __attribute__((weak));
}

namespace lxutil {

namespace {

constexpr double sign_threshold = 1.053671212772351e-8;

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

void guarded_project_out(double* y, const double* q, int32_t n, int32_t count) {
  if (n < 1 || count < 1) return;
  guarded([&] {
    double c[project_block];
    for (int32_t i = 0; i < count; i += project_block) {
      const int b = count - i < project_block ? count - i : project_block;
      const double* qi = q + static_cast<int64_t>(i) * n;
      cblas_dgemv(CblasRowMajor, CblasNoTrans, b, n, 1.0, qi, n, y, 1, 0.0, c, 1);
      cblas_dgemv(CblasRowMajor, CblasTrans, b, n, -1.0, qi, n, c, 1, 1.0, y, 1);
    }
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

namespace {

// The sign rule of one factor: the u column (m entries, ustride apart) and
// the v column (n entries, vstride apart) lose their entries of magnitude
// at most zero_tol, and both are negated when their signed sum is clearly
// negative, or, when it is near zero, when the first clearly largest entry
// (u before v) is negative.
void sign_factor(double* u, int64_t ustride, int32_t m, double* v, int64_t vstride, int32_t n,
                 double zero_tol) {
  double sum = 0;
  for (int64_t r = 0; r < m; ++r) {
    double& e = u[r * ustride];
    if (std::fabs(e) <= zero_tol) e = 0;
    sum += e;
  }
  for (int64_t r = 0; r < n; ++r) {
    double& e = v[r * vstride];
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
    for (int64_t r = 0; r < m; ++r)
      if (std::fabs(u[r * ustride]) > std::fabs(kept) + sign_threshold) kept = u[r * ustride];
    for (int64_t r = 0; r < n; ++r)
      if (std::fabs(v[r * vstride]) > std::fabs(kept) + sign_threshold) kept = v[r * vstride];
    negate = kept < 0;
  }
  if (negate) {
    for (int64_t r = 0; r < m; ++r) u[r * ustride] = -u[r * ustride];
    for (int64_t r = 0; r < n; ++r) v[r * vstride] = -v[r * vstride];
  }
}

// LAPACK's workspace query: the size it asks for, at least `floor`.
size_t queried_size(double query, size_t floor) {
  const double q = query > 0 ? query : 0.0;
  return q > static_cast<double>(floor) ? static_cast<size_t>(q) : floor;
}

// Largest deviation of the k columns of x (rows entries each, row-major with
// row stride k) from an orthonormal set.
double orthonormality_error(const double* x, int64_t rows, int32_t k) {
  double worst = 0;
  for (int32_t c1 = 0; c1 < k; ++c1)
    for (int32_t c2 = c1; c2 < k; ++c2) {
      double s = 0;
      for (int64_t r = 0; r < rows; ++r) s += x[r * k + c1] * x[r * k + c2];
      worst = std::fmax(worst, std::fabs(s - (c1 == c2 ? 1.0 : 0.0)));
    }
  return worst;
}

void report(const svd_progress* progress, const char* phase, int step) {
  if (progress && progress->phase) progress->phase(progress->context, phase, step, 3);
}

}  // namespace

void svd_order_and_sign(int32_t m, int32_t n, double* a, double* v, double* w) {
  const double zero_tol = n * 1.110223024625157e-14;
  for (int32_t i = 0; i < n; ++i) sign_factor(a + i, n, m, v + i, n, n, zero_tol);
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t best = -1;
    double top = w[i];
    for (int32_t j = i + 1; j < n; ++j)
      if (w[j] > top) {
        top = w[j];
        best = j;
      }
    if (best < 0) continue;
    const int64_t ld = n;
    std::swap(w[i], w[best]);
    for (int64_t r = 0; r < m; ++r) std::swap(a[r * ld + i], a[r * ld + best]);
    for (int64_t r = 0; r < n; ++r) std::swap(v[r * ld + i], v[r * ld + best]);
  }
}

// The row-major m x n matrix a is, to LAPACK, the column-major n x m matrix
// A^T = V diag(w) U^T: LAPACK's left vectors are V, its right ones U.
int lxutil_svd(int32_t m, int32_t n, double* a, double* v, double* w, double* /*rv1*/) {
  blas_one_thread();
  if (m < 1 || n < 1) return 0;
  const int rows = n, cols = m, mn = m < n ? m : n;
  // At least as many documents as terms: V must be complete (n x n), so
  // LAPACK forms all its left vectors and the m x m right ones. Otherwise
  // (more terms) the n right vectors wanted overwrite a in place, already in
  // U's layout.
  const bool wide = n >= m;
  const char* jobz = wide ? "A" : "O";
  std::vector<double> ut;  // LAPACK's V^T (m x m) when wide
  std::vector<int> iwork;
  std::vector<double> work;
  int info = 0, lwork = -1, ldvt = wide ? m : 1;
  double query = 0;
  try {
    if (wide) ut.resize(static_cast<size_t>(m) * static_cast<size_t>(m));
    iwork.resize(8 * static_cast<size_t>(mn));
    dgesdd_(jobz, &rows, &cols, a, &rows, w, v, &rows, wide ? ut.data() : nullptr, &ldvt, &query,
            &lwork, iwork.data(), &info);
    if (info != 0) return -1;
    work.resize(queried_size(query, 1));
  } catch (const std::bad_alloc&) {
    return svd_no_memory;
  }
  lwork = work.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(work.size());
  guarded([&] {
    dgesdd_(jobz, &rows, &cols, a, &rows, w, v, &rows, wide ? ut.data() : nullptr, &ldvt,
            work.data(), &lwork, iwork.data(), &info);
    return 0;
  });
  if (info != 0) return info > 0 ? -1 : -2;
  for (int32_t i = mn; i < n; ++i) w[i] = 0;
  // LAPACK's left vectors are the columns of v: V itself is their transpose.
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = r + 1; c < n; ++c) std::swap(v[r * n + c], v[c * n + r]);
  if (wide)
    for (int64_t j = 0; j < m; ++j)
      for (int64_t i = 0; i < n; ++i)
        a[j * n + i] = i < m ? ut[static_cast<size_t>(j * m + i)] : 0.0;
  svd_order_and_sign(m, n, a, v, w);
  return 0;
}

int lxutil_svd_leading(int32_t m, int32_t n, int32_t k, double* x, double* u, double* v, double* s,
                       bool select_pairs, const svd_progress* progress) {
  blas_one_thread();
  const int32_t mn = m < n ? m : n;
  if (k < 1 || k > mn) return -2;
  const int rows = m, cols = n;
  std::vector<double> work, uc;
  std::vector<int> iwork;
  int info = 0, lwork = -1;
  double query = 0;
  // Few factors of many: bisection and inverse iteration give the k wanted
  // pairs without forming the others. Should the vectors come out less than
  // orthonormal, the caller fills x again and the divide and conquer takes
  // over.
  const bool selected = select_pairs && static_cast<int64_t>(k) * 4 <= mn;
  report(progress, "dense decomposition", 1);
  if (selected) {
    int il = 1, iu = k, found = 0;
    const double none = 0;
    try {
      uc.resize(static_cast<size_t>(m) * static_cast<size_t>(k));
      iwork.resize(12 * static_cast<size_t>(mn));
      std::vector<double> sall(static_cast<size_t>(mn));
      dgesvdx_("V", "V", "I", &rows, &cols, x, &rows, &none, &none, &il, &iu, &found, sall.data(),
               uc.data(), &rows, v, &k, &query, &lwork, iwork.data(), &info);
      if (info == 0) {
        work.resize(queried_size(query, 1));
        lwork = work.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX
                                                             : static_cast<int>(work.size());
        guarded([&] {
          dgesvdx_("V", "V", "I", &rows, &cols, x, &rows, &none, &none, &il, &iu, &found,
                   sall.data(), uc.data(), &rows, v, &k, work.data(), &lwork, iwork.data(), &info);
          return 0;
        });
      }
      if (info == 0 && found == k) {
        std::copy(sall.begin(), sall.begin() + k, s);
        // LAPACK's k x n V^T (column-major, leading dimension k) is V
        // row-major; its m x k U (column-major) is turned row-major.
        for (int64_t j = 0; j < m; ++j)
          for (int64_t i = 0; i < k; ++i) u[j * k + i] = uc[static_cast<size_t>(i * m + j)];
        if (orthonormality_error(u, m, k) > 1e-9 || orthonormality_error(v, n, k) > 1e-9) info = 1;
      } else if (info == 0) {
        info = 1;
      }
    } catch (const std::bad_alloc&) {
      return svd_no_memory;
    }
    if (info != 0) return svd_retry;
  } else {
    // Divide and conquer: the thin factors, of which the first k are kept.
    const int ldvt = mn;
    std::vector<double> sall, vt;
    try {
      sall.resize(static_cast<size_t>(mn));
      uc.resize(static_cast<size_t>(m) * static_cast<size_t>(mn));
      vt.resize(static_cast<size_t>(mn) * static_cast<size_t>(n));
      iwork.resize(8 * static_cast<size_t>(mn));
      lwork = -1;
      dgesdd_("S", &rows, &cols, x, &rows, sall.data(), uc.data(), &rows, vt.data(), &ldvt, &query,
              &lwork, iwork.data(), &info);
      if (info != 0) return -2;
      work.resize(queried_size(query, 1));
    } catch (const std::bad_alloc&) {
      return svd_no_memory;
    }
    lwork =
        work.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(work.size());
    guarded([&] {
      dgesdd_("S", &rows, &cols, x, &rows, sall.data(), uc.data(), &rows, vt.data(), &ldvt,
              work.data(), &lwork, iwork.data(), &info);
      return 0;
    });
    if (info != 0) return info > 0 ? -1 : -2;
    std::copy(sall.begin(), sall.begin() + k, s);
    for (int64_t j = 0; j < m; ++j)
      for (int64_t i = 0; i < k; ++i) u[j * k + i] = uc[static_cast<size_t>(i * m + j)];
    for (int64_t r = 0; r < n; ++r)
      for (int64_t i = 0; i < k; ++i) v[r * k + i] = vt[static_cast<size_t>(r * mn + i)];
  }
  report(progress, "ordering factors", 2);
  const double zero_tol = n * 1.110223024625157e-14;
  for (int32_t i = 0; i < k; ++i) sign_factor(u + i, k, m, v + i, k, n, zero_tol);
  report(progress, "ordering factors", 3);
  return 0;
}

}  // namespace lxutil
