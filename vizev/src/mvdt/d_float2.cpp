// Sparse float table of d_float rows.
#include "mvdt/d_float2.h"

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

d_float* row_of(const d_float2* t, uint32_t row) {
  return static_cast<d_float*>(get_d_ptr(t->rows, row));
}

}  // namespace

d_float2* new_d_float2(uint32_t capacity) {
  d_float2* t = static_cast<d_float2*>(mem_calloc(sizeof(d_float2)));
  if (!t) return nullptr;
  t->rows = new_d_ptr(capacity);
  if (!t->rows) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

int set_d_float2(d_float2* t, uint32_t row, uint32_t column, float value) {
  d_float* r = row_of(t, row);
  if (!r) {
    r = new_d_float(100);
    if (!r) return 0;
    if (!set_d_ptr(t->rows, row, r)) {
      free_d_float(r);
      return 0;
    }
  }
  if (row >= t->row_count) t->row_count = row + 1;
  return set_d_float(r, column, value) ? 1 : 0;
}

float get_d_float2(const d_float2* t, uint32_t row, uint32_t column) {
  d_float* r = row_of(t, row);
  return r ? get_value_d_float(r, column) : 0.0f;
}

float* row_d_float2(const d_float2* t, uint32_t row) {
  d_float* r = row_of(t, row);
  return r ? r->data : nullptr;
}

void clear_d_float2(d_float2* t) {
  for (uint32_t k = 0; k < t->rows->capacity; k++)
    if (d_float* r = row_of(t, k)) zero_d_float(r);
  t->row_count = 0;
}

int write_d_float2(FILE* fp, const d_float2* t) {
  write_u32(fp, t->row_count);
  for (uint32_t k = 0; k < t->row_count; k++) {
    d_float* r = row_of(t, k);
    write_u32(fp, r ? 1 : 0);
    if (r) {
      write_u32(fp, r->capacity);
      for (uint32_t c = 0; c < r->capacity; c++) write_float(fp, r->data[c]);
    }
  }
  return std::ferror(fp) ? 0 : 1;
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

void free_d_float2(d_float2* t) {
  if (!t) return;
  for (uint32_t k = 0; k < t->rows->capacity; k++)
    if (d_float* r = row_of(t, k)) free_d_float(r);
  free_d_ptr(t->rows);
  mem_free(t);
}
