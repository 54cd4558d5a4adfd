// Factorization of the weighted term-by-document matrix: the dense path
// decomposes the whole matrix, the sparse path runs the Lanczos
// decomposition on the weighted cells (sampling documents on request); the
// term factors of the sparse path are folded in. Factor and singular value
// outputs.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {

namespace {

// Below this size an entry counts as 0, both in the dense factors and in the sums that are folded
// in.
constexpr double fold_zero = 1.110223024625157e-14;

// The decomposition's message numbers are those of the catalog's messages.
static_assert(lanczos_msg_converged == msg::svd_all_converged.number);
// decomposition_message hands the decomposition's numbers straight to code_message, so the two
// lists must agree; a number changed on one side alone stops the build.
static_assert(lanczos_msg_restarts == msg::svd_converged.number);
static_assert(lanczos_msg_restart_limit == msg::svd_stopped.number);
static_assert(lanczos_msg_restart == msg::svd_restart.number);
static_assert(lanczos_msg_shrink == msg::svd_breakdowns.number);
static_assert(lanczos_msg_k_changed == msg::k_set_by_decomposition.number);
static_assert(lanczos_msg_p_changed == msg::p_set.number);
static_assert(lanczos_msg_p_forced == msg::p_set_to_six.number);
static_assert(lanczos_msg_refused == msg::matrix_too_small.number);
static_assert(lanczos_msg_memory == msg::memory_exhausted.number);
static_assert(lanczos_msg_k_lowered == msg::k_lowered_to_converged.number);

// Messages of the sparse decomposition through the host.
void decomposition_message(void*, int32_t number, int64_t a1, int64_t a2) {
  const qel::message_id u = code_message(static_cast<uint32_t>(number));
  // The message arguments are passed on as int, so the 64-bit values are narrowed first.
  const int i1 = static_cast<int>(a1), i2 = static_cast<int>(a2);
  switch (number) {
    case lanczos_msg_p_forced:
      issue(u, i1, i2);
      break;
    case lanczos_msg_k_lowered:
      // This message takes three arguments, the first value being repeated at the end.
      issue(u, i1, i2, i1);
      break;
    case lanczos_msg_restart:
      qelmod::host_progress("decomposition", "restarts", static_cast<uint64_t>(a1), 0);
      issue(u, i1);
      break;
    case lanczos_msg_restarts:
    case lanczos_msg_restart_limit:
    case lanczos_msg_k_changed:
    case lanczos_msg_p_changed:
      issue(u, i1);
      break;
    default:
      issue(u);
      break;
  }
}

// Issues the message and hands back the caller's own code, because the steps report a lack of
// memory under different numbers, 532 and 800.
uint32_t fail_memory(uint32_t result) {
  issue(msg::memory_exhausted);
  return result;
}

// The value of every matrix cell of a term: calls f(row, value) for each
// included document holding the term (or a chain member).
template <class F>
uint32_t for_term_cells(lxutil_terms* terms, lxutil_term* t, int32_t cell_weight, F&& f) {
  if (lxutil_collect_term_cells(terms, t) != 0) return 532;
  for (int32_t k = 0; k < terms->touched_count; ++k) {
    lxutil_doc* d = terms->touched[k];
    // scratch is indexed by the document's position in docs, while the callback gets the matrix
    // row, which can differ once documents are left out.
    int32_t c = terms->scratch[d - terms->docs];
    if (c > 0 && d->row >= 0) f(d->row, lxutil_cell_value(cell_weight, c, t->weight));
  }
  // Runs after the last callback, so a callback must not leave by an exception; the counts would
  // stay and mix with the next term.
  lxutil_clear_scratch(terms);
  return 0;
}

// The one test for which terms have a matrix column. The filling, the copying of U and the folding
// in share it, and so agree on the terms they walk through.
bool matrix_term(const lxutil_terms* terms, const lxutil_term& t) {
  return t.key >= 0 && !t.parent && t.column >= 0 && t.column < terms->kept_terms;
}

// Progress of the dense decomposition through the host.
void dense_progress(void*, const char* phase, int step, int steps) {
  qelmod::host_progress(phase, "steps", static_cast<uint64_t>(step), static_cast<uint64_t>(steps));
}

// The weighted matrix, centred with CENTERDOCS (each document's mean over the
// kept terms taken out and kept in doc_means): entry (column j, row r) at
// j * term_stride + r * doc_stride of x, zeroed first.
uint32_t fill_dense(factor_options* fa, lxutil_terms* terms, int32_t cell_weight, double* x,
                    int64_t term_stride, int64_t doc_stride) {
  const int32_t m = terms->kept_terms, n = terms->nonempty_docs;
  // Cells that are not visited below must read 0, also when the same buffer is filled for a second
  // attempt.
  std::fill(x, x + static_cast<int64_t>(m) * n, 0.0);
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term* t = &terms->terms[i];
    if (!matrix_term(terms, *t)) continue;
    const int64_t col = t->column;
    qelmod::host_progress("building the dense matrix", "terms", static_cast<uint64_t>(i),
                          static_cast<uint64_t>(terms->term_count));
    // The strides choose the layout. With 3 terms and 2 documents, term 1 in document 1 goes to 1
    // + 1 * 3 = 4 with strides 1 and 3, and to 1 * 2 + 1 = 3 with strides 2 and 1.
    if (uint32_t rc = for_term_cells(terms, t, cell_weight, [&](int32_t row, double v) {
          x[col * term_stride + row * doc_stride] = v;
        }))
      return rc;
  }
  // The mean is taken over all m kept terms, absent ones included: a document with 3, 0, 0 has the
  // mean 1 and becomes 2, -1, -1.
  if (fa->doc_means && m > 0)
    for (int32_t r = 0; r < n && r < fa->doc_mean_count; ++r) {
      double sum = 0;
      for (int64_t j = 0; j < m; ++j) sum += x[j * term_stride + r * doc_stride];
      const double mean = sum / m;
      fa->doc_means[r] = mean;
      for (int64_t j = 0; j < m; ++j) x[j * term_stride + r * doc_stride] -= mean;
    }
  return 0;
}

// The leading k factors of the dense matrix into U (kept_terms x k, by
// column) and V (nonempty_docs x k, by row), and the k values into S.
int decompose_dense(factor_options* fa, lxutil_terms* terms, int32_t cell_weight, int32_t k,
                    std::vector<double>& u, std::vector<double>& v, uint32_t* rc) {
  // Takes one of two routes by whether k fits the smaller side. The return value is the status of
  // the decomposition, while a failure around it goes to *rc, with the status possibly 0; the
  // caller must look at *rc first.
  const int32_t m = terms->kept_terms, n = terms->nonempty_docs;
  const int32_t mn = m < n ? m : n;
  std::vector<double> x;
  try {
    x.resize(static_cast<size_t>(m) * static_cast<size_t>(n));
    if (k <= mn) {
      u.resize(static_cast<size_t>(m) * static_cast<size_t>(k));
      v.resize(static_cast<size_t>(n) * static_cast<size_t>(k));
    }
  } catch (const std::bad_alloc&) {
    *rc = fail_memory(800);
    return 0;
  }
  svd_progress progress;
  progress.phase = dense_progress;
  if (k <= mn) {
    // Document after document (column-major terms x documents), as LAPACK
    // takes it.
    int status = svd_retry;
    for (bool select : {true, false}) {
      // Filled anew for each attempt, because the decomposition gets the matrix as a writable
      // buffer. The second attempt runs only if the first asks for a retry.
      if ((*rc = fill_dense(fa, terms, cell_weight, x.data(), 1, m))) return 0;
      status =
          lxutil_svd_leading(m, n, k, x.data(), u.data(), v.data(), fa->s.data, select, &progress);
      if (status != svd_retry) break;
    }
    if (status == svd_no_memory) *rc = fail_memory(800);
    return status;
  }
  // More factors than the rank allows: the whole decomposition, whose
  // factors past min(m, n) have the value 0.
  std::vector<double> vfull, w;
  try {
    // This route needs all n columns of V, n * n values, before the leading k can be copied out.
    vfull.resize(static_cast<size_t>(n) * static_cast<size_t>(n));
    w.resize(static_cast<size_t>(n));
    u.resize(static_cast<size_t>(m) * static_cast<size_t>(k));
    v.resize(static_cast<size_t>(n) * static_cast<size_t>(k));
  } catch (const std::bad_alloc&) {
    *rc = fail_memory(800);
    return 0;
  }
  // Here the matrix lies term after term, n values each, since the left factors are read back from
  // x with that same stride.
  if ((*rc = fill_dense(fa, terms, cell_weight, x.data(), n, 1))) return 0;
  progress.phase(nullptr, "dense decomposition", 1, 3);
  int status = lxutil_svd(m, n, x.data(), vfull.data(), w.data(), nullptr);
  if (status == svd_no_memory) *rc = fail_memory(800);
  // w holds n values, so k must not exceed n; lxutil_factorize lowers it to that for the dense
  // path.
  for (int32_t i = 0; i < k; ++i) fa->s.data[i] = w[static_cast<size_t>(i)];
  for (int64_t j = 0; j < m; ++j)
    for (int64_t i = 0; i < k; ++i)
      u[static_cast<size_t>(j * k + i)] = x[static_cast<size_t>(j * n + i)];
  for (int64_t r = 0; r < n; ++r)
    for (int64_t i = 0; i < k; ++i)
      v[static_cast<size_t>(r * k + i)] = vfull[static_cast<size_t>(r * n + i)];
  return status;
}

// Runs the decomposition into work arrays and copies the rows in document and term order,
// recording in `index` which document or term each row belongs to.
uint32_t factorize_dense(factor_options* fa, lxutil_terms* terms, int32_t cell_weight) {
  const int32_t k = fa->k;
  std::vector<double> uk, vk;
  uint32_t rc = 0;
  const int status = decompose_dense(fa, terms, cell_weight, k, uk, vk, &rc);
  if (rc) return rc;
  int32_t r = 0;
  for (int32_t d = 0; d < terms->doc_count; ++d) {
    const lxutil_doc& doc = terms->docs[d];
    // r counts output rows while doc.row picks the source row, so skipped documents leave no gap
    // in V.
    if (doc.row < 0 || doc.filter != 0 || r >= fa->v.rows) continue;
    for (int32_t i = 0; i < k; ++i)
      fa->v.data[static_cast<int64_t>(r) * k + i] =
          vk[static_cast<size_t>(static_cast<int64_t>(doc.row) * k + i)];
    fa->v.index[r++] = doc.index;
  }
  r = 0;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    const lxutil_term& t = terms->terms[i];
    if (!matrix_term(terms, t) || t.filter != 0 || r >= fa->u.rows) continue;
    for (int32_t l = 0; l < k; ++l)
      fa->u.data[static_cast<int64_t>(r) * k + l] =
          uk[static_cast<size_t>(static_cast<int64_t>(t.column) * k + l)];
    // The index entry is the term's number in the table, not its column; the writer of the matrix
    // adds 1 to it.
    fa->u.index[r++] = i;
  }
  // Tiny entries outside the first column become 0; the first document's
  // entry is non-negative in even factors and non-positive in odd ones.
  for (qelmod::lxscore_matrix* x : {&fa->u, &fa->v})
    for (int64_t e = 0; e < static_cast<int64_t>(x->rows) * k; ++e)
      if (e % k != 0 && std::fabs(x->data[e]) < fold_zero) x->data[e] = 0;
  // The sign of a factor is arbitrary, so it is fixed by the first row of V: -0.3 in factor 0
  // turns into 0.3, and 0.2 in factor 1 into -0.2. U and V are flipped together, which leaves
  // their product unchanged.
  for (int32_t i = 0; i < k && fa->v.rows > 0; ++i) {
    double first = fa->v.data[i];
    if ((i % 2 == 0 && first < 0) || (i % 2 == 1 && first > 0)) {
      for (int32_t row = 0; row < fa->v.rows; ++row)
        fa->v.data[static_cast<int64_t>(row) * k + i] *= -1;
      for (int32_t row = 0; row < fa->u.rows; ++row)
        fa->u.data[static_cast<int64_t>(row) * k + i] *= -1;
    }
  }
  // The factors are stored whatever the status; a failed decomposition
  // still ends the step.
  if (status != 0) issue(msg::svd_not_converged);
  return status == 0 ? 0u : 897u;
}

// Draws one uniform number per document and filters those at or above x, so that about the share x
// remains. This changes the document filters and the filter stack of the run itself.
uint32_t sample_docs(double x, lxutil_terms* terms, filter_stack* stack, lxutil_run* run) {
  const int32_t n = terms->doc_count;
  random_stream* rs = new_random_stream(1234, lxutil_set_sysrandom, nullptr);
  std::vector<double> numbers;
  try {
    numbers.assign(static_cast<size_t>(n), 0.0);
  } catch (const std::bad_alloc&) {
    // Freed and set to null so that this failure and a failed stream end in the same message
    // below.
    free_random_stream(rs);
    rs = nullptr;
  }
  if (!rs) {
    return fail_with(msg::sampling_memory);
  }
  rs->count = n;
  rs->output = numbers.data();
  random_uniform(rs);
  free_random_stream(rs);
  // Tested before the depth is raised, as the sampling takes up a filter level of its own.
  if (stack->depth >= kMaxFilterLevels) {
    return fail_with(msg::filter_stack_full);
  }
  ++stack->depth;
  issue(msg::documents_sampled, x);
  size_t next = 0;
  for (int32_t d = 0; d < n; ++d) {
    if (terms->docs[d].row < 0) continue;
    // `next` moves only for documents that are in the matrix. With x = 0.25 the numbers 0.1, 0.6
    // and 0.25 keep just the first document.
    if (numbers[next++] >= x) lxutil_filter_doc(terms, stack, d, 0);
  }
  return lxutil_update_all(terms, run);
}

uint32_t factorize_sparse(factor_options* fa, lxutil_terms* terms, int32_t cell_weight,
                          lxutil_run* run) {
  fa->sampled = 0;
  // A share of 0 or below, or of 1 or more, means no sampling.
  if (fa->sample > 0 && fa->sample < 1) {
    fa->sampled = 1;
    if (uint32_t rc = sample_docs(fa->sample, terms, &run->stack, run)) return rc;
  }
  // Read after the sampling, which can change both sizes; values taken earlier would no longer fit
  // the matrix.
  const int32_t m = terms->kept_terms, n = terms->nonempty_docs;
  if (fa->doc_means && n < fa->doc_mean_count) fa->doc_mean_count = n;
  release_work_pool(fa->cell_pool);
  fa->cell_pool = lx_new_pool(1024, 1024, 6);
  // Cleared after the old pool is released, so that a failed new pool is caught by the null test
  // below and no stale pointer is used.
  fa->cells = nullptr;
  fa->cell_counts = nullptr;
  if (fa->cell_pool) {
    // The extra bytes keep the request above 0 for a matrix without cells.
    fa->cells = static_cast<sparse_cell*>(
        lx_alloc(fa->cell_pool,
                 static_cast<uint64_t>(terms->doc_cell_count) * sizeof(sparse_cell) + 16, 0x2002));
    fa->cell_counts =
        static_cast<int32_t*>(lx_alloc(fa->cell_pool, static_cast<uint64_t>(m) * 4 + 4, 0x2002));
    fa->cell_terms =
        static_cast<int32_t*>(lx_alloc(fa->cell_pool, static_cast<uint64_t>(m) * 4 + 4, 0x2002));
  }
  if (!fa->cells || !fa->cell_counts || !fa->cell_terms) return fail_memory(800);
  fa->cell_columns = m;
  for (int32_t c = 0; c < m; ++c) fa->cell_terms[c] = -1;
  int64_t next = 0;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term* t = &terms->terms[i];
    if (!matrix_term(terms, *t)) continue;
    int32_t count = 0;
    if (uint32_t rc = for_term_cells(terms, t, cell_weight, [&](int32_t row, double v) {
          // Cells beyond the room are not stored and not counted, so the counts add up to `next`
          // and continue to mark where each term's cells end.
          if (next < terms->doc_cell_count) {
            fa->cells[next++] = sparse_cell{row, v};
            ++count;
          }
        }))
      return rc;
    // The cells lie term after term and the counts by column, so a term's start is the sum of the
    // counts before it. Folding in walks them in that way and needs columns that rise with the
    // term order.
    fa->cell_counts[t->column] = count;
    fa->cell_terms[t->column] = i;
  }
  // CENTERDOCS: the means are computed; the decomposition is not centred.
  if (fa->doc_means && m > 0) {
    for (int64_t e = 0; e < next; ++e)
      if (fa->cells[e].index < fa->doc_mean_count)
        fa->doc_means[fa->cells[e].index] += fa->cells[e].value;
    // Divides by the number of kept terms, as the dense path does, and not by the document's
    // number of cells.
    for (int32_t r = 0; r < fa->doc_mean_count; ++r) fa->doc_means[r] /= m;
  }
  lanczos_sink sink;
  sink.message = decomposition_message;
  // Work copies, since the decomposition may change both. k is stored back only on success.
  int32_t k = fa->k, p = fa->p;
  int rc = lanczos_svd(fa->cells, next, fa->cell_counts, m, n, fa->v.data, fa->s.data, &k, &p,
                       fa->svd_tol, fa->center_docs, sink);
  if (rc != 0) return static_cast<uint32_t>(rc);
  fa->k = k;
  fa->v.rows = n;  // the documents left after sampling
  // Rows of V are reached by stepping `columns` values, so this must be the final k and not the
  // one that was asked for.
  fa->v.columns = k;
  fa->s.columns = k;
  // Pairs the rows of V with the remaining documents in document order.
  int32_t r = 0;
  for (int32_t d = 0; d < terms->doc_count && r < fa->v.rows; ++d)
    if (terms->docs[d].row >= 0) fa->v.index[r++] = terms->docs[d].index;
  return 0;
}

}  // namespace

// Cells, counts and term numbers live in cell_pool and the means in mean_pool. Releasing a pool
// ends the life of these arrays, so their pointers are cleared in the same step.
void lxutil_release_factors(factor_options* fa) {
  qelmod::lxscore_matrix_free(&fa->u);
  qelmod::lxscore_matrix_free(&fa->v);
  qelmod::lxscore_matrix_free(&fa->s);
  release_work_pool(fa->cell_pool);
  fa->cell_pool = nullptr;
  fa->cells = nullptr;
  fa->cell_counts = nullptr;
  fa->cell_terms = nullptr;
  fa->cell_columns = 0;
  release_work_pool(fa->mean_pool);
  fa->mean_pool = nullptr;
  fa->doc_means = nullptr;
  fa->doc_mean_count = 0;
}

// Reports how many singular values matter and sets recommended_k, which lxutil_write_svalues turns
// into the KEEP column. Expects the values in descending order.
void lxutil_recommend_factors(factor_options* fa) {
  const int32_t k = fa->s.columns;
  const double* s = fa->s.data;
  if (k < 1) return;
  const double eps = 1.110223024625157e-15, c = eps * s[0] * s[0], t = fa->svd_tol;
  // For a positive tolerance the second test means s[i] < c / t: with s[0] = 10 and t = 1e-6 the
  // limit is about 1.1e-7. The first test comes first so that a value of 0 is not divided by.
  auto tiny = [&](int32_t i) { return s[i] < eps || t < c / s[i]; };
  // In a descending list the last value is the smallest, so if it is large enough the search can
  // be left out.
  if (tiny(k - 1)) {
    if (k >= 2 && tiny(1)) {
      issue(msg::one_significant_value);
    } else {
      for (int32_t r = 2; r < k; ++r)
        if (tiny(r)) {
          issue(msg::significant_values, r + 1);
          break;
        }
    }
  }
  if (fa->resolution == 2) {
    fa->recommended_k = k;
  } else if (fa->resolution == 0 || fa->resolution == 1) {
    // The share of the summed squares that the factors have to exceed.
    double d = fa->resolution == 1 ? 0.83 : 0.67, total = 0, run = 0;
    for (int32_t i = 0; i < k; ++i) total += s[i] * s[i];
    for (int32_t i = 0; i < k; ++i) {
      run += s[i] * s[i];
      if (run > d * total) {
        // Stores the zero-based position of the factor that crosses the share, so that factor is
        // not counted. Five equal values of 1 need more than 4.15 at 0.83 and give 4, and more
        // than 3.35 at 0.67 and give 3.
        fa->recommended_k = i;
        break;
      }
    }
    // A dominant first factor would otherwise give 0 or 1; with two or more factors at hand the
    // recommendation is at least 2.
    if (fa->recommended_k < 2 && k > 1) fa->recommended_k = 2;
  } else {
    return;
  }
  issue(msg::k_set, fa->recommended_k);
}

// Picks the path, prepares the means, fits K= to the matrix, allocates V and S, and only then
// decomposes. A call starts afresh: earlier means and factors are dropped, and fa->k and
// fa->method hold what was really used afterwards.
uint32_t lxutil_factorize(factor_options* fa, lxutil_terms* terms, int32_t cell_weight,
                          lxutil_run* run) {
  if (fa->k < 1) {
    return fail_with(msg::k_at_least_one);
  }
  const int32_t m = terms->kept_terms, n = terms->nonempty_docs;
  // Method 1 goes by size: 100 terms take the dense path with 99 documents and the sparse one with
  // 100. Dividing as double avoids a 32-bit product of the two sizes.
  const bool dense = fa->method == 3 || (fa->method == 1 && 10000.0 / m > n);
  fa->u_read = fa->v_read = 0;
  release_work_pool(fa->mean_pool);
  fa->mean_pool = nullptr;
  fa->doc_means = nullptr;
  fa->doc_mean_count = 0;
  if (fa->center_docs) {
    // One mean per matrix row (sampling may lower the rows, never raise them).
    const int32_t rows = n > 0 ? n : 1;
    fa->mean_pool = lx_new_pool(static_cast<uint64_t>(rows) * 8, 1024, 6);
    if (fa->mean_pool)
      fa->doc_means =
          static_cast<double*>(lx_alloc(fa->mean_pool, static_cast<uint64_t>(rows) * 8, 0x2002));
    if (!fa->doc_means) return fail_memory(800);
    // The sparse path adds the cells into these means, so they have to start at 0.
    for (int32_t r = 0; r < rows; ++r) fa->doc_means[r] = 0;
    fa->doc_mean_count = n;
  }
  if (dense) {
    int32_t limit =
        terms->included_docs < terms->term_count ? terms->included_docs : terms->term_count;
    if (n < limit) limit = n;  // U and V keep the leading k of n columns
    if (fa->k > limit) {
      issue(msg::k_lowered, limit, fa->k);
      fa->k = limit;
    }
  } else {
    // The sparse decomposition keeps at most as many factors as the
    // matrix's smaller side (and lowers K= further itself): a larger K= is
    // lowered before its factor columns are allocated, as above.
    int32_t limit = m < n ? m : n;
    // The lower bound is 2, in line with the room for two factors that is allocated below.
    if (limit < 2) limit = 2;
    if (fa->k > limit) {
      issue(msg::k_lowered, limit, fa->k);
      fa->k = limit;
    }
  }
  const int32_t k = fa->k;
  const int32_t vk = k < 2 ? 2 : k;  // the sparse size check may raise k to 2
  if (!qelmod::lxscore_matrix_alloc(&fa->v, n, vk, terms->doc_count) ||
      !qelmod::lxscore_matrix_alloc(&fa->s, 1, vk, 0))
    return fail_memory(532);
  // The room is for vk columns, but the rows are stepped through by k, so `columns` is set back to
  // it.
  fa->v.columns = k;
  fa->s.columns = k;
  // The sparse path leaves U empty on purpose: lxutil_fold_in_u allocates U only if it finds none.
  qelmod::lxscore_matrix_free(&fa->u);
  if (!dense) {
    if (uint32_t rc = factorize_sparse(fa, terms, cell_weight, run)) return rc;
    // Set after success, it tells the later steps that the cells are at hand and that U is still
    // to be folded in.
    fa->method = 4;
    lxutil_recommend_factors(fa);
    return 0;
  }
  if (!qelmod::lxscore_matrix_alloc(&fa->u, m, k, terms->term_count)) return fail_memory(532);
  fa->method = 3;
  if (uint32_t rc = factorize_dense(fa, terms, cell_weight)) return rc;
  lxutil_recommend_factors(fa);
  return 0;
}

// Projects a new term given by its counts per document: the sum of count times V row, divided by
// the singular values. Counts 2 and 1 on rows holding 0.5 and 0.3 sum to 1.3, and a singular value
// of 2 makes it 0.65. k must not exceed the columns of v.
void lxutil_fold_in_term(double* out, int32_t k, int32_t count, const int32_t* rows,
                         const int32_t* counts, const qelmod::lxscore_matrix* v,
                         const qelmod::lxscore_matrix* s, bool normalize) {
  std::fill(out, out + k, 0.0);
  for (int32_t d = 0; d < count; ++d) {
    const double* vr = v->data + static_cast<int64_t>(rows[d]) * v->columns;
    for (int32_t i = 0; i < k; ++i) out[i] += counts[d] * vr[i];
  }
  if (s && s->data)
    for (int32_t i = 0; i < k && i < s->columns; ++i)
      if (s->data[i] != 0) out[i] /= s->data[i];
  if (normalize) {
    double sum = 0;
    for (int32_t i = 0; i < k; ++i) sum += out[i] * out[i];
    // The limit applies to the squared length; a term at or below it becomes all 0.
    double scale = sum > 1.110223024625157e-14 ? 1 / std::sqrt(sum) : 0.0;
    for (int32_t i = 0; i < k; ++i) out[i] *= scale;
  }
}

// Does the same projection for the stored cells of matrix column i. The cells have no start
// positions, so calls must follow the column order with one cursor that begins at 0; each call
// moves it on by counts[i].
void lxutil_fold_in_cells(double* out, int32_t k, const qelmod::lxscore_matrix* m,
                          const int32_t* counts, int32_t i, const sparse_cell* cells,
                          const qelmod::lxscore_matrix* s, double threshold, int64_t* cursor) {
  const sparse_cell* c = cells + *cursor;
  const int32_t count = counts[i];
  // The sums of all k factors grow together, cell by cell, so each cell
  // reads its row of m once.
  std::fill(out, out + k, 0.0);
  for (int32_t e = 0; e < count; ++e) {
    const double value = c[e].value;
    const double* mr = m->data + static_cast<int64_t>(c[e].index) * m->columns;
    for (int32_t f = 0; f < k; ++f) out[f] += value * mr[f];
  }
  for (int32_t f = 0; f < k; ++f) {
    // The threshold is applied to the sum before the division, so a small singular value cannot
    // lift rounding noise above it.
    double sum = std::fabs(out[f]) < threshold ? 0.0 : out[f];
    // A factor without a singular value, or with the value 0, becomes 0 and is not divided.
    double sv = f < s->columns ? s->data[f] : 0.0;
    out[f] = sv != 0 ? sum / sv : 0.0;
  }
  *cursor += count;
}

void lxutil_copy_row(double* out, int32_t r, const qelmod::lxscore_matrix* m, int32_t k) {
  const double* row = m->data + static_cast<int64_t>(r) * m->columns;
  std::copy(row, row + k, out);
}

// Builds U from V, S and the cells that factorize_sparse left behind, so those must not have been
// released. Repeating the call fills the same U again.
uint32_t lxutil_fold_in_u(factor_options* fa, lxutil_terms* terms) {
  const int32_t k = fa->k;
  if (!fa->u.data && !qelmod::lxscore_matrix_alloc(&fa->u, terms->kept_terms, k, terms->term_count))
    return fail_memory(532);
  int64_t cursor = 0;
  int32_t o = 0;
  for (int32_t i = 0; i < terms->term_count && o < fa->u.rows; ++i) {
    const lxutil_term& t = terms->terms[i];
    // A skipped term does not move the cursor, so it must be one without stored cells; otherwise
    // the following terms would read the wrong ones.
    if (!matrix_term(terms, t) || t.family_numdocs <= 0) continue;
    lxutil_fold_in_cells(fa->u.data + static_cast<int64_t>(o) * k, k, &fa->v, fa->cell_counts,
                         t.column, fa->cells, &fa->s, fold_zero, &cursor);
    fa->u.index[o++] = i;
  }
  // Lowered to the rows that were filled, so that readers do not run into the unused rest.
  fa->u.rows = o;
  return 0;
}

namespace {

// INDEX (the row's index entry + 1) and COL1..COLc of every row of x; with
// `zero_small` the entries below 1.110223024625157e-13 of every column but
// the first become 0 (in x too).
uint32_t write_rows(qelmod::lxscore_matrix* x, qel::ds_handle* ds, bool zero_small) {
  const int32_t c = x->columns;
  std::vector<std::string> names{"INDEX"};
  for (int32_t i = 1; i <= c; ++i) names.push_back("COL" + std::to_string(i));
  std::vector<const char*> ptrs;
  // Taken in a second loop after the names are complete, since growing the vector can move the
  // strings and leave the pointers dangling.
  for (const std::string& s : names) ptrs.push_back(s.c_str());
  lx_writer w;
  if (uint32_t rc = w.begin(ds, ptrs.data(), static_cast<int>(ptrs.size())))
    return rc == 22 ? 800 : rc;
  for (int32_t j = 0; j < x->rows; ++j) {
    w.set(1, x->index[j] + 1.0);
    for (int32_t i = 0; i < c; ++i) {
      double& e = x->data[static_cast<int64_t>(j) * c + i];
      if (zero_small && i > 0 && std::fabs(e) < 1.110223024625157e-13) e = 0;
      // Columns count from 1 and INDEX is the first, so factor 0 goes to column 2.
      w.set(i + 2, e);
    }
    if (uint32_t rc = w.row()) return rc;
  }
  return 0;
}

}  // namespace

// Clears small entries in x itself, so later users of the matrix see the same values that were
// written.
uint32_t lxutil_write_matrix(qelmod::lxscore_matrix* x, qel::ds_handle* ds) {
  return write_rows(x, ds, true);
}

// Folds U in before writing it, and writes the entries as they are.
uint32_t lxutil_write_sparse_u(qel::ds_handle* ds, factor_options* fa, lxutil_terms* terms) {
  if (uint32_t rc = lxutil_fold_in_u(fa, terms)) return rc;
  return write_rows(&fa->u, ds, false);
}

uint32_t lxutil_read_svalues(factor_options* fa, score_options* sc) {
  qel::ds_handle* ds = sc->s_in;
  int64_t observations = 0;
  int32_t variables = 0;
  if (!lx_obs_count(ds, &observations) || qelmod::host_attribute(ds, 95, &variables) != 0) {
    issue(msg::obs_count_unreadable);
    lx_end_step(1008);
    return 1008;
  }
  static const char* const kValueNames[] = {"SVALUES", "S", nullptr};
  int32_t value_var = lx_find_first(ds, kValueNames, nullptr);
  if (!value_var) {
    issue(msg::in_s_variable_unreadable, "SVALUES");
    return 531;
  }
  int32_t keep_var = lx_find_var(ds, "KEEP");
  // KEEP is optional: if it is absent or not of type 1, the step goes on with keep_var 0 and takes
  // each row.
  if (!keep_var) issue(msg::variable_not_in_data_warning, "KEEP", "IN_S");
  uint32_t type = 0;
  if (keep_var && (!lx_var_info(ds, keep_var, &type, nullptr) || type != 1)) {
    issue(msg::in_s_variable_unreadable, "KEEP");
    keep_var = 0;
  }
  if (!lx_var_info(ds, value_var, &type, nullptr) || type != 1) {
    issue(msg::in_s_variable_unreadable, "SVALUES");
    lx_end_step(1012);
    return 1012;
  }
  lx_reader r;
  // A negative count means that the number is not known, so the rows are counted in a pass of
  // their own and the reader is started again below.
  if (observations < 0) {
    observations = 0;
    if (!r.start(ds)) return 531;
    while (r.next() == 1) ++observations;
  }
  // The matrix counts its columns in 32 bits, so the larger count is refused before it is
  // narrowed.
  if (observations > INT32_MAX ||
      !qelmod::lxscore_matrix_alloc(&fa->s, 1, static_cast<int32_t>(observations), 0)) {
    issue(msg::memory_exhausted);
    return 532;
  }
  if (!r.start(ds)) return 531;
  // The rows are read to the end, so that the host finishes the reading.
  int32_t count = 0;
  bool ended = false;
  while (r.next() == 1) {
    if (ended || count >= observations) continue;
    // The first KEEP other than 1 ends the list for good: 1, 1, 0, 1 gives two values, not three.
    if (keep_var && r.number(keep_var) != 1) {
      ended = true;
      continue;
    }
    fa->s.data[count++] = r.number(value_var);
  }
  // The room may be larger than what was kept; readers go by `columns`.
  fa->s.columns = count;
  return 0;
}

// Writes k values, which s must hold, and marks the leading recommended_k with KEEP = 1. With 3 of
// 5 recommended, KEEP is 1, 1, 1, 0, 0, and lxutil_read_svalues takes back just the first three.
uint32_t lxutil_write_svalues(const qelmod::lxscore_matrix* s, qel::ds_handle* ds,
                              int32_t recommended_k, int32_t k) {
  static const char* const kNames[] = {"SVALUES", "KEEP"};
  lx_writer w;
  if (uint32_t rc = w.begin(ds, kNames, 2)) return rc;
  for (int32_t i = 0; i < k; ++i) {
    w.set(1, s->data[i]);
    w.set(2, i < recommended_k ? 1.0 : 0.0);
    if (uint32_t rc = w.row()) return rc;
  }
  return 0;
}

}  // namespace lxutil
