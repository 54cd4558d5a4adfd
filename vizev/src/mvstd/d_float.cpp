/*
 * Implements the float array as thin calls into the shared grow_array template, which
 * d_float_description ties to the record, its element type and its valid flag. The record has no
 * pool field, so arrays are made with a null pool. Detaching the data stops growth until the valid
 * flag is set again.
 */
#include "mvstd/d_int.h"
#include "mvstd/grow_array.h"

namespace {

struct d_float_description : mvstd_detail::array_description {
  using array = d_float;
  using element = float;
  static constexpr auto valid = &d_float::valid;
};
using grow = mvstd_detail::grow_array<d_float_description>;

}  // namespace

d_float* new_d_float(uint32_t n) { return grow::make(n, nullptr); }
void free_d_float(d_float* a) { grow::release(a); }
// The names are shifted against d_int: this reserve goes to the template's resize, while
// reserve_extra_d_float goes to its reserve, which adds slack.
int reserve_d_float(d_float* a, uint32_t n) { return grow::resize(a, n); }
int reserve_extra_d_float(d_float* a, uint32_t n) { return grow::reserve(a, n); }
int ensure_d_float(d_float* a, uint32_t n) { return grow::resize(a, n); }
int grow_by_d_float(d_float* a, uint32_t n) { return grow::grow_by(a, n); }
float* get_d_float(const d_float* a, uint32_t i) { return grow::at(a, i); }
float get_value_d_float(const d_float* a, uint32_t i) { return grow::get(a, i); }
float* set_d_float(d_float* a, uint32_t i, float value) { return grow::set(a, i, value); }

int set_range_d_float(d_float* a, uint32_t i, uint32_t n, const float* values) {
  return grow::set_range(a, i, n, values);
}

void zero_d_float(d_float* a) { grow::zero(a); }
d_float* clone_d_float(const d_float* a) { return grow::clone(a); }
float* data_d_float(const d_float* a) { return a->data; }
float* detach_data_d_float(d_float* a) { return grow::detach(a); }
void set_valid_d_float(d_float* a) { grow::set_growable(a, 1); }
int write_d_float(FILE* stream, const d_float* a) { return grow::write(stream, a); }
d_float* read_d_float(FILE* stream) { return grow::read(stream, "d_float", "read_d_float"); }
