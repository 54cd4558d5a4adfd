#include "mvstd/d_int2.h"

#include <memory>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/row_table.h"

namespace {

struct d_int2_description : mvstd_detail::row_table_description {
  using table = d_int2;
  using row = d_int;
  static constexpr uint32_t kAbsentRow = MV_NONE;
  static constexpr auto new_row = new_d_int;
  static constexpr auto free_row = free_d_int;
  static constexpr auto zero_row = zero_d_int;
  static constexpr auto write_row = write_d_int;
  // The maximum row follows the rows created.
  static void note_write(d_int2* t, uint32_t row, bool created) {
    if (created && static_cast<int64_t>(row) > t->max_row) t->max_row = static_cast<int32_t>(row);
  }
};
using table = mvstd_detail::row_table<d_int2_description>;

}  // namespace

d_int2* new_d_int2(uint32_t n) { return table::make(n); }

int32_t* set_d_int2(d_int2* t, uint32_t row, uint32_t column, int32_t value) {
  d_int* r = table::row_for_write(t, row);
  return r ? set_d_int(r, column, value) : nullptr;
}

int32_t get_d_int2(const d_int2* t, uint32_t row, uint32_t column) {
  const d_int* r = table::row(t, row);
  return r ? get_d_int(r, column) : static_cast<int32_t>(MV_NONE);
}

int32_t* get_row_d_int2(const d_int2* t, uint32_t row) {
  const d_int* r = table::row(t, row);
  return r ? r->data : nullptr;
}

void zero_d_int2(d_int2* t) { table::zero(t); }
void free_d_int2(d_int2* t) { table::release(t); }

int write_d_int2(FILE* stream, const d_int2* t) {
  auto max_row = static_cast<uint32_t>(t->max_row);
  return table::write(stream, t, max_row, uint64_t{max_row} + 1);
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
