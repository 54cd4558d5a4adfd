// The sparse (Lanczos) decomposition and the dense one (against LAPACK's
// dgesdd on the same dense cut), on one thread. Without settings they run on
// a small synthetic term-by-document matrix. LXUTIL_SVD_MATRIX=prefix reads
// a term-major CSR matrix from prefix.shape ("terms docs nnz"),
// prefix.indptr and prefix.indices (int32) and prefix.data (float64)
// (bench/lxutil_svd/matrix.py writes them); LXUTIL_SVD_K sets k (default 100
// there, 20 otherwise); LXUTIL_SVD_OUT names a file that receives the
// singular values, one a line, and LXUTIL_SVD_V_OUT one that receives V
// (n x k doubles, row-major, native byte order). The dense cut is the first LXUTIL_SVD_CUT_TERMS
// terms (default 800) by the first LXUTIL_SVD_CUT_DOCS documents (1200).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lx_numerics.h"

// Compares three singular value decompositions: a sparse Lanczos one on a whole matrix, and two
// dense ones, lxutil_svd and LAPACK's dgesdd, on a top-left cut of it. load or synthetic fills a
// matrix with term-major cells; dense_cut expands part of that into a row-major array which both
// dense benchmarks share as input. Preparing the data is not timed. Each benchmark reports its
// largest singular value as s1, so the two dense results can be checked against each other.
extern "C" void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda,
                        double* s, double* u, const int* ldu, double* vt, const int* ldvt,
                        double* work, const int* lwork, int* iwork, int* info);

namespace {

// Cells lie row after row, and counts[r] says how many belong to term r; a cell's index is its
// document. There are no row offsets, so a reader must step over the counts of the earlier rows.
// The counts add up to cells.size().
struct matrix {
  int32_t m = 0, n = 0;
  std::vector<lxutil::sparse_cell> cells;
  std::vector<int32_t> counts;
};

// Succeeds only when count whole elements were read; bytes beyond them are ignored.
template <class T>
bool read_raw(const std::string& path, std::vector<T>& out, size_t count) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.resize(count);
  bool ok = std::fread(out.data(), sizeof(T), count, f) == count;
  std::fclose(f);
  return ok;
}

bool load(const char* prefix, matrix& a) {
  std::string p = prefix;
  FILE* f = std::fopen((p + ".shape").c_str(), "r");
  if (!f) return false;
  long long m = 0, n = 0, nnz = 0;
  bool ok = std::fscanf(f, "%lld %lld %lld", &m, &n, &nnz) == 3;
  std::fclose(f);
  // Dimensions are read as long long and checked first, so the casts to int32_t below cannot lose
  // anything.
  if (!ok || m <= 0 || n <= 0 || nnz < 0 || m > INT32_MAX || n > INT32_MAX) return false;
  std::vector<int32_t> indptr, indices;
  std::vector<double> data;
  if (!read_raw(p + ".indptr", indptr, static_cast<size_t>(m) + 1) ||
      !read_raw(p + ".indices", indices, static_cast<size_t>(nnz)) ||
      !read_raw(p + ".data", data, static_cast<size_t>(nnz)))
    return false;
  a.m = static_cast<int32_t>(m);
  a.n = static_cast<int32_t>(n);
  a.counts.resize(static_cast<size_t>(m));
  a.cells.resize(static_cast<size_t>(nnz));
  // The m + 1 row starts become lengths: indptr 0, 3, 5 gives counts 3 and 2.
  for (size_t r = 0; r < static_cast<size_t>(m); ++r) a.counts[r] = indptr[r + 1] - indptr[r];
  for (size_t e = 0; e < static_cast<size_t>(nnz); ++e) a.cells[e] = {indices[e], data[e]};
  return true;
}

void synthetic(matrix& a) {
  // Zipf-like term popularity, 20 distinct terms per document.
  a.m = 5000;
  a.n = 10000;
  std::mt19937 rng(42);
  std::vector<double> weights(static_cast<size_t>(a.m));
  // The weight falls slowly with the term number: term 0 gets 0.1 and term 90 gets 0.01, so it is
  // drawn a tenth as often.
  for (size_t t = 0; t < weights.size(); ++t) weights[t] = 1.0 / (static_cast<double>(t) + 10.0);
  std::discrete_distribution<int32_t> term(weights.begin(), weights.end());
  std::vector<std::vector<lxutil::sparse_cell>> rows(static_cast<size_t>(a.m));
  // Documents are the outer loop, so the cells of each row end up in ascending document order. The
  // total is 10000 * 20 = 200000 cells.
  for (int32_t d = 0; d < a.n; ++d)
    for (int i = 0; i < 20; ++i) rows[static_cast<size_t>(term(rng))].push_back({d, 1.0});
  for (auto& r : rows) {
    a.counts.push_back(static_cast<int32_t>(r.size()));
    a.cells.insert(a.cells.end(), r.begin(), r.end());
  }
}

void BM_LanczosSvd(benchmark::State& state) {
  matrix a;
  const char* prefix = std::getenv("LXUTIL_SVD_MATRIX");
  // The comma expression builds the synthetic matrix and yields false, so only a failed load leads
  // to the skip.
  if (prefix ? !load(prefix, a) : (synthetic(a), false)) {
    state.SkipWithError("matrix files not readable");
    return;
  }
  int32_t k0 = prefix ? 100 : 20;
  if (const char* e = std::getenv("LXUTIL_SVD_K")) k0 = std::atoi(e);
  // Room for at least two vectors is kept even when k is set to 0 or 1.
  std::vector<double> v(static_cast<size_t>(a.n) * static_cast<size_t>(k0 < 2 ? 2 : k0)),
      s(static_cast<size_t>(k0 < 2 ? 2 : k0));
  int32_t k = k0;
  int64_t restarts = 0;
  lxutil::lanczos_sink sink;
  sink.context = &restarts;
  // The lambda captures nothing and reaches restarts through the context pointer. The counter
  // holds the last number reported, or 0 if no such message came.
  sink.message = [](void* c, int32_t number, int64_t a1, int64_t) {
    if (number == lxutil::lanczos_msg_restarts) *static_cast<int64_t*>(c) = a1;
  };
  for (auto _ : state) {
    // k is passed by pointer and may come back changed, so each iteration starts again from the
    // requested value. The counters and output files use the value left by the last call.
    k = k0;
    int32_t p = 0;
    int rc =
        lxutil::lanczos_svd(a.cells.data(), static_cast<int64_t>(a.cells.size()), a.counts.data(),
                            a.m, a.n, v.data(), s.data(), &k, &p, 1e-6, 0, sink);
    if (rc != 0) state.SkipWithError("decomposition failed");
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["k"] = k;
  state.counters["nnz"] = static_cast<double>(a.cells.size());
  state.counters["restarts"] = static_cast<double>(restarts);
  state.counters["s1"] = s[0];
  state.counters["sk"] = s[static_cast<size_t>(k > 0 ? k - 1 : 0)];
  if (const char* out = std::getenv("LXUTIL_SVD_OUT")) {
    if (FILE* f = std::fopen(out, "w")) {
      for (int32_t i = 0; i < k; ++i) std::fprintf(f, "%.15g\n", s[static_cast<size_t>(i)]);
      std::fclose(f);
    }
  }
  if (const char* out = std::getenv("LXUTIL_SVD_V_OUT")) {
    const size_t count = static_cast<size_t>(a.n) * static_cast<size_t>(k);
    FILE* f = std::fopen(out, "wb");
    const bool written = f != nullptr && std::fwrite(v.data(), sizeof(double), count, f) == count;
    // fclose is checked too, because buffered data may fail to reach the disk only at that point.
    if (f == nullptr || std::fclose(f) != 0 || !written)
      state.SkipWithError("LXUTIL_SVD_V_OUT not written");
  }
}
BENCHMARK(BM_LanczosSvd)->Unit(benchmark::kSecond)->Iterations(1);

int env_int(const char* name, int fallback) {
  // An unset or empty variable gives the fallback.
  const char* e = std::getenv(name);
  return e && *e ? std::atoi(e) : fallback;
}

// The dense cut, row-major terms x documents; false (the benchmark skipped)
// when the matrix cannot be read.
bool dense_cut(benchmark::State& state, std::vector<double>& a, int32_t& m, int32_t& n) {
  matrix s;
  const char* prefix = std::getenv("LXUTIL_SVD_MATRIX");
  if (prefix ? !load(prefix, s) : (synthetic(s), false)) {
    state.SkipWithError("matrix files not readable");
    return false;
  }
  // A cut larger than the matrix shrinks to its size.
  m = std::min(s.m, env_int("LXUTIL_SVD_CUT_TERMS", 800));
  n = std::min(s.n, env_int("LXUTIL_SVD_CUT_DOCS", 1200));
  a.assign(static_cast<size_t>(m) * static_cast<size_t>(n), 0.0);
  const lxutil::sparse_cell* c = s.cells.data();
  for (int32_t r = 0; r < m; ++r) {
    // Cells of documents outside the cut are dropped, and positions without a cell keep the 0.0
    // from assign.
    for (int32_t e = 0; e < s.counts[static_cast<size_t>(r)]; ++e)
      if (c[e].index < n) a[static_cast<size_t>(r) * n + c[e].index] = c[e].value;
    c += s.counts[static_cast<size_t>(r)];
  }
  return true;
}

void BM_DenseSvd(benchmark::State& state) {
  std::vector<double> a0;
  int32_t m = 0, n = 0;
  if (!dense_cut(state, a0, m, n)) return;
  std::vector<double> a, v(static_cast<size_t>(n) * n), w(static_cast<size_t>(n)),
      rv1(static_cast<size_t>(n));
  for (auto _ : state) {
    // The decomposition gets a writable array, so each iteration works on a fresh copy; the
    // copying is part of the measured time.
    a = a0;
    if (lxutil::lxutil_svd(m, n, a.data(), v.data(), w.data(), rv1.data()) != 0)
      state.SkipWithError("decomposition failed");
    benchmark::DoNotOptimize(w.data());
  }
  state.counters["m"] = m;
  state.counters["n"] = n;
  state.counters["s1"] = w[0];
}
BENCHMARK(BM_DenseSvd)->Unit(benchmark::kSecond)->Iterations(1);

// LAPACK's divide-and-conquer SVD with the thin factors, on the same cut
// (column-major: the row-major terms x documents array is its transpose).
void BM_LapackDenseSvd(benchmark::State& state) {
  std::vector<double> a0;
  int32_t m = 0, n = 0;
  if (!dense_cut(state, a0, m, n)) return;
  // The same memory read column-major has documents as rows. With the default cut, rows = 1200,
  // cols = 800 and mn = 800. Transposing swaps the roles of U and V but leaves the singular values
  // unchanged.
  const int rows = n, cols = m, mn = std::min(rows, cols);
  std::vector<double> a, s(static_cast<size_t>(mn)), u(static_cast<size_t>(rows) * mn),
      vt(static_cast<size_t>(mn) * cols);
  std::vector<int> iwork(8 * static_cast<size_t>(mn));
  int info = 0, lwork = -1;
  double query = 0;
  // With lwork = -1 this only asks for the best workspace size, returned in query; a0 is not
  // decomposed and stays usable as the master copy.
  dgesdd_("S", &rows, &cols, a0.data(), &rows, s.data(), u.data(), &rows, vt.data(), &mn, &query,
          &lwork, iwork.data(), &info);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<size_t>(lwork));
  for (auto _ : state) {
    // dgesdd destroys its input, so the master is copied each time, as in BM_DenseSvd.
    a = a0;
    dgesdd_("S", &rows, &cols, a.data(), &rows, s.data(), u.data(), &rows, vt.data(), &mn,
            work.data(), &lwork, iwork.data(), &info);
    if (info != 0) state.SkipWithError("dgesdd failed");
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["m"] = m;
  state.counters["n"] = n;
  state.counters["s1"] = s[0];
}
BENCHMARK(BM_LapackDenseSvd)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
