#include <cstring>
#include <memory>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

using mvstd_detail::new_elements;

namespace {

// Grows to exactly `capacity` elements. 1, or 0 when it cannot grow.
int resize64(d_float* a, uint64_t capacity) {
  if (a->capacity >= capacity) return 1;
  if (!a->valid) return 0;
  if (capacity > UINT32_MAX) {
    mvstd_detail::report_no_memory(capacity * sizeof(float));
    return 0;
  }
  auto* data = static_cast<float*>(new_elements(capacity, sizeof(float), nullptr));
  if (data == nullptr) return 0;
  if (a->capacity) std::memcpy(data, a->data, uint64_t{a->capacity} * sizeof(float));
  mem_free(a->data);
  a->data = data;
  a->capacity = static_cast<uint32_t>(capacity);
  return 1;
}

}  // namespace

d_float* new_d_float(uint32_t n) {
  auto* a = static_cast<d_float*>(mem_calloc(sizeof(d_float)));
  if (a == nullptr) return nullptr;
  a->data = static_cast<float*>(new_elements(n, sizeof(float), nullptr));
  if (a->data == nullptr) {
    mem_free(a);
    return nullptr;
  }
  a->capacity = n;
  a->valid = 1;
  return a;
}

void free_d_float(d_float* a) {
  if (a == nullptr) return;
  mem_free(a->data);
  mem_free(a);
}

int reserve_d_float(d_float* a, uint32_t n) { return resize64(a, n); }

int reserve_extra_d_float(d_float* a, uint32_t n) {
  if (a->capacity >= n) return 1;
  return resize64(a, uint64_t{n} + 1000);
}

int ensure_d_float(d_float* a, uint32_t n) { return resize64(a, n); }

int grow_by_d_float(d_float* a, uint32_t n) { return resize64(a, uint64_t{a->capacity} + n); }

float* get_d_float(const d_float* a, uint32_t i) { return i < a->capacity ? &a->data[i] : nullptr; }

float get_value_d_float(const d_float* a, uint32_t i) {
  return i < a->capacity ? a->data[i] : 0.0f;
}

float* set_d_float(d_float* a, uint32_t i, float value) {
  if (i >= a->capacity) {
    uint64_t twice = 2 * uint64_t{a->capacity};
    uint64_t need = uint64_t{i} + 1;
    if (!resize64(a, need > twice ? need : twice)) return nullptr;
  }
  a->data[i] = value;
  return &a->data[i];
}

int set_range_d_float(d_float* a, uint32_t i, uint32_t n, const float* values) {
  if (!resize64(a, uint64_t{i} + n)) return 0;
  if (n) std::memcpy(a->data + i, values, uint64_t{n} * sizeof(float));
  return 1;
}

void zero_d_float(d_float* a) {
  if (a->capacity) std::memset(a->data, 0, uint64_t{a->capacity} * sizeof(float));
}

d_float* clone_d_float(const d_float* a) {
  d_float* c = new_d_float(a->capacity);
  if (c && a->capacity) std::memcpy(c->data, a->data, uint64_t{a->capacity} * sizeof(float));
  return c;
}

float* data_d_float(const d_float* a) { return a->data; }

float* detach_data_d_float(d_float* a) {
  a->valid = 0;
  return a->data;
}

void set_valid_d_float(d_float* a) { a->valid = 1; }

int write_d_float(FILE* stream, const d_float* a) {
  write_u32(stream, a->capacity);
  fwrite_big(a->data, sizeof(float), a->capacity, stream);
  return std::ferror(stream) ? 0 : 1;
}

d_float* read_d_float(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t capacity;
  if (!sr_read_u32(&r, &capacity) || !sr_check_count(&r, capacity, sizeof(float)))
    return mvstd_detail::refuse_stored("d_float", "read_d_float");
  std::unique_ptr<d_float, free_fn<free_d_float>> a(new_d_float(capacity));
  if (!a) return nullptr;
  if (!sr_read_bytes(&r, a->data, uint64_t{capacity} * sizeof(float)))
    return mvstd_detail::refuse_stored("d_float", "read_d_float");
  return a.release();
}
