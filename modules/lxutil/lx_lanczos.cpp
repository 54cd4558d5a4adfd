// Restarted Lanczos decomposition with full reorthogonalization on the Gram
// matrix A^T A of a sparse term-by-document matrix: the k largest singular
// values and their right singular vectors. Thick restarts keep the k leading
// Ritz vectors; the arrowhead matrix of a restart is reduced back to
// tridiagonal form so one tridiagonal eigensolver serves every cycle. When
// the basis spans an invariant subspace (a low-rank matrix), the iteration
// goes on from a random vector orthogonal to it: the projected matrix splits
// into blocks, and the eigenvalues of the finished blocks are exact.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "lx_numerics.h"

extern "C" void dstev_(const char* jobz, const int* n, double* d, double* e, double* z,
                       const int* ldz, double* work, int* info);

namespace lxutil {

namespace {

constexpr double norm_floor = 1e-8;
constexpr int32_t max_restarts = 250;
constexpr int32_t breakdowns_before_shrink = 100;
constexpr double output_zero = 1e-8;
constexpr double reflector_tiny = 2.2250738585072014e-308;
// Random restarts after which the decomposition stops with what converged
// (a restart follows only when no direction orthogonal to the basis is left).
constexpr int32_t max_total_breakdowns = 1000;

double vector_norm(const double* x, int32_t n) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

double normalize_vector(double* x, int32_t n) {
  double nu = vector_norm(x, n);
  double f = nu > norm_floor ? 1.0 / nu : 0.0;
  for (int32_t i = 0; i < n; ++i) x[i] *= f;
  return nu;
}

// y -= (y . q_i) q_i for i < j, four basis vectors at a time (see
// guarded_project_out): a step is then bound by reading the basis once. y
// is almost orthogonal to the basis already (the coefficients are rounding
// errors), so Gram-Schmidt within a block gives what one vector after the
// other gives, to rounding.
void orthogonalize_against(double* y, const double* q, int32_t n, int32_t j) {
  guarded_project_out(y, q, n, j);
}

// Ritz vectors from..to-1 into v (position-major, row stride ldv): vector i
// is the sum of z[i][l] q_l over the s basis vectors.
void ritz_vectors(const double* q, int32_t n, int32_t s, const double* z, int32_t from, int32_t to,
                  double* v, int32_t ldv) {
  if (to <= from) return;
  guarded_dgemm(true, true, n, to - from, s, 1.0, q, n, z + static_cast<int64_t>(from) * s, s, 0.0,
                v + from, ldv);
}

// Zero-filled working storage straight from the kernel, in huge pages where
// the system offers them: the basis is touched once per page, not zeroed
// twice.
class work_area {
 public:
  work_area() = default;
  work_area(const work_area&) = delete;
  work_area& operator=(const work_area&) = delete;
  ~work_area() {
    if (data_) munmap(data_, bytes_);
  }
  bool reserve(size_t doubles) {
    bytes_ = (doubles ? doubles : 1) * sizeof(double);
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes_, MADV_HUGEPAGE);
#endif
    data_ = static_cast<double*>(p);
    return true;
  }
  double* data() const { return data_; }

 private:
  double* data_ = nullptr;
  size_t bytes_ = 0;
};

int32_t recompute_p(int32_t d, int32_t k) {
  int32_t p = d - k - 2;
  if (d < 500) {
    if (p > 25) p = 25;
    if (p > k) p = k;
  } else if (d < 1000) {
    if (p > 50) p = 50;
  } else if (p > 75) {
    p = 75;
  }
  return p;
}

// Eigenvalues (decreasing) and eigenvectors (rows of z, s x s) of the
// projected tridiagonal matrix (alpha, beta[1..s-1]). beta is not changed.
bool tridiagonal_eigen(int32_t s, const double* alpha, const double* beta, double* theta, double* z,
                       std::vector<double>& scratch) {
  scratch.assign(static_cast<size_t>(s) * 7 + 1, 0.0);
  double* e = scratch.data();
  double* work5 = e + s;
  std::vector<int16_t> tags(static_cast<size_t>(s));
  std::copy(beta, beta + s, e);
  return tridiag_eigenvalues(s, alpha, e, theta, tags.data(), work5) == 0 &&
         tridiag_eigenvectors(s, s, alpha, e, theta, tags.data(), z, work5) == 0;
}

// Is e[i], coupling rows i-1 and i, negligible beside its diagonal?
bool negligible(const double* d, const double* e, int32_t i) {
  double x = std::fabs(e[i]);
  return x == 0 || x <= 1.110223024625157e-16 * (std::fabs(d[i - 1]) + std::fabs(d[i])) ||
         x <= 1.491668147e-154;
}

// The unreduced block that begins at row `p`: its last row.
int32_t block_end(int32_t count, const double* e, int32_t p) {
  int32_t q = p;
  while (q + 1 < count && e[q + 1] != 0) ++q;
  return q;
}

}  // namespace

int tridiag_eigenvalues(int32_t count, const double* d, double* e, double* theta, int16_t* tags,
                        double* work) {
  if (count <= 0) return 0;
  // Blocks split where the coupling is negligible; those elements become 0.
  e[0] = 0;
  for (int32_t i = 1; i < count; ++i)
    if (negligible(d, e, i)) e[i] = 0;
  // Each block's eigenvalues by the LAPACK solver, ascending, into theta.
  std::vector<int16_t> own(static_cast<size_t>(count));
  int16_t tag = 0;
  for (int32_t p = 0; p < count; ++tag) {
    int32_t q = block_end(count, e, p), size = q - p + 1;
    std::copy(d + p, d + q + 1, theta + p);
    std::copy(e + p + 1, e + q + 1, work);
    int info = 0, ld = 1;
    dstev_("N", &size, theta + p, work, nullptr, &ld, nullptr, &info);
    if (info != 0) return -(p + 1);
    std::fill(own.begin() + p, own.begin() + q + 1, tag);
    p = q + 1;
  }
  // Decreasing order; equal values keep their block order.
  std::vector<int32_t> order(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::vector<double> value(theta, theta + count);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return value[static_cast<size_t>(a)] > value[static_cast<size_t>(b)];
  });
  for (int32_t i = 0; i < count; ++i) {
    theta[i] = value[static_cast<size_t>(order[static_cast<size_t>(i)])];
    tags[i] = own[static_cast<size_t>(order[static_cast<size_t>(i)])];
  }
  e[0] = 2.0;  // the eigenvalues are in decreasing order
  return 0;
}

int tridiag_eigenvectors(int32_t nm, int32_t count, const double* d, const double* e,
                         const double* theta, const int16_t* tags, double* z, double* work5) {
  for (int32_t i = 0; i < count; ++i)
    std::fill(z + static_cast<int64_t>(i) * nm, z + static_cast<int64_t>(i) * nm + count, 0.0);
  bool decreasing = e[0] == 2.0;
  std::vector<double> block_z;
  int16_t tag = 0;
  for (int32_t p = 0; p < count; ++tag) {
    int32_t q = block_end(count, e, p), size = q - p + 1;
    // The block's eigenpairs, ascending; the eigenvalues of this block in
    // theta take them in their own order.
    double* bd = work5;
    double* be = work5 + count;
    double* bw = work5 + 2 * static_cast<int64_t>(count);
    std::copy(d + p, d + q + 1, bd);
    std::copy(e + p + 1, e + q + 1, be);
    block_z.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0.0);
    int info = 0;
    dstev_("V", &size, bd, be, block_z.data(), &size, bw, &info);
    if (info != 0) return -(p + 1);
    // Each eigenvalue of the block takes the unused eigenpair nearest to it
    // (ties in the order of theta).
    std::vector<char> used(static_cast<size_t>(size), 0);
    for (int32_t i = 0; i < count; ++i) {
      if (tags[i] != tag) continue;
      int32_t src = -1;
      for (int32_t a = 0; a < size; ++a) {
        int32_t cand = decreasing ? size - 1 - a : a;
        if (used[static_cast<size_t>(cand)]) continue;
        if (src < 0 || std::fabs(bd[cand] - theta[i]) < std::fabs(bd[src] - theta[i])) src = cand;
      }
      if (src < 0) break;  // more eigenvalues than rows in the block
      used[static_cast<size_t>(src)] = 1;
      double* row = z + static_cast<int64_t>(i) * nm + p;
      const double* col = block_z.data() + static_cast<int64_t>(src) * size;
      std::copy(col, col + size, row);
    }
    p = q + 1;
  }
  return 0;
}

void gram_times_vector(const sparse_cell* entries, const int32_t* row_counts, const double* x,
                       double* y, double* work, int32_t m) {
  // Each row's cells are scattered while they are still in cache: one pass
  // over the cells, the same operations in the same order as two passes.
  // (Four partial sums per row measured no faster: the loop waits on its
  // reads of x and y.)
  const sparse_cell* c = entries;
  for (int32_t r = 0; r < m; ++r) {
    const sparse_cell* row = c;
    const int32_t count = row_counts[r];
    double s = 0;
    for (int32_t e = 0; e < count; ++e) s += row[e].value * x[row[e].index];
    work[r] = s;
    for (int32_t e = 0; e < count; ++e) y[row[e].index] += row[e].value * s;
    c += count;
  }
}

double lxutil_random(int32_t* state) {
  // Lehmer generator modulo 2^31 - 1; the product fits in 64 bits exactly.
  int64_t next = (static_cast<int64_t>(*state) * 397204094LL) % 2147483647LL;
  *state = static_cast<int32_t>(next);
  return static_cast<double>(next) / 2147483647.0;
}

double packed_row_dot(const double* p, int32_t r, const double* x, int32_t order) {
  const double* row = p + static_cast<int64_t>(r) * (r + 1) / 2;
  double s = 0;
  for (int32_t c = 0; c <= r; ++c) s += row[c] * x[c];
  for (int32_t c = r + 1; c < order; ++c) s += p[static_cast<int64_t>(c) * (c + 1) / 2 + r] * x[c];
  return s;
}

// Householder reduction of the packed symmetric matrix p (rows of the lower
// triangle) to tridiagonal form: diagonal to d, subdiagonal to e (e[0] = 0).
// The reflectors stay in p: row r keeps its vector in its first r entries
// and the reflector's scale in its diagonal position.
void packed_tridiagonalize(int32_t order, double* p, double* d, double* e) {
  for (int32_t i = order - 1; i >= 0; --i) {
    int32_t l = i;
    int64_t iz = static_cast<int64_t>(i) * (i + 1) / 2;
    double h = 0, scale = 0;
    for (int32_t k = 0; k < l; ++k) {
      d[k] = p[iz + k];
      scale += std::fabs(d[k]);
    }
    if (l < 1 || scale <= reflector_tiny) {
      e[i] = 0;
      scale = 0;
      h = 0;
    } else {
      for (int32_t k = 0; k < l; ++k) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[l - 1];
      double g = f >= 0 ? -std::sqrt(h) : std::sqrt(h);
      e[i] = scale * g;
      h -= f * g;
      d[l - 1] = f - g;
      p[iz + l - 1] = scale * d[l - 1];
      if (l > 1) {
        for (int32_t j = 0; j < l; ++j) e[j] = packed_row_dot(p, j, d, l);
        f = 0;
        for (int32_t j = 0; j < l; ++j) {
          e[j] /= h;
          f += e[j] * d[j];
        }
        double hh = f / (h + h);
        for (int32_t j = 0; j < l; ++j) e[j] -= hh * d[j];
        for (int32_t j = 0; j < l; ++j) {
          double* row = p + static_cast<int64_t>(j) * (j + 1) / 2;
          guarded_daxpy(row, e, j + 1, -d[j]);
          guarded_daxpy(row, d, j + 1, -e[j]);
        }
      }
    }
    d[i] = p[iz + i];
    p[iz + i] = scale * std::sqrt(h);
  }
}

// For every coordinate position, the order-vector of basis entries is
// multiplied by the reflectors stored in p, the one of the last row first.
// Positions are taken in tiles of kTile, each position with the same
// operations in the same order as alone.
void rotate_basis_by_reflectors(int32_t order, int32_t n, const double* p, double* q) {
  constexpr int32_t kTile = 64;
  std::vector<double> x(static_cast<size_t>(order) * kTile);
  double s[kTile];
  for (int32_t start = 0; start < n; start += kTile) {
    const int32_t w = n - start < kTile ? n - start : kTile;
    for (int32_t i = 0; i < order; ++i)
      std::memcpy(&x[static_cast<size_t>(i) * kTile], q + static_cast<int64_t>(i) * n + start,
                  sizeof(double) * static_cast<size_t>(w));
    for (int32_t r = order - 1; r >= 1; --r) {
      const double* u = p + static_cast<int64_t>(r) * (r + 1) / 2;
      const double h = u[r];
      if (h == 0) continue;
      for (int32_t t = 0; t < w; ++t) s[t] = 0;
      for (int32_t c = 0; c < r; ++c) {
        const double uc = u[c];
        const double* xc = &x[static_cast<size_t>(c) * kTile];
        for (int32_t t = 0; t < w; ++t) s[t] += uc * xc[t];
      }
      for (int32_t t = 0; t < w; ++t) s[t] = (s[t] / h) / h;
      for (int32_t c = 0; c < r; ++c) {
        const double uc = u[c];
        double* xc = &x[static_cast<size_t>(c) * kTile];
        for (int32_t t = 0; t < w; ++t) xc[t] -= s[t] * uc;
      }
    }
    for (int32_t i = 0; i < order; ++i)
      std::memcpy(q + static_cast<int64_t>(i) * n + start, &x[static_cast<size_t>(i) * kTile],
                  sizeof(double) * static_cast<size_t>(w));
  }
}

// Cholesky QR twice: the Gram matrix G = Q Q^T in one symmetric product,
// G = R^T R, Q := R^-T Q. That reads the vectors a few times instead of
// count / 2 times. It is as accurate as Gram-Schmidt while every vector
// keeps a good part of its length after the earlier ones are taken out of
// it, as the restart's vectors do (nearly orthonormal already). When one
// keeps less than a thousandth of it, or a factor fails, the Gram-Schmidt
// loop runs instead.
void orthonormalize_basis(double* q, int32_t n, int32_t count, double* gram) {
  double* length = gram + static_cast<int64_t>(count) * count;
  for (int pass = 0; pass < 2; ++pass) {
    guarded_dsyrk_upper(count, n, q, n, gram, count);
    for (int32_t i = 0; i < count; ++i)
      length[i] = std::sqrt(gram[static_cast<int64_t>(i) * count + i]);
    bool ok = guarded_cholesky_upper(count, gram, count) == 0;
    for (int32_t i = 0; ok && i < count; ++i) {
      const double r = gram[static_cast<int64_t>(i) * count + i];
      ok = std::isfinite(r) && r > 1e-3 * length[i] && r > norm_floor;
    }
    if (!ok) {
      for (int32_t i = 0; i < count; ++i) {
        double* y = q + static_cast<int64_t>(i) * n;
        orthogonalize_against(y, q, n, i);
        normalize_vector(y, n);
      }
      return;
    }
    guarded_dtrsm_upper_trans(count, n, gram, count, q, n);
  }
}

int lanczos_check_sizes(int32_t* p_ref, int32_t* k_ref, int32_t m, int32_t n,
                        const lanczos_sink& sink) {
  int32_t d = m < n ? m : n;
  int32_t k = *k_ref, p = *p_ref;
  bool k_msg = false, p_msg = false;
  if (d < 8) return 53;
  if (p <= 0) {
    p = d > 1000 ? 75 : d > 500 ? 50 : 25;
    p_msg = true;
  }
  if (k == 1) {
    k = 2;
    k_msg = true;
    if (p < 6 || p > d - 2) {
      p = recompute_p(d, 2);
      p_msg = true;
    }
  } else if (k >= 2 && k <= d - 6) {
    if (p < 6 || p > d - k) {
      p = recompute_p(d, k);
      p_msg = true;
    }
  } else if (k > d - 6) {
    if (p > 6 && p > d - 2) {
      k = d - p;
    } else {
      sink.say(lanczos_msg_p_forced, k + 6, p);
      p = 6;
    }
  }
  if (k > d - 6) {
    k = d / 2;
    k_msg = true;
  }
  if (p > d / 4 && k + p > d - 10) {
    p = d / 4;
    p_msg = true;
  }
  if (p < 6) return 53;
  if (k_msg) sink.say(lanczos_msg_k_changed, k);
  if (p_msg) sink.say(lanczos_msg_p_changed, p);
  *k_ref = k;
  *p_ref = p;
  return 0;
}

namespace {

// One run of the restarted Lanczos decomposition: its sizes, the basis
// and the projected problem, and the steps of a cycle.
struct lanczos_run {
  const sparse_cell* entries;
  const int32_t* row_counts;
  int32_t m, n;
  double* v_out;
  double* s_out;
  double tol;
  const lanczos_sink& sink;
  int32_t k = 0, p = 0, s = 0;
  // The Ritz vectors live in v_out, position by position (vector i at
  // v_out[d * kc + i]): the layout of the output, so no second n x k
  // buffer is needed. Their stride stays kc even when k shrinks.
  int32_t kc = 0;
  double* ritz = v_out;
  const int64_t nn = n;
  std::vector<double> work{}, alpha{}, beta{}, theta{}, z{}, coupling{}, scratch{}, reflect{},
      gram{};
  work_area basis_area{};
  double* q = nullptr;
  int32_t nconv = 0, locked = 0, restarts = 0, breakdowns = 0, total_breakdowns = 0;
  bool reduced = false;
  int32_t rstate = 100;

  double* slot(int32_t j) { return q + j * nn; }
  double Z(int32_t i, int32_t l) const {
    return z[static_cast<size_t>(i) * static_cast<size_t>(s) + static_cast<size_t>(l)];
  }
  bool allocate();
  bool fresh_direction(int32_t j);
  bool start_cycle();
  bool extend(int32_t j0);
  bool restart_after_breakdown();
  void thick_restart();
  void write_output();
};

// The work vectors and the basis; false (the message said) without memory.
bool lanczos_run::allocate() {
  try {
    work.assign(static_cast<size_t>(m), 0.0);
    alpha.assign(static_cast<size_t>(s), 0.0);
    beta.assign(static_cast<size_t>(s + 1), 0.0);
    theta.assign(static_cast<size_t>(s), 0.0);
    z.assign(static_cast<size_t>(s) * static_cast<size_t>(s), 0.0);
    coupling.assign(static_cast<size_t>(s), 0.0);
    reflect.assign(static_cast<size_t>(k + 1) * static_cast<size_t>(k), 0.0);
    gram.assign(static_cast<size_t>(k + 2) * static_cast<size_t>(k + 3), 0.0);
    scratch.reserve(static_cast<size_t>(s) * s + 4 * static_cast<size_t>(s) + 2);
  } catch (const std::bad_alloc&) {
    sink.say(lanczos_msg_memory);
    return false;
  }
  if (!basis_area.reserve(static_cast<size_t>((s + 1) * nn))) {
    sink.say(lanczos_msg_memory);
    return false;
  }
  q = basis_area.data();
  return true;
}

// Slot j after a breakdown: normalizing it left nothing (beta[j] <= the
// floor), so slots 0..j-1 span an invariant subspace of the Gram matrix. The
// coupling becomes 0, which splits the projected matrix there (the values of
// the block above are exact), and slot j takes a random unit vector
// orthogonal to the basis, from which the iteration explores the rest of the
// space. Slot s, the residual of the cycle, stays zero. False when no such
// vector is found (the basis fills the space).
bool lanczos_run::fresh_direction(int32_t j) {
  beta[static_cast<size_t>(j)] = 0;
  if (j >= s) return true;
  double* y = slot(j);
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (int64_t i = 0; i < nn; ++i) y[i] = lxutil_random(&rstate) - 0.5;
    normalize_vector(y, n);
    // Twice: what is left of a unit vector may be small beside the parts
    // taken out.
    orthogonalize_against(y, q, n, j);
    orthogonalize_against(y, q, n, j);
    if (normalize_vector(y, n) > 1e-6) return true;
  }
  std::memset(y, 0, sizeof(double) * static_cast<size_t>(nn));
  return false;
}

// First step of a cycle from q_0; false at a breakdown that leaves no new
// direction.
bool lanczos_run::start_cycle() {
  std::memset(slot(1), 0, sizeof(double) * static_cast<size_t>(nn));
  gram_times_vector(entries, row_counts, slot(0), slot(1), work.data(), m);
  alpha[0] = guarded_ddot(slot(0), slot(1), n);
  guarded_daxpy(slot(1), slot(0), n, -alpha[0]);
  beta[1] = normalize_vector(slot(1), n);
  return beta[1] > norm_floor || fresh_direction(1);
}

// Extends the basis from slot j0 to slot s; false at a breakdown that leaves
// no new direction.
bool lanczos_run::extend(int32_t j0) {
  for (int32_t j = j0; j <= s; ++j) {
    double* y = slot(j);
    std::memset(y, 0, sizeof(double) * static_cast<size_t>(nn));
    gram_times_vector(entries, row_counts, slot(j - 1), y, work.data(), m);
    alpha[j - 1] = guarded_ddot(slot(j - 1), y, n);
    guarded_daxpy(y, slot(j - 1), n, -alpha[j - 1]);
    guarded_daxpy(y, slot(j - 2), n, -beta[j - 1]);
    orthogonalize_against(y, q, n, j);
    beta[j] = normalize_vector(y, n);
    if (beta[j] <= norm_floor && !fresh_direction(j)) return false;
  }
  return true;
}

// After a breakdown: a new random start, with smaller sizes after
// repeated ones; false when the breakdowns are too many.
bool lanczos_run::restart_after_breakdown() {
  ++breakdowns;
  if (++total_breakdowns >= max_total_breakdowns) {
    sink.say(lanczos_msg_restart_limit, restarts);
    return false;
  }
  std::memset(q, 0, sizeof(double) * static_cast<size_t>(s * nn));
  for (int64_t i = 0; i < nn; ++i) q[i] = lxutil_random(&rstate);
  normalize_vector(q, n);
  if (breakdowns >= breakdowns_before_shrink && (k > 2 || p > 4)) {
    if (!reduced) {
      reduced = true;
      sink.say(lanczos_msg_shrink);
      if (k > 2) k = static_cast<int32_t>(0.75 * k);
    }
    if (p > 4) p = static_cast<int32_t>(0.75 * p);
    breakdowns = 0;
    s = k + p;
    if (nconv > k) nconv = k;
    if (locked > nconv) locked = nconv;
  }
  return true;
}

// Thick restart from the k leading Ritz vectors (the accepted ones
// among them, which the same product forms).
void lanczos_run::thick_restart() {
  ritz_vectors(q, n, s, z.data(), 0, k, ritz, kc);
  orthogonalize_against(slot(s), q, n, s);
  for (int32_t i = 0; i < k; ++i)
    coupling[static_cast<size_t>(i)] = beta[static_cast<size_t>(s)] * Z(i, s - 1);
  double* arrow = z.data();
  for (int32_t i = 0; i < k; ++i) {
    double* row = arrow + static_cast<int64_t>(i) * (i + 1) / 2;
    for (int32_t c = 0; c < i; ++c) row[c] = 0;
    row[i] = theta[static_cast<size_t>(i)];
  }
  double* last_row = arrow + static_cast<int64_t>(k) * (k + 1) / 2;
  for (int32_t c = 0; c < k; ++c) last_row[c] = coupling[static_cast<size_t>(c)];
  double* next = slot(k + 1);
  std::memset(next, 0, sizeof(double) * static_cast<size_t>(nn));
  gram_times_vector(entries, row_counts, slot(s), next, work.data(), m);
  double a = guarded_ddot(slot(s), next, n);
  last_row[k] = a;
  alpha[static_cast<size_t>(k)] = a;
  guarded_daxpy(next, slot(s), n, -a);
  guarded_dgemv(false, n, k, -1.0, ritz, kc, coupling.data(), 1.0, next);
  beta[static_cast<size_t>(k + 1)] = normalize_vector(next, n);
  std::memcpy(slot(k), slot(s), sizeof(double) * static_cast<size_t>(nn));
  for (int32_t j = k + 2; j <= s; ++j)
    std::memset(slot(j), 0, sizeof(double) * static_cast<size_t>(nn));
  packed_tridiagonalize(k + 1, arrow, alpha.data(), beta.data());
  // The reflectors act on every position alike: their product M (k x k)
  // is formed once, then slots 0..k-1 = M times the Ritz vectors.
  std::fill(reflect.begin(), reflect.end(), 0.0);
  for (int32_t i = 0; i < k; ++i)
    reflect[static_cast<size_t>(i) * static_cast<size_t>(k) + static_cast<size_t>(i)] = 1.0;
  rotate_basis_by_reflectors(k + 1, k, arrow, reflect.data());
  guarded_dgemm(false, true, k, n, k, 1.0, reflect.data(), k, ritz, kc, 0.0, q, n);
  // Nothing left of slot k+1: the k+1 vectors span an invariant subspace (a
  // failed new direction leaves the slot zero, and the next step's breakdown
  // restarts the cycle).
  if (beta[static_cast<size_t>(k + 1)] <= norm_floor) fresh_direction(k + 1);
  orthonormalize_basis(q, n, k + 2, gram.data());
}

// Output: V from the Ritz vectors, zeroed small entries, the sign rule.
void lanczos_run::write_output() {
  if (nconv < k) {
    // The values past nconv were never computed: the caller keeps only the
    // converged pairs.
    sink.say(lanczos_msg_k_lowered, nconv, k);
    k = nconv;
  }
  if (k < kc)
    for (int64_t d = 0; d < nn; ++d)
      std::memmove(v_out + d * k, v_out + d * kc, sizeof(double) * static_cast<size_t>(k));
  for (int64_t e = 0; e < nn * k; ++e)
    if (std::fabs(v_out[e]) < output_zero) v_out[e] = 0.0;
  for (int32_t i = 0; i < k; ++i) {
    if (i == 0) {
      for (int64_t d = 0; d < nn; ++d) v_out[d * k] = std::fabs(v_out[d * k]);
      continue;
    }
    double first = 0;
    for (int64_t d = 0; d < nn && first == 0; ++d) first = v_out[d * k + i];
    bool negate = (i % 2 == 0) ? first < 0 : first > 0;
    if (negate)
      for (int64_t d = 0; d < nn; ++d) v_out[d * k + i] = -v_out[d * k + i];
  }
}

}  // namespace

int lanczos_svd(const sparse_cell* entries, int64_t, const int32_t* row_counts, int32_t m,
                int32_t n, double* v_out, double* s_out, int32_t* k_ref, int32_t* p_ref, double tol,
                int, const lanczos_sink& sink) {
  blas_one_thread();
  if (*k_ref < 1 || lanczos_check_sizes(p_ref, k_ref, m, n, sink) != 0) {
    sink.say(lanczos_msg_refused);
    return 869;
  }
  lanczos_run r{entries, row_counts, m, n, v_out, s_out, tol, sink};
  r.k = *k_ref;
  r.p = *p_ref;
  r.s = r.k + r.p;
  r.kc = r.k;
  if (!r.allocate()) return 800;
  for (int64_t i = 0; i < r.nn; ++i) r.q[i] = 1.0;
  normalize_vector(r.q, n);
  int32_t j0 = 2;
  bool fresh = true;
  for (;;) {
    if (fresh) j0 = 2;
    if ((fresh && !r.start_cycle()) || !r.extend(j0)) {
      if (!r.restart_after_breakdown()) break;
      fresh = true;
      continue;
    }
    // The projected problem.
    if (!tridiagonal_eigen(r.s, r.alpha.data(), r.beta.data(), r.theta.data(), r.z.data(),
                           r.scratch)) {
      sink.say(lanczos_msg_restart_limit, r.restarts);
      break;
    }
    // Pairs are accepted from the top down; their Ritz vectors are formed
    // together, in one pass over the basis.
    const int32_t first_new = r.nconv;
    for (int32_t i = r.nconv; i < r.s && r.nconv < r.k; ++i) {
      if (!(std::fabs(r.beta[static_cast<size_t>(r.s)] * r.Z(i, r.s - 1)) < tol)) break;
      if (r.theta[static_cast<size_t>(i)] < 0) return 53;
      s_out[i] = std::sqrt(r.theta[static_cast<size_t>(i)]);
      r.nconv = i + 1;
    }
    if (r.nconv >= r.k) {
      ritz_vectors(r.q, n, r.s, r.z.data(), first_new, r.nconv, r.ritz, r.kc);
      sink.say(lanczos_msg_converged);
      sink.say(lanczos_msg_restarts, r.restarts);
      break;
    }
    bool last = r.restarts >= max_restarts;
    if (last) sink.say(lanczos_msg_restart_limit, r.restarts);
    r.thick_restart();
    ++r.restarts;
    if (last) break;
    r.locked = r.nconv;
    sink.say(lanczos_msg_restart, r.restarts);
    fresh = false;
    j0 = r.k + 2;
  }
  r.write_output();
  *k_ref = r.k;
  *p_ref = r.p;
  return 0;
}

}  // namespace lxutil
