#include "lxscore_matrix.h"

#include <cmath>
#include <cstring>

#include "binding.h"

namespace qelmod {

void lxscore_matrix_free(lxscore_matrix* m) {
  if (m->pool) host_entry<30, 35, void (*)(qel::pool*)>()(m->pool);
  *m = lxscore_matrix{};
}

bool lxscore_matrix_alloc(lxscore_matrix* m, int32_t rows, int32_t columns, int32_t index_count) {
  lxscore_matrix_free(m);
  if (rows < 0 || columns < 0 || index_count < 0) return false;
  uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
  m->pool = host_entry<30, 32, qel::pool* (*)(uint64_t, uint64_t, uint32_t)>()(1024, 1024, 6);
  if (!m->pool) return false;
  auto* data = static_cast<double*>(m->pool->ops->alloc(m->pool, cells * 8 + 8, 0x2002));
  auto* index = static_cast<int32_t*>(
      m->pool->ops->alloc(m->pool, static_cast<uint64_t>(index_count) * 4 + 4, 0x2002));
  if (!data || !index) {
    lxscore_matrix_free(m);
    return false;
  }
  std::memset(data, 0, cells * 8);
  for (int32_t i = 0; i < index_count; ++i) index[i] = -1;
  m->rows = rows;
  m->columns = columns;
  m->data = data;
  m->index = index;
  m->index_count = index_count;
  return true;
}

namespace {
int32_t row_of(const lxscore_matrix* m, int32_t term) {
  if (!m || term < 1 || term > m->index_count) return -1;
  int32_t r = m->index[term - 1];
  return r >= 0 && r < m->rows ? r : -1;
}
}  // namespace

void lxscore_weight(term_count* counts, int32_t count, int32_t kind, const double* weights,
                    const lxscore_matrix* matrix) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t r = row_of(matrix, counts[i].term);
    if (r < 0) continue;
    double w = weights ? weights[r] : 1.0;
    double& c = counts[i].value;
    if (kind == 1) {
      if (c > 0) c = w;
    } else if (kind == 2) {
      c = std::log2(c + 1.0) * w;
    } else {
      c = c * w;
    }
  }
}

bool lxscore_project(double* out, int32_t k, const term_count* counts, int32_t count,
                     const lxscore_matrix* matrix, void (*no_row)(void* context, int32_t term),
                     void* context) {
  if (k < 0) return false;
  for (int32_t i = 0; i < k; ++i) out[i] = 0;
  for (int32_t i = 0; i < k; ++i)
    for (int32_t j = 0; j < count; ++j) {
      int32_t r = row_of(matrix, counts[j].term);
      if (r < 0) {
        if (i == 0 && no_row) no_row(context, counts[j].term);
        continue;
      }
      if (i < matrix->columns)
        out[i] += counts[j].value * matrix->data[static_cast<int64_t>(r) * matrix->columns + i];
    }
  double s = 0;
  for (int32_t i = 0; i < k; ++i) s += out[i] * out[i];
  double f = s > 1.110223024625157e-14 ? 1.0 / std::sqrt(s) : 0.0;
  for (int32_t i = 0; i < k; ++i) out[i] *= f;
  return true;
}

}  // namespace qelmod
