// Growable array of doubles, optionally in a pool.
#include "mvdt/double_array.h"

#include <cstring>

#include "mvstd/mem.h"
#include "mvstd/plmr.h"

namespace {

double* alloc_block(plmr* pool, uint64_t n) {
  uint64_t bytes = n * sizeof(double);
  if (pool) {
    if (bytes > UINT32_MAX)
      return mem_throw(MV_MEMORY, "Unable to allocate a double array in a pool"), nullptr;
    double* d = static_cast<double*>(plmr_alloc(pool, static_cast<uint32_t>(bytes)));
    if (d) std::memset(d, 0, bytes);
    return d;
  }
  return static_cast<double*>(mem_calloc(bytes ? bytes : 1));
}

double_array* make(uint32_t capacity, plmr* pool) {
  double_array* a = pool ? static_cast<double_array*>(plmr_alloc(pool, sizeof(double_array)))
                         : static_cast<double_array*>(mem_alloc(sizeof(double_array)));
  if (!a) return nullptr;
  a->growable = 1;
  a->capacity = capacity;
  a->pool = pool;
  a->data = alloc_block(pool, capacity);
  if (!a->data) {
    if (!pool) mem_free(a);
    return nullptr;
  }
  return a;
}

}  // namespace

double_array* double_array_new(uint32_t capacity) { return make(capacity, nullptr); }
double_array* double_array_new_in_plmr(uint32_t capacity, plmr* pool) {
  return make(capacity, pool);
}

double double_array_get(const double_array* a, uint32_t i) {
  return i < a->capacity ? a->data[i] : 0.0;
}

double* double_array_set(double_array* a, uint32_t i, double value) {
  if (!a->growable) return nullptr;
  if (i >= a->capacity) {
    uint64_t twice = 2 * static_cast<uint64_t>(a->capacity);
    uint64_t want = twice > static_cast<uint64_t>(i) + 1 ? twice : static_cast<uint64_t>(i) + 1;
    if (want > UINT32_MAX) want = UINT32_MAX;
    if (!double_array_grow(a, static_cast<uint32_t>(want))) return nullptr;
  }
  a->data[i] = value;
  return a->data + i;
}

int double_array_grow(double_array* a, uint32_t n) {
  if (a->capacity >= n) return 1;
  if (!a->growable) return 0;
  double* d = alloc_block(a->pool, n);
  if (!d) return 0;
  std::memcpy(d, a->data, static_cast<size_t>(a->capacity) * sizeof(double));
  if (!a->pool) mem_free(a->data);
  a->data = d;
  a->capacity = n;
  return 1;
}

int double_array_reserve(double_array* a, uint32_t n) {
  if (a->capacity >= n) return 1;
  uint64_t want = static_cast<uint64_t>(n) + 1000;
  return double_array_grow(a, want > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(want));
}

int double_array_grow_to(double_array* a, uint32_t n) { return double_array_grow(a, n); }

int double_array_grow_by(double_array* a, uint32_t n) {
  uint64_t want = static_cast<uint64_t>(a->capacity) + n;
  return double_array_grow(a, want > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(want));
}

double* double_array_detach(double_array* a) {
  a->growable = 0;
  return a->data;
}

void double_array_allow_growth(double_array* a) { a->growable = 1; }

void double_array_free(double_array* a) {
  if (!a || a->pool) return;
  mem_free(a->data);
  mem_free(a);
}
