// Sparse float table of d_float rows.
#include "mvdt/d_float2.h"

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/row_table.h"

namespace {

struct d_float2_description : mvstd_detail::row_table_description {
  using table = d_float2;
  using row = d_float;
  static constexpr uint32_t kAbsentRow = 0;
  static constexpr auto new_row = new_d_float;
  static constexpr auto free_row = free_d_float;
  static constexpr auto zero_row = zero_d_float;
  static constexpr auto write_row = write_d_float;
  // The row count follows every write.
  static void note_write(d_float2* t, uint32_t row, bool) {
    if (row >= t->row_count) t->row_count = row + 1;
  }
};
using table = mvstd_detail::row_table<d_float2_description>;

}  // namespace

d_float2* new_d_float2(uint32_t capacity) { return table::make(capacity); }

int set_d_float2(d_float2* t, uint32_t row, uint32_t column, float value) {
  d_float* r = table::row_for_write(t, row);
  return r && set_d_float(r, column, value) ? 1 : 0;
}

float get_d_float2(const d_float2* t, uint32_t row, uint32_t column) {
  const d_float* r = table::row(t, row);
  return r ? get_value_d_float(r, column) : 0.0f;
}

float* row_d_float2(const d_float2* t, uint32_t row) {
  const d_float* r = table::row(t, row);
  return r ? r->data : nullptr;
}

void clear_d_float2(d_float2* t) {
  table::zero(t);
  t->row_count = 0;
}

int write_d_float2(FILE* fp, const d_float2* t) {
  return table::write(fp, t, t->row_count, t->row_count);
}

d_float2* read_d_float2(FILE* fp) {
  stream_reader sr = make_stream_reader(fp);
  uint32_t r;
  if (!sr_read_u32(&sr, &r) || !sr_check_count(&sr, r, 4)) return nullptr;
  d_float2* t = new_d_float2(r);
  if (!t) return nullptr;
  for (uint32_t k = 0; k < r; k++) {
    uint32_t present, cap;
    if (!sr_read_u32(&sr, &present) || present > 1) goto bad;
    if (!present) continue;
    if (!sr_read_u32(&sr, &cap) || !sr_check_count(&sr, cap, 4)) goto bad;
    {
      d_float* row = new_d_float(cap);
      if (!row) goto bad;
      set_d_ptr(t->rows, k, row);
      for (uint32_t c = 0; c < cap; c++)
        if (!sr_read_float(&sr, &row->data[c])) goto bad;
    }
  }
  t->row_count = r;
  return t;
bad:
  free_d_float2(t);
  return nullptr;
}

void free_d_float2(d_float2* t) { table::release(t); }
