// Growable pointer array with a 64-bit capacity.
#include "mvdt/ptr_vector.h"

#include "mvstd/grow_array.h"

namespace {

// Always growable, heap only, growing to exactly what is asked.
struct ptr_vector_description : mvstd_detail::array_description {
  using array = ptr_vector;
  using element = void*;
};
using grow = mvstd_detail::grow_array<ptr_vector_description>;

}  // namespace

ptr_vector* new_ptr_vector(uint64_t capacity) {
  // An empty vector holds no block until its first store.
  if (capacity == 0) return static_cast<ptr_vector*>(mem_calloc(sizeof(ptr_vector)));
  return grow::make(capacity, nullptr);
}

void* get_ptr_vector(const ptr_vector* v, uint64_t i) { return grow::get(v, i); }
void** set_ptr_vector(ptr_vector* v, uint64_t i, void* p) { return grow::set(v, i, p); }
int reserve_ptr_vector(ptr_vector* v, uint64_t n) { return grow::resize(v, n); }
void clear_ptr_vector(ptr_vector* v) { grow::zero(v); }
void free_ptr_vector(ptr_vector* v) { grow::release(v); }
