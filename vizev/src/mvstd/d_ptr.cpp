#include <cstring>
#include <memory>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

using mvstd_detail::new_elements;

namespace {

// Grows to exactly `capacity` elements. 1, or 0 when it cannot grow.
int resize64(d_ptr* a, uint64_t capacity) {
  if (a->capacity >= capacity) return 1;
  if (!a->valid) return 0;
  if (capacity > UINT32_MAX) {
    mvstd_detail::report_no_memory(capacity * sizeof(void*));
    return 0;
  }
  auto* data = static_cast<void**>(new_elements(capacity, sizeof(void*), a->pool));
  if (data == nullptr) return 0;
  if (a->capacity) std::memcpy(data, a->data, uint64_t{a->capacity} * sizeof(void*));
  if (a->pool == nullptr) mem_free(a->data);
  a->data = data;
  a->capacity = static_cast<uint32_t>(capacity);
  return 1;
}

}  // namespace

d_ptr* new_d_ptr(uint32_t n) {
  auto* a = static_cast<d_ptr*>(mem_calloc(sizeof(d_ptr)));
  if (a == nullptr) return nullptr;
  a->data = static_cast<void**>(new_elements(n, sizeof(void*), nullptr));
  if (a->data == nullptr) {
    mem_free(a);
    return nullptr;
  }
  a->capacity = n;
  a->valid = 1;
  return a;
}

d_ptr* new_d_ptr_in_plmr(uint32_t n, plmr* pool) {
  if (pool == nullptr) return new_d_ptr(n);
  auto* a = static_cast<d_ptr*>(plmr_alloc(pool, sizeof(d_ptr)));
  if (a == nullptr) return nullptr;
  a->data = static_cast<void**>(new_elements(n, sizeof(void*), pool));
  if (a->data == nullptr) return nullptr;
  a->capacity = n;
  a->valid = 1;
  a->pool = pool;
  return a;
}

void free_d_ptr(d_ptr* a) {
  if (a == nullptr || a->pool != nullptr) return;
  mem_free(a->data);
  mem_free(a);
}

int resize_d_ptr(d_ptr* a, uint32_t n) { return resize64(a, n); }

int reserve_d_ptr(d_ptr* a, uint32_t n) {
  if (a->capacity >= n) return 1;
  return resize64(a, uint64_t{n} + 1000);
}

int ensure_d_ptr(d_ptr* a, uint32_t n) { return resize64(a, n); }

int grow_by_d_ptr(d_ptr* a, uint32_t n) { return resize64(a, uint64_t{a->capacity} + n); }

void* get_d_ptr(const d_ptr* a, uint32_t i) { return i < a->capacity ? a->data[i] : nullptr; }

void** set_d_ptr(d_ptr* a, uint32_t i, void* value) {
  if (i >= a->capacity) {
    uint64_t twice = 2 * uint64_t{a->capacity};
    uint64_t need = uint64_t{i} + 1;
    if (!resize64(a, need > twice ? need : twice)) return nullptr;
  }
  a->data[i] = value;
  return &a->data[i];
}

int set_range_d_ptr(d_ptr* a, uint32_t i, uint32_t n, void* const* values) {
  if (!resize64(a, uint64_t{i} + n)) return 0;
  if (n) std::memcpy(a->data + i, values, uint64_t{n} * sizeof(void*));
  return 1;
}

uint32_t replace_d_ptr(d_ptr* a, void* from, void* to, uint32_t max) {
  uint32_t n = 0;
  for (uint32_t j = 0; j < a->capacity && (max == 0 || n < max); ++j)
    if (a->data[j] == from) {
      a->data[j] = to;
      ++n;
    }
  return n;
}

uint32_t remove_d_ptr(d_ptr* a, void* value, uint32_t max) {
  uint32_t removed = 0, out = 0;
  for (uint32_t j = 0; j < a->capacity; ++j) {
    if (a->data[j] == value && (max == 0 || removed < max)) {
      ++removed;
      continue;
    }
    a->data[out++] = a->data[j];
  }
  for (uint32_t j = out; j < a->capacity; ++j) a->data[j] = nullptr;
  return removed;
}

uint32_t remove_shift_d_ptr(d_ptr* a, void* value, uint32_t max) {
  return remove_d_ptr(a, value, max);
}

int shift_d_ptr(d_ptr* a, uint32_t i, int32_t delta) {
  if (delta == 0) return 1;
  uint32_t old = a->capacity;
  if (i > old) return 0;
  if (delta > 0) {
    uint32_t d = static_cast<uint32_t>(delta);
    if (!resize64(a, uint64_t{old} + d)) return 0;
    std::memmove(a->data + i + d, a->data + i, uint64_t{old - i} * sizeof(void*));
    for (uint32_t j = i; j < i + d; ++j) a->data[j] = nullptr;
    return 1;
  }
  uint64_t d = static_cast<uint64_t>(-int64_t{delta});
  if (d > i) return 0;
  std::memmove(a->data + (i - d), a->data + i, uint64_t{old - i} * sizeof(void*));
  for (uint64_t j = old - d; j < old; ++j) a->data[j] = nullptr;
  return 1;
}

void zero_d_ptr(d_ptr* a) {
  for (uint32_t j = 0; j < a->capacity; ++j) a->data[j] = nullptr;
}

uint32_t capacity_d_ptr(const d_ptr* a) { return a->capacity; }
void** data_d_ptr(const d_ptr* a) { return a->data; }

void** detach_data_d_ptr(d_ptr* a) {
  a->valid = 0;
  return a->data;
}

void set_valid_d_ptr(d_ptr* a) { a->valid = 1; }

int check_d_ptr(const d_ptr* a) {
  if (a->pool) check_plmr(a->pool);
  return 1;
}

int write_d_ptr(FILE* stream, const d_ptr* a) {
  write_u32(stream, a->capacity);
  fwrite_big(a->data, sizeof(void*), a->capacity, stream);
  return std::ferror(stream) ? 0 : 1;
}

d_ptr* read_d_ptr(FILE* stream) {
  static_assert(sizeof(void*) == 8, "stored pointer arrays hold 8-byte values");
  stream_reader r = make_stream_reader(stream);
  uint32_t capacity;
  if (!sr_read_u32(&r, &capacity) || !sr_check_count(&r, capacity, sizeof(void*)))
    return mvstd_detail::refuse_stored("d_ptr", "read_d_ptr");
  std::unique_ptr<d_ptr, free_fn<free_d_ptr>> a(new_d_ptr(capacity));
  if (!a) return nullptr;
  if (!sr_read_bytes(&r, a->data, uint64_t{capacity} * sizeof(void*)))
    return mvstd_detail::refuse_stored("d_ptr", "read_d_ptr");
  return a.release();
}
