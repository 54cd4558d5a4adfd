#include "mvstd/d_int.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

static_assert(std::endian::native == std::endian::little, "stored arrays are little-endian");

using mvstd_detail::new_elements;

namespace {

// Replaces the data by a zero-filled block of `capacity` elements holding the
// old ones. 1, or 0 when no memory (the array is unchanged).
int regrow(d_int* a, uint64_t capacity) {
  if (capacity > UINT32_MAX) capacity = UINT32_MAX;
  if (capacity <= a->capacity) return 1;
  auto* data = static_cast<int32_t*>(new_elements(capacity, sizeof(int32_t), a->pool));
  if (data == nullptr) return 0;
  if (a->capacity) std::memcpy(data, a->data, uint64_t{a->capacity} * sizeof(int32_t));
  if (a->pool == nullptr) mem_free(a->data);
  a->data = data;
  a->capacity = static_cast<uint32_t>(capacity);
  return 1;
}

// The size a growth to at least n asks for: the larger of n and 1.3 times
// the capacity, rounded to nearest.
uint64_t resize_target(const d_int* a, uint64_t n) {
  uint64_t grown = static_cast<uint64_t>(std::llround(1.3 * static_cast<double>(a->capacity)));
  return n > grown ? n : grown;
}

int resize64(d_int* a, uint64_t n) {
  if (a->capacity >= n) return 1;
  if (!a->valid) return 0;
  if (n > UINT32_MAX) {
    // More elements than a capacity can count: fail as an allocation does.
    mvstd_detail::report_no_memory(n * sizeof(int32_t));
    return 0;
  }
  return regrow(a, resize_target(a, n));
}

uint32_t list_count(const int32_t* list) {
  uint32_t n = 0;
  while (static_cast<uint32_t>(list[n]) != MV_END) ++n;
  return n;
}

}  // namespace

d_int* new_d_int(uint32_t n) {
  auto* a = static_cast<d_int*>(mem_calloc(sizeof(d_int)));
  if (a == nullptr) return nullptr;
  a->data = static_cast<int32_t*>(new_elements(n, sizeof(int32_t), nullptr));
  if (a->data == nullptr) {
    mem_free(a);
    return nullptr;
  }
  a->capacity = n;
  a->valid = 1;
  return a;
}

d_int* new_d_int_in_plmr(uint32_t n, plmr* pool) {
  if (pool == nullptr) return new_d_int(n);
  auto* a = static_cast<d_int*>(plmr_alloc(pool, sizeof(d_int)));
  if (a == nullptr) return nullptr;
  a->data = static_cast<int32_t*>(new_elements(n, sizeof(int32_t), pool));
  if (a->data == nullptr) return nullptr;
  a->capacity = n;
  a->valid = 1;
  a->pool = pool;
  return a;
}

void free_d_int(d_int* a) {
  if (a == nullptr || a->pool != nullptr) return;
  mem_free(a->data);
  mem_free(a);
}

int resize_d_int(d_int* a, uint32_t n) { return resize64(a, n); }

int reserve_d_int(d_int* a, uint32_t n) {
  if (a->capacity >= n) return 1;
  uint64_t twice = 2 * uint64_t{a->capacity};
  return resize64(a, n > twice ? n : twice);
}

int ensure_d_int(d_int* a, uint32_t n) { return resize64(a, n); }

int grow_by_d_int(d_int* a, uint32_t n) { return resize64(a, uint64_t{a->capacity} + n); }

int32_t get_d_int(const d_int* a, uint32_t i) { return i < a->capacity ? a->data[i] : 0; }

int32_t* set_d_int(d_int* a, uint32_t i, int32_t value) {
  if (i >= a->capacity) {
    uint64_t twice = 2 * uint64_t{a->capacity};
    uint64_t need = uint64_t{i} + 1;
    if (!resize64(a, need > twice ? need : twice)) return nullptr;
  }
  a->data[i] = value;
  return &a->data[i];
}

int32_t* add_to_d_int(d_int* a, uint32_t i, int32_t value) {
  if (i >= a->capacity) return nullptr;
  a->data[i] =
      static_cast<int32_t>(static_cast<uint32_t>(a->data[i]) + static_cast<uint32_t>(value));
  return &a->data[i];
}

int set_range_d_int(d_int* a, uint32_t i, uint32_t n, const int32_t* values) {
  if (!resize64(a, uint64_t{i} + n)) return 0;
  if (n) std::memcpy(a->data + i, values, uint64_t{n} * sizeof(int32_t));
  return 1;
}

uint32_t append_list_d_int(d_int* a, uint32_t i, const int32_t* list) {
  uint32_t n = list_count(list);
  if (!resize64(a, uint64_t{i} + n + 1)) return MV_NONE;
  std::memcpy(a->data + i, list, (uint64_t{n} + 1) * sizeof(int32_t));
  return n;
}

uint32_t set_list_d_int(d_int* a, const int32_t* list) { return append_list_d_int(a, 0, list); }

uint32_t remove_from_list_d_int(d_int* a, int32_t value) {
  uint32_t kept = 0;
  uint32_t j = 0;
  for (; j < a->capacity && static_cast<uint32_t>(a->data[j]) != MV_END; ++j)
    if (a->data[j] != value) a->data[kept++] = a->data[j];
  if (kept < a->capacity) a->data[kept] = static_cast<int32_t>(MV_END);
  return kept;
}

uint32_t replace_d_int(d_int* a, int32_t from, int32_t to, uint32_t max) {
  uint32_t n = 0;
  for (uint32_t j = 0; j < a->capacity && (max == 0 || n < max); ++j)
    if (a->data[j] == from) {
      a->data[j] = to;
      ++n;
    }
  return n;
}

uint32_t remove_d_int(d_int* a, int32_t value, uint32_t max) {
  uint32_t removed = 0, out = 0;
  for (uint32_t j = 0; j < a->capacity; ++j) {
    if (a->data[j] == value && (max == 0 || removed < max)) {
      ++removed;
      continue;
    }
    a->data[out++] = a->data[j];
  }
  if (removed) std::memset(a->data + out, 0, uint64_t{removed} * sizeof(int32_t));
  return removed;
}

int shift_d_int(d_int* a, uint32_t i, int32_t delta) {
  if (delta == 0) return 1;
  uint32_t old = a->capacity;
  if (i > old) return 0;
  if (delta > 0) {
    uint32_t d = static_cast<uint32_t>(delta);
    if (!resize64(a, uint64_t{old} + d)) return 0;
    std::memmove(a->data + i + d, a->data + i, uint64_t{old - i} * sizeof(int32_t));
    std::memset(a->data + i, 0, uint64_t{d} * sizeof(int32_t));
    return 1;
  }
  uint64_t d = static_cast<uint64_t>(-int64_t{delta});
  if (d > i) return 0;
  std::memmove(a->data + (i - d), a->data + i, uint64_t{old - i} * sizeof(int32_t));
  std::memset(a->data + (old - d), 0, d * sizeof(int32_t));
  return 1;
}

void zero_d_int(d_int* a) {
  if (a->capacity) std::memset(a->data, 0, uint64_t{a->capacity} * sizeof(int32_t));
}

d_int* clone_d_int(const d_int* a) {
  d_int* c = new_d_int(a->capacity);
  if (c && a->capacity) std::memcpy(c->data, a->data, uint64_t{a->capacity} * sizeof(int32_t));
  return c;
}

int32_t* data_d_int(const d_int* a) { return a->data; }

int32_t* detach_data_d_int(d_int* a) {
  a->valid = 0;
  return a->data;
}

void set_valid_d_int(d_int* a) { a->valid = 1; }

int check_d_int(const d_int* a) {
  if (a->pool) check_plmr(a->pool);
  return 1;
}

int write_d_int(FILE* stream, const d_int* a) {
  write_u32(stream, a->capacity);
  fwrite_big(a->data, sizeof(int32_t), a->capacity, stream);
  return std::ferror(stream) ? 0 : 1;
}

d_int* read_d_int(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t capacity;
  if (!sr_read_u32(&r, &capacity) || !sr_check_count(&r, capacity, sizeof(int32_t)))
    return mvstd_detail::refuse_stored("d_int", "read_d_int");
  std::unique_ptr<d_int, free_fn<free_d_int>> a(new_d_int(capacity));
  if (!a) return nullptr;
  if (!sr_read_bytes(&r, a->data, uint64_t{capacity} * sizeof(int32_t)))
    return mvstd_detail::refuse_stored("d_int", "read_d_int");
  return a.release();
}
