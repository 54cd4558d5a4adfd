// Weighted edit distance with an operation table.
#include "mvstd/edit_matrix.h"

#include <cmath>
#include <cstring>

#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"

namespace {

edit_cell* alloc_row(uint32_t cols) {
  return static_cast<edit_cell*>(mem_alloc(static_cast<uint64_t>(cols) * sizeof(edit_cell)));
}

// Makes every row hold at least `cols` cells and the table at least `rows`
// rows. Returns 1, or 0 with the matrix unchanged when memory ran out.
int enlarge(edit_matrix* m, uint32_t rows, uint32_t cols) {
  if (m->rows >= rows && m->cols >= cols) return 1;
  if (m->cols < cols) {
    // Every row is replaced; rows beyond the old count are added as well.
    uint32_t new_rows = m->rows >= rows ? m->rows : rows;
    edit_cell** table =
        static_cast<edit_cell**>(mem_calloc(static_cast<uint64_t>(new_rows) * sizeof(edit_cell*)));
    if (!table) return 0;
    for (uint32_t r = 0; r < new_rows; r++) {
      table[r] = alloc_row(cols);
      if (!table[r]) {
        for (uint32_t k = 0; k < r; k++) mem_free(table[k]);
        mem_free(table);
        return 0;
      }
    }
    for (uint32_t r = 0; r < m->rows; r++) mem_free(m->cell[r]);
    mem_free(m->cell);
    m->cell = table;
    m->rows = new_rows;
    m->cols = cols;
    return 1;
  }
  // Only the row count is short: extend the table, add rows of the current width.
  edit_cell** table =
      static_cast<edit_cell**>(mem_calloc(static_cast<uint64_t>(rows) * sizeof(edit_cell*)));
  if (!table) return 0;
  for (uint32_t r = m->rows; r < rows; r++) {
    table[r] = alloc_row(m->cols);
    if (!table[r]) {
      for (uint32_t k = m->rows; k < r; k++) mem_free(table[k]);
      mem_free(table);
      return 0;
    }
  }
  if (m->rows) std::memcpy(table, m->cell, static_cast<size_t>(m->rows) * sizeof(edit_cell*));
  mem_free(m->cell);
  m->cell = table;
  m->rows = rows;
  return 1;
}

}  // namespace

edit_matrix* new_edit_matrix(uint32_t rows, uint32_t cols) {
  edit_matrix* m = static_cast<edit_matrix*>(mem_calloc(sizeof(edit_matrix)));
  if (!m) return nullptr;
  if (!enlarge(m, rows, cols)) {
    mem_free(m);
    return nullptr;
  }
  return m;
}

void free_edit_matrix(edit_matrix* m) {
  if (!m) return;
  for (uint32_t r = 0; r < m->rows; r++) mem_free(m->cell[r]);
  mem_free(m->cell);
  mem_free(m);
}

float edit_distance_weighted(const char* s1, const char* s2, float a, float b, float c,
                             edit_matrix* m) {
  const size_t n1 = std::strlen(s1);
  const size_t n2 = std::strlen(s2);
  if (n1 >= UINT32_MAX || n2 >= UINT32_MAX) return EDIT_IMPOSSIBLE;
  const uint32_t len1 = static_cast<uint32_t>(n1);
  const uint32_t len2 = static_cast<uint32_t>(n2);
  if (!enlarge(m, len1 + 1, len2 + 1)) return EDIT_IMPOSSIBLE;
  edit_cell** t = m->cell;
  for (uint32_t k = 0; k <= len1; k++) t[k][0] = {EDIT_INSERT, static_cast<float>(k) * a};
  for (uint32_t l = 0; l <= len2; l++) t[0][l] = {EDIT_DELETE, static_cast<float>(l) * b};
  for (uint32_t d = 1; d <= len1; d++) {
    const edit_cell* up = t[d - 1];
    edit_cell* row = t[d];
    const unsigned char x = static_cast<unsigned char>(s1[d - 1]);
    for (uint32_t e = 1; e <= len2; e++) {
      const float f = up[e].cost + a;
      const float g = row[e - 1].cost + b;
      float h, o;
      if (x == static_cast<unsigned char>(s2[e - 1])) {
        h = up[e - 1].cost;
        o = EDIT_IMPOSSIBLE;
      } else {
        o = up[e - 1].cost + c;
        h = EDIT_IMPOSSIBLE;
      }
      if (f <= g && f <= h && f <= o) {
        row[e] = {EDIT_INSERT, f};
      } else if (g <= f && g <= h && g <= o) {
        row[e] = {EDIT_DELETE, g};
      } else if (h <= o) {
        row[e] = {EDIT_MATCH, h};
      } else {
        row[e] = {EDIT_REPLACE, o};
      }
    }
  }
  return t[len1][len2].cost;
}

float edit_distance_cost(const char* s1, const char* s2, float a, float b, float c) {
  edit_matrix* m = new_edit_matrix(100, 100);
  if (!m) return EDIT_IMPOSSIBLE;
  float r = edit_distance_weighted(s1, s2, a, b, c, m);
  free_edit_matrix(m);
  return r;
}

int edit_distance(const char* s1, const char* s2) {
  // nearbyint in the default rounding mode rounds halves to even.
  return static_cast<int>(std::nearbyint(edit_distance_cost(s1, s2, 1.0f, 1.0f, 1.0f)));
}

void print_edit_script(const char* s1, const char* s2, const edit_matrix* m) {
  size_t n1 = std::strlen(s1), n2 = std::strlen(s2);
  if (n1 >= m->rows || n2 >= m->cols) return;
  uint32_t i = static_cast<uint32_t>(n1), j = static_cast<uint32_t>(n2);
  while (i != 0 || j != 0) {
    switch (static_cast<edit_op>(m->cell[i][j].op)) {
      case EDIT_INSERT:
        if (i == 0) return;  // a table not computed on these strings
        host_printf("Insert %c at position %d\n", s1[i - 1], static_cast<int>(j));
        i--;
        break;
      case EDIT_DELETE:
        if (j == 0) return;
        host_printf("Delete %c at position %d\n", s2[j - 1], static_cast<int>(j));
        j--;
        break;
      case EDIT_REPLACE:
        if (i == 0 || j == 0) return;
        host_printf("Replace %c by %c position %d\n", s1[i - 1], s2[j - 1], static_cast<int>(j));
        i--;
        j--;
        break;
      case EDIT_MATCH:
        if (i == 0 || j == 0) return;
        i--;
        j--;
        break;
      default:
        return;
    }
  }
}
