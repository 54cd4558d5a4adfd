#include "lxscore_matrix.h"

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

}  // namespace qelmod
