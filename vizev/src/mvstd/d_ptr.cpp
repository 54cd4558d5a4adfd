#include "mvstd/d_int.h"
#include "mvstd/grow_array.h"

namespace {

struct d_ptr_description : mvstd_detail::array_description {
  using array = d_ptr;
  using element = void*;
  static constexpr auto valid = &d_ptr::valid;
  static constexpr auto pool = &d_ptr::pool;
};
using grow = mvstd_detail::grow_array<d_ptr_description>;

}  // namespace

d_ptr* new_d_ptr(uint32_t n) { return grow::make(n, nullptr); }
d_ptr* new_d_ptr_in_plmr(uint32_t n, plmr* pool) { return grow::make(n, pool); }
void free_d_ptr(d_ptr* a) { grow::release(a); }
int resize_d_ptr(d_ptr* a, uint32_t n) { return grow::resize(a, n); }
int reserve_d_ptr(d_ptr* a, uint32_t n) { return grow::reserve(a, n); }
int ensure_d_ptr(d_ptr* a, uint32_t n) { return grow::resize(a, n); }
int grow_by_d_ptr(d_ptr* a, uint32_t n) { return grow::grow_by(a, n); }
void* get_d_ptr(const d_ptr* a, uint32_t i) { return grow::get(a, i); }
void** set_d_ptr(d_ptr* a, uint32_t i, void* value) { return grow::set(a, i, value); }

int set_range_d_ptr(d_ptr* a, uint32_t i, uint32_t n, void* const* values) {
  return grow::set_range(a, i, n, values);
}

uint32_t replace_d_ptr(d_ptr* a, void* from, void* to, uint32_t max) {
  return grow::replace(a, from, to, max);
}

uint32_t remove_d_ptr(d_ptr* a, void* value, uint32_t max) { return grow::remove(a, value, max); }
uint32_t remove_shift_d_ptr(d_ptr* a, void* value, uint32_t max) {
  return grow::remove(a, value, max);
}
int shift_d_ptr(d_ptr* a, uint32_t i, int32_t delta) { return grow::shift(a, i, delta); }
void zero_d_ptr(d_ptr* a) { grow::zero(a); }
uint32_t capacity_d_ptr(const d_ptr* a) { return a->capacity; }
void** data_d_ptr(const d_ptr* a) { return a->data; }
void** detach_data_d_ptr(d_ptr* a) { return grow::detach(a); }
void set_valid_d_ptr(d_ptr* a) { grow::set_growable(a, 1); }
int check_d_ptr(const d_ptr* a) { return grow::check(a); }
int write_d_ptr(FILE* stream, const d_ptr* a) { return grow::write(stream, a); }

d_ptr* read_d_ptr(FILE* stream) {
  static_assert(sizeof(void*) == 8, "stored pointer arrays hold 8-byte values");
  return grow::read(stream, "d_ptr", "read_d_ptr");
}
