/*
 * Packs a table of integer rows into flat arrays: one of values, plus an offset and a length for
 * each row. A table comes from a d_int2 in one call, from a stored form, or from a builder that
 * gathers rows in growable lists until finish_static_d_int2 copies them into the final arrays. A
 * non-null values_list marks a builder that is still open. Until it is finished the final arrays
 * are null, and the lookups then answer as for a missing row.
 */
#include <cstring>
#include <memory>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Serves both states of a table, the open builder with its lists and the finished one with its
// arrays. It is also the deleter of static_own, so each early return after the record is made
// frees what was gathered so far.
void free_static(static_d_int2* t) {
  mem_free(t->row_lengths);
  mem_free(t->row_offsets);
  mem_free(t->values);
  free_d_int(t->lengths_list);
  free_d_int(t->offsets_list);
  free_d_int(t->values_list);
  mem_free(t);
}

using static_own = std::unique_ptr<static_d_int2, free_fn<free_static>>;

// The final arrays for R rows and V values (at least one element each, so
// that row addresses are always inside a block). 1, or 0 when no memory.
int alloc_arrays(static_d_int2* t, uint32_t rows, uint32_t values) {
  // The counts are set only once all three arrays exist. On failure the arrays already made stay
  // in t, and the caller has to free them.
  t->row_lengths = static_cast<uint32_t*>(mvstd_detail::new_elements(rows ? rows : 1, 4, nullptr));
  t->row_offsets = static_cast<uint32_t*>(mvstd_detail::new_elements(rows ? rows : 1, 4, nullptr));
  t->values = static_cast<int32_t*>(mvstd_detail::new_elements(values ? values : 1, 4, nullptr));
  if (!t->row_lengths || !t->row_offsets || !t->values) return 0;
  t->row_count = rows;
  t->value_count = values;
  return 1;
}

// Position of MV_END in the row, or MV_NONE when the row has none.
uint32_t marker_of(const d_int* row) {
  // The whole capacity is searched, so the first marker ends the row whatever lies behind it. A
  // marker at index 0 gives length 0, which is a valid empty row.
  for (uint32_t k = 0; k < row->capacity; ++k)
    if (static_cast<uint32_t>(row->data[k]) == MV_END) return k;
  return MV_NONE;
}

}  // namespace

// Rows 0 to n - 1 must all be present and hold an end marker; one bad row gives up the whole
// table. The marker is copied along with the values but not counted in the length: rows of 3 and 2
// values get offsets 0 and 4, lengths 3 and 2, and a value_count of 7.
static_d_int2* build_static_d_int2(const d_int2* t, uint32_t n) {
  static_own s(static_cast<static_d_int2*>(mem_calloc(sizeof(static_d_int2))));
  if (!s) return nullptr;
  // A starting guess only, since set_range_d_int is given every row whatever its length; 10 rows
  // start with room for 440 values. The sum is made in 64 bits and capped to what new_d_int can
  // take.
  uint64_t first_capacity = 4 * uint64_t{n} + 400;
  std::unique_ptr<d_int, free_fn<free_d_int>> gathered(
      new_d_int(first_capacity > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(first_capacity)));
  if (!gathered) return nullptr;
  // The number of rows is known, so their arrays are final now. The number of values is not, so
  // values is a one-element placeholder, replaced after the loop.
  if (!alloc_arrays(s.get(), n, 0)) return nullptr;
  uint64_t stored = 0;
  for (uint32_t r = 0; r < n; ++r) {
    auto* row = static_cast<const d_int*>(get_d_ptr(t->rows, r));
    uint32_t len = row ? marker_of(row) : MV_NONE;
    if (len == MV_NONE) {
      P_THROWF(MV_ERROR, "build_static_d_int2: row %u is absent or has no end marker", r);
      return nullptr;
    }
    // Offsets are stored as u32, so the total, markers included, has to stay within that range.
    if (stored + len + 1 > UINT32_MAX) {
      mvstd_detail::report_no_memory((stored + len + 1) * 4);
      return nullptr;
    }
    s->row_offsets[r] = static_cast<uint32_t>(stored);
    s->row_lengths[r] = len;
    if (!set_range_d_int(gathered.get(), static_cast<uint32_t>(stored), len + 1, row->data))
      return nullptr;
    stored += len + 1;
  }
  // The values move into a block of just the stored size, because the gathering list may have
  // spare capacity.
  auto* values = static_cast<int32_t*>(mvstd_detail::new_elements(stored ? stored : 1, 4, nullptr));
  if (values == nullptr) return nullptr;
  std::memcpy(values, gathered->data, stored * 4);
  mem_free(s->values);
  s->values = values;
  s->value_count = static_cast<uint32_t>(stored);
  return s.release();
}

// Here n is only a size hint, with three values assumed per row; row_count and next_offset start
// at 0 from the zeroed record.
static_d_int2* new_static_d_int2_builder(uint32_t n) {
  static_own s(static_cast<static_d_int2*>(mem_calloc(sizeof(static_d_int2))));
  if (!s) return nullptr;
  uint64_t values = 3 * uint64_t{n};
  s->lengths_list = new_d_int(n);
  s->offsets_list = new_d_int(n);
  s->values_list = new_d_int(values > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(values));
  if (!s->lengths_list || !s->offsets_list || !s->values_list) return nullptr;
  return s.release();
}

// Returns 1, or 0 with the row not counted. Rows lie end to end: adding 3 and then 2 values gives
// offsets 0 and 3 and leaves next_offset at 5.
int add_row_static_d_int2(static_d_int2* t, const int32_t* values, uint32_t n) {
  if (t->values_list == nullptr) return 0;  // already finished
  uint64_t end = uint64_t{t->next_offset} + n + 1;
  if (end > UINT32_MAX || t->row_count == UINT32_MAX) {
    mvstd_detail::report_no_memory(end * 4);
    return 0;
  }
  if (!set_d_int(t->offsets_list, t->row_count, static_cast<int32_t>(t->next_offset)) ||
      !set_d_int(t->lengths_list, t->row_count, static_cast<int32_t>(n)) ||
      !reserve_d_int(t->values_list, static_cast<uint32_t>(end)) ||
      !set_range_d_int(t->values_list, t->next_offset, n, values))
    return 0;
  // The counters move only after every list has taken its part, so what a failed call left in the
  // lists is overwritten by the next row.
  ++t->row_count;
  t->next_offset += n;
  return 1;
}

// Turns the builder into a finished table. Calling it again, or on a table that was built or read
// whole, does nothing and returns 1. After a failure the lists are intact, so more rows can be
// added or the call repeated.
int finish_static_d_int2(static_d_int2* t) {
  if (t->values_list == nullptr) return 1;
  uint32_t rows = t->row_count;
  uint32_t values = t->next_offset;
  if (!alloc_arrays(t, rows, values)) {
    mem_free(t->row_lengths);
    mem_free(t->row_offsets);
    mem_free(t->values);
    t->row_lengths = t->row_offsets = nullptr;
    t->values = nullptr;
    t->row_count = rows;  // the builder goes on
    t->value_count = 0;
    return 0;
  }
  // The lists are copied before they are freed; setting them to null afterwards is what closes the
  // builder to add_row_static_d_int2.
  if (rows) {
    std::memcpy(t->row_lengths, t->lengths_list->data, uint64_t{rows} * 4);
    std::memcpy(t->row_offsets, t->offsets_list->data, uint64_t{rows} * 4);
  }
  if (values) std::memcpy(t->values, t->values_list->data, uint64_t{values} * 4);
  free_d_int(t->lengths_list);
  free_d_int(t->offsets_list);
  free_d_int(t->values_list);
  t->lengths_list = t->offsets_list = t->values_list = nullptr;
  return 1;
}

// An open builder already counts rows while its arrays are null, hence the test of row_lengths. A
// stored value equal to MV_NONE looks the same as a missing one.
int32_t get_static_d_int2(const static_d_int2* t, uint32_t row, uint32_t i) {
  if (row >= t->row_count || t->row_lengths == nullptr || i >= t->row_lengths[row])
    return static_cast<int32_t>(MV_NONE);
  return t->values[t->row_offsets[row] + i];
}

uint32_t row_length_static_d_int2(const static_d_int2* t, uint32_t row) {
  return row < t->row_count && t->row_lengths ? t->row_lengths[row] : 0;
}

// Use the pointer together with row_length_static_d_int2, since rows added through the builder are
// stored without an end marker. An empty row still gives a non-null pointer.
const int32_t* row_static_d_int2(const static_d_int2* t, uint32_t row) {
  return row < t->row_count && t->row_offsets ? t->values + t->row_offsets[row] : nullptr;
}

void release_static_d_int2(static_d_int2* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  if (t->refcount < 2)
    free_static(t);
  else
    ref_drop(t->refcount);
}

// Writes type, version, both counts, then lengths, offsets and values, the order
// read_static_d_int2 expects. Errors are looked for once, at the end, through the stream's error
// flag.
int write_static_d_int2(FILE* stream, const static_d_int2* t) {
  write_u32(stream, STATIC_D_INT2_TYPE);
  write_u32(stream, STATIC_D_INT2_VERSION);
  write_u32(stream, t->row_count);
  write_u32(stream, t->value_count);
  write_u32_array(stream, t->row_lengths, t->row_count);
  write_u32_array(stream, t->row_offsets, t->row_count);
  write_u32_array(stream, reinterpret_cast<const uint32_t*>(t->values), t->value_count);
  return std::ferror(stream) ? 0 : 1;
}

static_d_int2* read_static_d_int2(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type, version, rows, values;
  if (!sr_read_u32(&r, &type) || !sr_read_u32(&r, &version))
    return mvstd_detail::refuse_stored("static_d_int2", "read_static_d_int2");
  // Another type or version gives a plain null, while a short or inconsistent form goes through
  // refuse_stored.
  if (type != STATIC_D_INT2_TYPE || version != STATIC_D_INT2_VERSION) return nullptr;
  // The counts are checked before memory of that size is requested: 3 rows and 10 values need 16
  // words of 4 bytes. The sum is 64-bit so that large counts cannot wrap.
  if (!sr_read_u32(&r, &rows) || !sr_read_u32(&r, &values) ||
      !sr_check_count(&r, 2 * uint64_t{rows} + values, 4))
    return mvstd_detail::refuse_stored("static_d_int2", "read_static_d_int2");
  static_own s(static_cast<static_d_int2*>(mem_calloc(sizeof(static_d_int2))));
  if (!s || !alloc_arrays(s.get(), rows, values)) return nullptr;
  if (!sr_read_bytes(&r, s->row_lengths, uint64_t{rows} * 4) ||
      !sr_read_bytes(&r, s->row_offsets, uint64_t{rows} * 4) ||
      !sr_read_bytes(&r, s->values, uint64_t{values} * 4))
    return mvstd_detail::refuse_stored("static_d_int2", "read_static_d_int2");
  // get_static_d_int2 indexes values with no check of its own, so every row must lie inside them.
  // In 32 bits an offset of 0xFFFFFFFF plus a length of 2 would wrap to 1 and pass.
  for (uint32_t k = 0; k < rows; ++k)
    if (uint64_t{s->row_offsets[k]} + s->row_lengths[k] > values)
      return mvstd_detail::refuse_stored("static_d_int2", "read_static_d_int2");
  return s.release();
}

static_d_int2* load_static_d_int2(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  static_d_int2* t = nullptr;
  // check_magic consumes a header pair that write_static_d_int2 does not write, so whoever stores
  // a loadable file puts that pair first.
  if (check_magic(f, BIN_OLD_HEADER, STATIC_D_INT2_TYPE)) t = read_static_d_int2(f);
  fclose_file(f);
  return t;
}
