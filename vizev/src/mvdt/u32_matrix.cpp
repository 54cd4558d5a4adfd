// u32_matrix: a row heap drained as sorted distinct rows.
#include "mvdt/u32_matrix.h"

#include <cstring>

#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

// Rows are numbered from 1, so k must be at least 1. The product is taken in 64 bits so that a
// large matrix does not wrap: with width 3, row 4 starts at word 9.
inline uint32_t* row_at(const u32_matrix* m, uint32_t k) {
  return m->rows + uint64_t{k - 1} * m->width;
}

inline int cmp(const u32_matrix* m, uint32_t i, uint32_t j) {
  if (m->width == 1) {
    uint32_t a = m->rows[i - 1], b = m->rows[j - 1];
    return a < b ? -1 : a > b;
  }
  return compare_u32_rows(row_at(m, i), row_at(m, j), m->width * 4);
}

inline void swap_rows(u32_matrix* m, uint32_t i, uint32_t j) {
  uint32_t* a = row_at(m, i);
  uint32_t* b = row_at(m, j);
  for (uint32_t w = 0; w < m->width; ++w) {
    uint32_t t = a[w];
    a[w] = b[w];
    b[w] = t;
  }
}

}  // namespace

// The length is in bytes and rounded down to whole words. The first differing word decides, so
// word 0 weighs most.
int compare_u32_rows(const uint32_t* a, const uint32_t* b, uint32_t length_bytes) {
  for (uint32_t i = 0, n = length_bytes / 4; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

u32_matrix* new_u32_matrix(uint32_t capacity, uint32_t width) {
  if (width == 0) return nullptr;
  if (capacity == 0) capacity = 1;
  auto* m = static_cast<u32_matrix*>(mem_alloc(sizeof(u32_matrix)));
  if (!m) return nullptr;
  m->rows = static_cast<uint32_t*>(mem_alloc(uint64_t{capacity} * width * 4));
  if (!m->rows) {
    mem_free(m);
    return nullptr;
  }
  m->width = width;
  m->count = 0;
  m->capacity = capacity;
  return m;
}

int reserve_u32_matrix(u32_matrix* m, uint32_t rows) {
  if (rows <= m->capacity) return 1;
  // The old array stays in place until the new one exists, so a failure loses no row. Pointers
  // into the old array are stale afterwards.
  auto* a = static_cast<uint32_t*>(mem_calloc(uint64_t{rows} * m->width * 4));
  if (!a) return 0;
  std::memcpy(a, m->rows, uint64_t{m->count} * m->width * 4);
  mem_free(m->rows);
  m->rows = a;
  m->capacity = rows;
  return 1;
}

int append_u32_matrix(u32_matrix* m, const uint32_t* row) {
  uint32_t k = m->count + 1;
  // Growth comes when the new row number reaches the capacity: with capacity 4, the fourth row
  // doubles it to 8. The caller's row must not lie inside this matrix, since growing frees the old
  // array.
  if (k >= m->capacity && !reserve_u32_matrix(m, 2 * m->capacity)) return 0;
  m->count = k;
  std::memcpy(row_at(m, k), row, uint64_t{m->width} * 4);
  while (k > 1 && cmp(m, k, k / 2) < 0) {
    swap_rows(m, k, k / 2);
    k /= 2;
  }
  return 1;
}

uint32_t lookup_u32_matrix(d_int* out, u32_matrix* m) {
  // Room for every row and the end mark is secured before the first row leaves the heap, which is
  // why a failure changes nothing.
  const uint64_t words = uint64_t{m->width} * (uint64_t{m->count} + 2);
  if (words > UINT32_MAX || !resize_d_int(out, static_cast<uint32_t>(words))) return MV_NONE;
  auto* o = reinterpret_cast<uint32_t*>(out->data);
  const uint32_t w = m->width;
  uint64_t pos = 0;
  uint32_t written = 0;
  while (m->count) {
    const uint32_t* top = row_at(m, 1);
    // Equal rows come off the heap one after another, so comparing with the last row written finds
    // all repeats.
    if (written == 0 || std::memcmp(o + pos - w, top, uint64_t{w} * 4) != 0) {
      std::memcpy(o + pos, top, uint64_t{w} * 4);
      pos += w;
      ++written;
    }
    // Move the last row to the top and sift it down.
    if (m->count > 1) std::memcpy(row_at(m, 1), row_at(m, m->count), uint64_t{w} * 4);
    m->count--;
    uint32_t k = 1;
    for (;;) {
      uint32_t c = 2 * k;
      if (c > m->count) break;
      if (c + 1 <= m->count && cmp(m, c + 1, c) < 0) ++c;
      if (cmp(m, c, k) >= 0) break;
      swap_rows(m, c, k);
      k = c;
    }
  }
  o[pos] = MV_END;
  return written;
}

void clear_u32_matrix(u32_matrix* m) { m->count = 0; }

void free_u32_matrix(u32_matrix* m) {
  if (!m) return;
  mem_free(m->rows);
  mem_free(m);
}
