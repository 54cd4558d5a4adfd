// Growable array of doubles, optionally in a pool.
#include "mvdt/double_array.h"

#include "mvstd/grow_array.h"

namespace {

struct double_array_description : mvstd_detail::array_description {
  using array = double_array;
  using element = double;
  static constexpr bool clamp = true;
  static constexpr bool frozen_refuses_stores = true;
  static constexpr auto valid = &double_array::growable;
  static constexpr auto pool = &double_array::pool;
};
using grow = mvstd_detail::grow_array<double_array_description>;

}  // namespace

double_array* double_array_new(uint32_t capacity) { return grow::make(capacity, nullptr); }
double_array* double_array_new_in_plmr(uint32_t capacity, plmr* pool) {
  return grow::make(capacity, pool);
}
double double_array_get(const double_array* a, uint32_t i) { return grow::get(a, i); }
double* double_array_set(double_array* a, uint32_t i, double value) {
  return grow::set(a, i, value);
}
int double_array_grow(double_array* a, uint32_t n) { return grow::resize(a, n); }
int double_array_reserve(double_array* a, uint32_t n) { return grow::reserve(a, n); }
int double_array_grow_to(double_array* a, uint32_t n) { return grow::resize(a, n); }
int double_array_grow_by(double_array* a, uint32_t n) { return grow::grow_by(a, n); }
double* double_array_detach(double_array* a) { return grow::detach(a); }
void double_array_allow_growth(double_array* a) { grow::set_growable(a, 1); }
void double_array_free(double_array* a) { grow::release(a); }
