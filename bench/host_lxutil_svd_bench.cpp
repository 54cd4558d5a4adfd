// The sparse (Lanczos) decomposition on one thread. Without settings it runs
// on a small synthetic term-by-document matrix. LXUTIL_SVD_MATRIX=prefix
// reads a term-major CSR matrix from prefix.shape ("terms docs nnz"),
// prefix.indptr and prefix.indices (int32) and prefix.data (float64);
// LXUTIL_SVD_K sets k (default 100 there, 20 otherwise); LXUTIL_SVD_OUT names
// a file that receives the singular values, one a line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lx_numerics.h"

namespace {

struct matrix {
  int32_t m = 0, n = 0;
  std::vector<lxutil::sparse_cell> cells;
  std::vector<int32_t> counts;
};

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
  for (size_t t = 0; t < weights.size(); ++t) weights[t] = 1.0 / (static_cast<double>(t) + 10.0);
  std::discrete_distribution<int32_t> term(weights.begin(), weights.end());
  std::vector<std::vector<lxutil::sparse_cell>> rows(static_cast<size_t>(a.m));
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
  if (prefix ? !load(prefix, a) : (synthetic(a), false)) {
    state.SkipWithError("matrix files not readable");
    return;
  }
  int32_t k0 = prefix ? 100 : 20;
  if (const char* e = std::getenv("LXUTIL_SVD_K")) k0 = std::atoi(e);
  std::vector<double> v(static_cast<size_t>(a.n) * static_cast<size_t>(k0 < 2 ? 2 : k0)),
      s(static_cast<size_t>(k0 < 2 ? 2 : k0));
  int32_t k = k0;
  for (auto _ : state) {
    k = k0;
    int32_t p = 0;
    int rc =
        lxutil::lanczos_svd(a.cells.data(), static_cast<int64_t>(a.cells.size()), a.counts.data(),
                            a.m, a.n, v.data(), s.data(), &k, &p, 1e-6, 0, lxutil::lanczos_sink{});
    if (rc != 0) state.SkipWithError("decomposition failed");
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["k"] = k;
  state.counters["nnz"] = static_cast<double>(a.cells.size());
  state.counters["s1"] = s[0];
  state.counters["sk"] = s[static_cast<size_t>(k > 0 ? k - 1 : 0)];
  if (const char* out = std::getenv("LXUTIL_SVD_OUT")) {
    if (FILE* f = std::fopen(out, "w")) {
      for (int32_t i = 0; i < k; ++i) std::fprintf(f, "%.15g\n", s[static_cast<size_t>(i)]);
      std::fclose(f);
    }
  }
}
BENCHMARK(BM_LanczosSvd)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
