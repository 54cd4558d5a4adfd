/*
 * Implements the 32-bit integer array, mostly by forwarding to the shared grow_array template set
 * up by d_int_description. The code written out here handles lists ended by MV_END and wrapping
 * addition. Capacity is the only length the record keeps, so list functions find their end by
 * scanning for the marker.
 */
#include "mvstd/d_int.h"

#include <bit>
#include <cstring>

#include "mvstd/grow_array.h"

static_assert(std::endian::native == std::endian::little, "stored arrays are little-endian");

namespace {

struct d_int_description : mvstd_detail::array_description {
  using array = d_int;
  using element = int32_t;
  static constexpr mvstd_detail::grow_rule resize = mvstd_detail::grow_rule::scaled;
  static constexpr bool reserve_doubles = true;
  static constexpr auto valid = &d_int::valid;
  static constexpr auto pool = &d_int::pool;
};
using grow = mvstd_detail::grow_array<d_int_description>;

// There is no bound on the scan, so the list must contain the marker.
uint32_t list_count(const int32_t* list) {
  uint32_t n = 0;
  while (static_cast<uint32_t>(list[n]) != MV_END) ++n;
  return n;
}

}  // namespace

d_int* new_d_int(uint32_t n) { return grow::make(n, nullptr); }
d_int* new_d_int_in_plmr(uint32_t n, plmr* pool) { return grow::make(n, pool); }
void free_d_int(d_int* a) { grow::release(a); }
int resize_d_int(d_int* a, uint32_t n) { return grow::resize(a, n); }
int reserve_d_int(d_int* a, uint32_t n) { return grow::reserve(a, n); }
int ensure_d_int(d_int* a, uint32_t n) { return grow::resize(a, n); }
int grow_by_d_int(d_int* a, uint32_t n) { return grow::grow_by(a, n); }
int32_t get_d_int(const d_int* a, uint32_t i) { return grow::get(a, i); }
int32_t* set_d_int(d_int* a, uint32_t i, int32_t value) { return grow::set(a, i, value); }

int32_t* add_to_d_int(d_int* a, uint32_t i, int32_t value) {
  // Unlike set_d_int, this never grows the array.
  if (i >= a->capacity) return nullptr;
  // Adds as unsigned so that overflow wraps instead of being undefined: 2147483647 plus 1 gives
  // -2147483648.
  a->data[i] =
      static_cast<int32_t>(static_cast<uint32_t>(a->data[i]) + static_cast<uint32_t>(value));
  return &a->data[i];
}

int set_range_d_int(d_int* a, uint32_t i, uint32_t n, const int32_t* values) {
  return grow::set_range(a, i, n, values);
}

uint32_t append_list_d_int(d_int* a, uint32_t i, const int32_t* list) {
  uint32_t n = list_count(list);
  // The sum is made in 64 bits: i = 4294967295 with an empty list needs 4294967296 elements, which
  // 32 bits would turn into 0.
  if (!grow::resize(a, uint64_t{i} + n + 1)) return MV_NONE;
  // The extra element is the marker. The list must not overlap the destination, as memcpy
  // requires.
  std::memcpy(a->data + i, list, (uint64_t{n} + 1) * sizeof(int32_t));
  return n;
}

uint32_t set_list_d_int(d_int* a, const int32_t* list) { return append_list_d_int(a, 0, list); }

// Compacts in place; kept never passes j, so no unread element is overwritten. Removing 5 from 5,
// 7, 5, 9, MV_END leaves 7, 9, MV_END and returns 2; what lies after the new marker is not
// cleared.
uint32_t remove_from_list_d_int(d_int* a, int32_t value) {
  uint32_t kept = 0;
  uint32_t j = 0;
  for (; j < a->capacity && static_cast<uint32_t>(a->data[j]) != MV_END; ++j)
    if (a->data[j] != value) a->data[kept++] = a->data[j];
  // When a full array without a marker loses nothing, kept equals the capacity and there is no
  // room for one.
  if (kept < a->capacity) a->data[kept] = static_cast<int32_t>(MV_END);
  return kept;
}

uint32_t replace_d_int(d_int* a, int32_t from, int32_t to, uint32_t max) {
  return grow::replace(a, from, to, max);
}
uint32_t remove_d_int(d_int* a, int32_t value, uint32_t max) { return grow::remove(a, value, max); }
int shift_d_int(d_int* a, uint32_t i, int32_t delta) { return grow::shift(a, i, delta); }
void zero_d_int(d_int* a) { grow::zero(a); }
d_int* clone_d_int(const d_int* a) { return grow::clone(a); }
int32_t* data_d_int(const d_int* a) { return a->data; }

int32_t* detach_data_d_int(d_int* a) { return grow::detach(a); }
void set_valid_d_int(d_int* a) { grow::set_growable(a, 1); }
int check_d_int(const d_int* a) { return grow::check(a); }
int write_d_int(FILE* stream, const d_int* a) { return grow::write(stream, a); }
d_int* read_d_int(FILE* stream) { return grow::read(stream, "d_int", "read_d_int"); }
