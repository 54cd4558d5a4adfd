#include "mvstd/d_int2.h"

#include <memory>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {
constexpr uint32_t kNewRowCapacity = 100;
constexpr uint32_t kRowPresent = 1;
}  // namespace

d_int2* new_d_int2(uint32_t n) {
  auto* t = static_cast<d_int2*>(mem_calloc(sizeof(d_int2)));
  if (t == nullptr) return nullptr;
  t->rows = new_d_ptr(n);
  if (t->rows == nullptr) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

int32_t* set_d_int2(d_int2* t, uint32_t row, uint32_t column, int32_t value) {
  auto* r = static_cast<d_int*>(get_d_ptr(t->rows, row));
  if (r == nullptr) {
    r = new_d_int(kNewRowCapacity);
    if (r == nullptr) return nullptr;
    if (set_d_ptr(t->rows, row, r) == nullptr) {
      free_d_int(r);
      return nullptr;
    }
    if (static_cast<int64_t>(row) > t->max_row) t->max_row = static_cast<int32_t>(row);
  }
  return set_d_int(r, column, value);
}

int32_t get_d_int2(const d_int2* t, uint32_t row, uint32_t column) {
  auto* r = static_cast<const d_int*>(get_d_ptr(t->rows, row));
  return r ? get_d_int(r, column) : static_cast<int32_t>(MV_NONE);
}

int32_t* get_row_d_int2(const d_int2* t, uint32_t row) {
  auto* r = static_cast<const d_int*>(get_d_ptr(t->rows, row));
  return r ? r->data : nullptr;
}

void zero_d_int2(d_int2* t) {
  for (uint32_t k = 0; k < t->rows->capacity; ++k)
    if (auto* r = static_cast<d_int*>(t->rows->data[k])) zero_d_int(r);
}

void free_d_int2(d_int2* t) {
  if (t == nullptr) return;
  // Every row lies at or below the maximum row; walk the whole row array so
  // that a table read with holes frees all it holds.
  for (uint32_t k = 0; k < t->rows->capacity; ++k)
    free_d_int(static_cast<d_int*>(t->rows->data[k]));
  free_d_ptr(t->rows);
  mem_free(t);
}

int write_d_int2(FILE* stream, const d_int2* t) {
  write_u32(stream, static_cast<uint32_t>(t->max_row));
  for (uint32_t k = 0; k <= static_cast<uint32_t>(t->max_row); ++k) {
    auto* r = static_cast<const d_int*>(get_d_ptr(t->rows, k));
    if (r) {
      write_u32(stream, kRowPresent);
      write_d_int(stream, r);
    } else {
      write_u32(stream, MV_NONE);
    }
  }
  return std::ferror(stream) ? 0 : 1;
}

d_int2* read_d_int2(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t max_row;
  // Each row takes at least one word.
  if (!sr_read_u32(&r, &max_row) || max_row > INT32_MAX ||
      !sr_check_count(&r, uint64_t{max_row} + 1, sizeof(uint32_t)))
    return mvstd_detail::refuse_stored("d_int2", "read_d_int2");
  std::unique_ptr<d_int2, free_fn<free_d_int2>> t(new_d_int2(max_row + 1));
  if (!t) return nullptr;
  t->max_row = static_cast<int32_t>(max_row);
  for (uint32_t k = 0; k <= max_row; ++k) {
    uint32_t flag;
    if (!sr_read_u32(&r, &flag)) return mvstd_detail::refuse_stored("d_int2", "read_d_int2");
    if (flag == MV_NONE) continue;
    // read_d_int reports its own refusal.
    d_int* row = read_d_int(stream);
    if (row == nullptr) return nullptr;
    t->rows->data[k] = row;
  }
  return t.release();
}
