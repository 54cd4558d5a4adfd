// Growable pointer array with a 64-bit capacity.
#include "mvdt/ptr_vector.h"

#include <cstring>

#include "mvstd/mem.h"

namespace {

int grow_to(ptr_vector* v, uint64_t n) {
  uint64_t bytes;
  if (!mv_checked_mul(n, sizeof(void*), &bytes))
    return mem_throw(MV_MEMORY, "Unable to allocate a pointer vector"), 0;
  void** d = static_cast<void**>(mem_calloc(bytes));
  if (!d) return 0;
  if (v->capacity) std::memcpy(d, v->data, v->capacity * sizeof(void*));
  mem_free(v->data);
  v->data = d;
  v->capacity = n;
  return 1;
}

}  // namespace

ptr_vector* new_ptr_vector(uint64_t capacity) {
  ptr_vector* v = static_cast<ptr_vector*>(mem_calloc(sizeof(ptr_vector)));
  if (!v) return nullptr;
  if (capacity && !grow_to(v, capacity)) {
    mem_free(v);
    return nullptr;
  }
  return v;
}

void* get_ptr_vector(const ptr_vector* v, uint64_t i) {
  return i < v->capacity ? v->data[i] : nullptr;
}

void** set_ptr_vector(ptr_vector* v, uint64_t i, void* p) {
  if (i >= v->capacity) {
    uint64_t twice = v->capacity * 2;
    if (!grow_to(v, twice > i + 1 ? twice : i + 1)) return nullptr;
  }
  v->data[i] = p;
  return v->data + i;
}

int reserve_ptr_vector(ptr_vector* v, uint64_t n) { return n > v->capacity ? grow_to(v, n) : 1; }

void clear_ptr_vector(ptr_vector* v) {
  if (v->capacity) std::memset(v->data, 0, v->capacity * sizeof(void*));
}

void free_ptr_vector(ptr_vector* v) {
  if (!v) return;
  mem_free(v->data);
  mem_free(v);
}
