// Numeric kernels of LXUTIL: the guarded level-1 BLAS wrappers, the dense
// singular value decomposition, the restarted Lanczos decomposition of a
// sparse term-by-document matrix and the seeded uniform random stream. They
// use no host services: messages go to a caller-supplied sink.
#pragma once

#include <cstdint>

namespace lxutil {

// ------------------------------------------------------------ BLAS wrappers
// Each wrapper runs its BLAS call with the floating-point exceptions masked
// and then raises the first of overflow, division by zero and invalid
// operation that the call flagged, so the caller sees the same flags as from
// its own arithmetic.
double guarded_ddot(const double* x, const double* y, int32_t count);
double guarded_ddot_xstride(const double* x, int32_t incx, const double* y, int32_t count);
double guarded_ddot_strided(const double* x, int32_t incx, const double* y, int32_t incy,
                            int32_t count);
double guarded_dasum(const double* x, int32_t incx, int32_t count);
void guarded_daxpy(double* y, const double* x, int32_t count, double a);
void guarded_daxpy_strided(double* y, int32_t incy, const double* x, int32_t incx, int32_t count,
                           double a);
void guarded_axpy_into(double* z, const double* y, const double* x, int32_t count, double a);
double max_abs_entry(const double* x, int32_t count);
void plane_rotation(double* x, int32_t incx, double* y, int32_t incy, int32_t count, double c,
                    double s);
// Row-major C = alpha op(A) op(B) + beta C (C is m x n, op(A) m x k) and
// y = alpha op(A) x + beta y (A is m x n), guarded like the level-1 wrappers.
void guarded_dgemm(bool trans_a, bool trans_b, int32_t m, int32_t n, int32_t k, double alpha,
                   const double* a, int32_t lda, const double* b, int32_t ldb, double beta,
                   double* c, int32_t ldc);
void guarded_dgemv(bool trans, int32_t m, int32_t n, double alpha, const double* a, int32_t lda,
                   const double* x, double beta, double* y);
// y -= (y . q_i) q_i for the first `count` rows q_i of q (row stride n):
// classical Gram-Schmidt within blocks of project_block rows, the blocks in
// order (modified Gram-Schmidt between them), guarded like the level-1
// wrappers. A block's coefficients come from one read of its rows beside
// y and its update reads them again while they are still in the
// last-level cache, so y is read three times per block rather than per row.
constexpr int32_t project_block = 4;
void guarded_project_out(double* y, const double* q, int32_t n, int32_t count);
// The upper triangle of the row-major n x n C := A A^T (A n x k); the
// Cholesky factor of such a matrix in place (A = R^T R, R upper, the lower
// triangle untouched), 0 or LAPACK's positive info when A is not positive
// definite; and B := R^-T B for B n x m. Guarded like the level-1 wrappers.
void guarded_dsyrk_upper(int32_t n, int32_t k, const double* a, int32_t lda, double* c,
                         int32_t ldc);
int guarded_cholesky_upper(int32_t n, double* a, int32_t lda);
void guarded_dtrsm_upper_trans(int32_t n, int32_t m, const double* r, int32_t ldr, double* b,
                               int32_t ldb);

// The numerics run on the calling thread. They link the serial OpenBLAS
// build, which has no threads; should a threaded build be loaded in its
// place, it is told to use one thread (done when the module is loaded and
// again by each decomposition). blas_thread_count is what the BLAS reports
// (1 when it has no such control).
void blas_one_thread();
int blas_thread_count();

// -------------------------------------------------- dense decomposition
// Statuses of the dense decomposition besides 0, 1 and -(k+1).
constexpr int svd_no_memory = 2;  // LAPACK's workspace could not be allocated
constexpr int svd_retry = 3;      // lxutil_svd_leading: call again without select_pairs

// A = U diag(w) V^T of the m x n row-major matrix a (row stride n),
// computed by LAPACK's divide and conquer. On status 0, a holds U (its
// columns past min(m, n) zero), v (n x n, separate) holds V and w the
// singular values in decreasing order (zeros past min(m, n)); each pair of
// columns is signed by svd_order_and_sign. -1: LAPACK did not converge;
// svd_no_memory. rv1 (n doubles) is not used.
int lxutil_svd(int32_t m, int32_t n, double* a, double* v, double* w, double* rv1);
// The sign rule and the selection sort of the dense decomposition: entries
// of magnitude at most n * 1.110223024625157e-14 become 0; a pair whose
// entries sum to a clearly negative value, or, near zero, whose first
// clearly largest entry (U before V) is negative, is negated.
void svd_order_and_sign(int32_t m, int32_t n, double* a, double* v, double* w);

// Where the dense decomposition says how far it is: step of steps.
struct svd_progress {
  void (*phase)(void* context, const char* phase, int step, int steps) = nullptr;
  void* context = nullptr;
};

// The k leading singular values (s) and vectors of the m x n matrix x,
// column-major (document after document, leading dimension m; destroyed):
// U row-major m x k in u, V row-major n x k in v, each pair signed as
// svd_order_and_sign signs it. With select_pairs and k at most a quarter of
// min(m, n), only the k pairs are computed (bisection and inverse
// iteration); svd_retry then means the vectors were not orthonormal to
// 1e-9 and x must be filled again for a call without it, which takes the
// thin factors of the divide and conquer. REQUIRES: 1 <= k <= min(m, n).
// 0, -1 (no convergence), -2 (sizes refused), svd_no_memory or svd_retry.
int lxutil_svd_leading(int32_t m, int32_t n, int32_t k, double* x, double* u, double* v, double* s,
                       bool select_pairs, const svd_progress* progress);

// ------------------------------------------------ sparse decomposition
// One non-zero of a term row: the document column and the weighted value.
// Packed to 12 bytes: the Gram product streams the cells on every Lanczos
// step, so a quarter less memory to read.
#pragma pack(push, 4)
struct sparse_cell {
  int32_t index;
  double value;
};
#pragma pack(pop)
static_assert(sizeof(sparse_cell) == 12);

// Where the decomposition's messages (catalog 710) go. `number` is the
// message; a1 and a2 its numeric arguments. Message 21 also asks the caller
// to set the step's return code to 3000.
struct lanczos_sink {
  void (*message)(void* context, int32_t number, int64_t a1, int64_t a2) = nullptr;
  void* context = nullptr;
  void say(int32_t number, int64_t a1 = 0, int64_t a2 = 0) const {
    if (message) message(context, number, a1, a2);
  }
};

// Message numbers of the decomposition.
constexpr int32_t lanczos_msg_converged = 19;     // all wanted pairs converged
constexpr int32_t lanczos_msg_restarts = 5;       // number of thick restarts made
constexpr int32_t lanczos_msg_restart_limit = 6;  // restart limit reached
constexpr int32_t lanczos_msg_restart = 7;        // one thick restart made
constexpr int32_t lanczos_msg_shrink = 52;        // sizes reduced after breakdowns
constexpr int32_t lanczos_msg_k_changed = 54;
constexpr int32_t lanczos_msg_p_changed = 30;
constexpr int32_t lanczos_msg_p_forced = 21;
constexpr int32_t lanczos_msg_refused = 869;
constexpr int32_t lanczos_msg_memory = 800;
constexpr int32_t lanczos_msg_k_lowered = 895;  // fewer pairs converged than wanted

// The k largest singular values (s_out) and right singular vectors (v_out,
// n x k row-major) of the m x n matrix whose row r holds row_counts[r] cells,
// stored row after row in `entries`. k and p may be changed; the final k is
// the number of factors. Returns 0, 869 (sizes refused), 800 (memory) or 53
// (a negative Ritz value).
int lanczos_svd(const sparse_cell* entries, int64_t entry_count, const int32_t* row_counts,
                int32_t m, int32_t n, double* v_out, double* s_out, int32_t* k_ref, int32_t* p_ref,
                double tol, int centre_flag, const lanczos_sink& sink);

// Size check run first by lanczos_svd: 0 accepted (k and p adjusted), 53 refused.
int lanczos_check_sizes(int32_t* p_ref, int32_t* k_ref, int32_t m, int32_t n,
                        const lanczos_sink& sink);

// Building blocks, exposed for their tests.
void gram_times_vector(const sparse_cell* entries, const int32_t* row_counts, const double* x,
                       double* y, double* work, int32_t m);
double lxutil_random(int32_t* state);
double packed_row_dot(const double* p, int32_t r, const double* x, int32_t order);
void packed_tridiagonalize(int32_t order, double* p, double* d, double* e);
void rotate_basis_by_reflectors(int32_t order, int32_t n, const double* p, double* q);
// Basis vectors 0 .. count-1 (rows of q, n doubles each) made orthonormal
// in order, as Gram-Schmidt with the normalization floor makes them (the
// same vectors up to rounding; a vector with at most 1e-8 of its own left
// becomes zero). gram holds count * (count + 1) doubles of scratch.
void orthonormalize_basis(double* q, int32_t n, int32_t count, double* gram);
// Eigenvalues of the symmetric tridiagonal matrix with diagonal d[0..count-1]
// and subdiagonal e[1..count-1] (e[i] couples rows i-1 and i), computed by
// LAPACK's dstev block by block: theta receives them in decreasing order
// (equal values in block order), tags the number of each one's unreduced
// block. Negligible elements of e are set to 0 (they end a block) and e[0]
// to 2.0, the mark of the decreasing order. 0, or -(first row of the block
// + 1) when the solver does not converge. work holds count doubles.
int tridiag_eigenvalues(int32_t count, const double* d, double* e, double* theta, int16_t* tags,
                        double* work);
// The unit eigenvectors of the eigenvalues theta[0..count-1] of the matrix
// that tridiag_eigenvalues left (d, e, tags): vector i as row i of z (row
// stride nm), zero outside its block; a block of one row gets 1. 0, or a
// negative status when the solver does not converge. work5 holds
// 5 x count doubles.
int tridiag_eigenvectors(int32_t nm, int32_t count, const double* d, const double* e,
                         const double* theta, const int16_t* tags, double* z, double* work5);

// The smaller (int_min, int_min_b) or larger (int_max) of two integers.
inline int32_t int_min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t int_min_b(int32_t a, int32_t b) { return int_min(a, b); }
inline int32_t int_max(int32_t a, int32_t b) { return a > b ? a : b; }

// ----------------------------------------------------------- random stream
struct mt19937_state {
  uint32_t mt[624];
  int32_t mti;
  uint32_t mag01[2];
};

// Quantities derived from the parameters of the last call of each variate
// generator; a call with the same parameters reuses them. `valid` is clear
// until the first call, so a zeroed cache never matches a real request.
struct beta_cache {
  bool valid;
  double a, b, lo, hi, alpha, beta, gamma, delta, k1, k2;
};
struct gamma_cache {
  bool valid;
  double a, ap, bb, c, t, f;
  int32_t whole;
};
struct binomial_cache {
  bool valid;
  int32_t n;
  double p, pp, q0, r, g;
  bool underflow_noted;  // the underflow note is written once per stream
};
struct poisson_cache {
  bool valid;
  double mean, mode_p, mode_f, exp_mean, exp_rest;
  int32_t mode;
};
struct normal_cache {
  bool saved;  // `value` is the second of the last pair
  double value;
};

// Receives the stream's notes for the log (the binomial underflow).
using random_note_sink = void (*)(void* context, const char* text);

// A seeded source of uniform deviates in (0, 1) and of the variates drawn
// from them. `count` deviates (or normal variates) are drawn into `output`
// per call when it is set.
struct random_stream {
  mt19937_state* state;
  int32_t count;
  double* output;
  random_note_sink note;
  void* note_context;
  beta_cache beta;
  gamma_cache gamma;
  binomial_cache binomial;
  poisson_cache poisson;
  normal_cache normal;
};

// Called with the seed in effect when a stream is created (the procedure
// publishes it as SYSRANDOM).
using random_seed_sink = void (*)(void* context, uint32_t seed);

// Seed 0 seeds from the clock. Null when memory is short.
random_stream* new_random_stream(uint32_t seed, random_seed_sink publish = nullptr,
                                 void* context = nullptr);
void free_random_stream(random_stream* stream);
uint32_t random_next_word(random_stream* stream);
double random_uniform(random_stream* stream);

// Variates drawn from the stream's uniform deviates. Invalid parameters (a
// non-positive shape, a negative mean, p outside [0, 1], a negative trial
// count) give the missing value, a NaN. The binomial, Poisson and table
// variates are whole numbers held in doubles.
double random_beta(double a, double b, random_stream* stream);
double random_gamma(double a, random_stream* stream);
// Writes a note once per stream and gives the missing value when (1 - p)^n
// underflows.
double random_binomial(int32_t n, double p, random_stream* stream);
double random_poisson(double mean, random_stream* stream);
double random_cauchy(random_stream* stream);
// The smallest 1-based i whose cumulative probability reaches a uniform
// deviate, or count + 1 when none does.
double random_table(int32_t count, const double* probabilities, random_stream* stream);
// One standard normal variate, or, with `output` set, `count` of them into it
// (returning 0); with no output and a count other than 1, draws nothing and
// returns 1.
double random_normal(random_stream* stream);

}  // namespace lxutil
