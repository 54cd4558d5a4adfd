// One implementation of the sparse tables of rows (d_int2 over d_int rows,
// d_float2 over d_float rows, d_strings2 over d_strings rows): a record
// holding a d_ptr `rows` (one row object per index, null for an absent row)
// and the table's own extent field. A row is created with capacity 100 on
// its first write; freeing the table walks the whole row array, so that a
// table read with holes frees all it holds.
//
// Each table type describes itself once (table record, row type, how a row
// is made, freed and zeroed, how the extent follows a write, and what is
// written for an absent row) and its C functions call these steps. Internal
// to the table sources.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace mvstd_detail {

// The defaults; a description restates only what differs.
struct row_table_description {
  static constexpr uint32_t kNewRowCapacity = 100;
  // Rows at or beyond this index are never created.
  static constexpr uint64_t kRowLimit = uint64_t{UINT32_MAX} + 1;
};

template <class D>
struct row_table {
  using Table = typename D::table;
  using Row = typename D::row;

  // No rows, a row array of capacity n. Null when no memory.
  static Table* make(uint32_t n) {
    auto* t = static_cast<Table*>(mem_calloc(sizeof(Table)));
    if (t == nullptr) return nullptr;
    t->rows = new_d_ptr(n);
    if (t->rows == nullptr) {
      mem_free(t);
      return nullptr;
    }
    return t;
  }

  static Row* row(const Table* t, uint32_t r) { return static_cast<Row*>(get_d_ptr(t->rows, r)); }

  // The row, created when absent; the extent follows. Null when no memory
  // or the row index is beyond the limit.
  static Row* row_for_write(Table* t, uint32_t r) {
    Row* x = row(t, r);
    bool created = x == nullptr;
    if (created) {
      if (r >= D::kRowLimit) return nullptr;
      x = D::new_row(D::kNewRowCapacity);
      if (x == nullptr) return nullptr;
      if (set_d_ptr(t->rows, r, x) == nullptr) {
        D::free_row(x);
        return nullptr;
      }
    }
    D::note_write(t, r, created);
    return x;
  }

  // Zero-fills every row; the rows stay.
  static void zero(Table* t) {
    for (uint32_t k = 0; k < t->rows->capacity; ++k)
      if (Row* x = row(t, k)) D::zero_row(x);
  }

  static void release(Table* t) {
    if (t == nullptr) return;
    for (uint32_t k = 0; k < t->rows->capacity; ++k)
      if (Row* x = row(t, k)) D::free_row(x);
    free_d_ptr(t->rows);
    mem_free(t);
  }

  // u32 `extent`, then per row 0 .. count - 1: u32 1 and the row's stored
  // form, or the description's absent word. 1, or 0 on a write error.
  static int write(FILE* stream, const Table* t, uint32_t extent, uint64_t count) {
    write_u32(stream, extent);
    for (uint64_t k = 0; k < count; ++k) {
      const Row* x = row(t, static_cast<uint32_t>(k));
      if (x) {
        write_u32(stream, 1);
        D::write_row(stream, x);
      } else {
        write_u32(stream, D::kAbsentRow);
      }
    }
    return std::ferror(stream) ? 0 : 1;
  }
};

}  // namespace mvstd_detail
