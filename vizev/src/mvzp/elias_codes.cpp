// Elias gamma and delta codes: parameter analysis, magnitude codes, signed
// values, costs and bodies.
#include "mvzp/elias_codes.h"

#include <cstdlib>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvzp/bit_vector.h"
#include "mvzp/zp_internal.h"

using namespace mvzp_detail;

namespace {

// Zero-filled, so a new record has reference count 0, no zero shift and same_sign 0: until its
// flags are set, values coded under it carry a sign bit.
elias_params* new_params() { return static_cast<elias_params*>(mem_calloc(sizeof(elias_params))); }

// Derives the flags from the list in one pass. While sign is 2 it is undecided; the first value
// settles it. An empty list leaves same_sign 1 and sign 2.
void analyse(elias_params* p, const int32_t* values, size_t n) {
  p->zero_flag = 0;
  p->same_sign = 1;
  p->sign = 2;
  bool checking = true;
  for (size_t i = 0; i < n; ++i) {
    const int32_t x = values[i];
    if (x == 0) {
      p->zero_flag = 1;
    } else if (checking) {
      if (p->sign == 2) {
        p->sign = x > 0 ? 1 : 0;
      } else if ((p->sign == 1 && x < 0) || (p->sign == 0 && x > 0)) {
        p->same_sign = 0;
        // Once both signs have been seen the answer cannot change, so later values are tested only
        // for zero.
        checking = false;
      }
    }
    // This runs inside the loop, so a leading zero already settles sign as 1. The list 0, -5
    // therefore ends with same_sign 0 and pays for sign bits, while -5, 0 keeps same_sign 1 with
    // sign 0.
    if (p->sign == 2) p->sign = 1;
  }
}

elias_params* build(const int32_t* values, size_t n) {
  elias_params* p = new_params();
  if (p) analyse(p, values, n);
  return p;
}

// At a count below 2 the record is freed whatever owner is passed; above that, only a call with
// the matching owner lowers the count.
void release(elias_params* p, int32_t owner) {
  if (p == nullptr) return;
  if (p->refcount < 2)
    mem_free(p);
  else if (p->owner == owner)
    ref_drop(p->refcount);
}

// Widens before negating, because -2^31 has no positive counterpart in 32 bits.
inline uint64_t abs64(int32_t x) { return x < 0 ? uint64_t(-int64_t{x}) : uint64_t(x); }

// Magnitude of x as coded: |x| + zero flag (at most 2^31 + 1).
inline uint32_t magnitude(const elias_params* p, int32_t x) {
  return static_cast<uint32_t>(abs64(x) + (p->zero_flag ? 1 : 0));
}

// m with bits above c dropped after the leading one; c may reach 32 on
// damaged data, which yields some value without undefined shifts.
inline uint32_t assemble(uint32_t c, uint32_t low) {
  // For c = 3 and low = 5 the normal path below gives 8 | 5 = 13.
  if (c >= 32) return low;
  return static_cast<uint32_t>((uint64_t{1} << c) | low);
}

using magnitude_writer = uint32_t (*)(bit_vector*, uint32_t, uint32_t);
using magnitude_reader = uint32_t (*)(const bit_vector*, uint32_t, uint32_t*);

uint32_t encode_value(magnitude_writer w, bit_vector* v, const elias_params* p, uint32_t pos,
                      int32_t x) {
  uint32_t m = magnitude(p, x);
  if (m == 0) m = 1;  // cannot happen once the shift applies; keeps m >= 1
  // With a single sign nothing about it is stored, so the record used for decoding must hold the
  // same sign as the one used here.
  if (p->same_sign) return w(v, pos, m);
  set_bit_bit_vector(v, pos, x < 0 ? 1 : 0);
  return 1 + w(v, pos + 1, m);
}

// Undoes encode_value. With mixed signs and the zero flag, -3 is stored as sign bit 1 and
// magnitude 4; gamma needs 5 bits for 4, so *length is 6, and 4 - 1 negated gives -3.
int32_t decode_value(magnitude_reader rd, const bit_vector* v, const elias_params* p, uint32_t pos,
                     uint32_t* length) {
  uint32_t len = 0;
  int negative;
  uint32_t m;
  if (p->same_sign) {
    m = rd(v, pos, &len);
    negative = p->sign == 0;
  } else {
    negative = get_bit_bit_vector(v, pos);
    m = rd(v, pos + 1, &len);
    ++len;
  }
  if (length) *length = len;
  const uint32_t mag = m - (p->zero_flag ? 1u : 0u);
  // Negates in unsigned arithmetic, so a magnitude of 2^31 becomes the smallest int32_t without
  // signed overflow.
  return negative ? static_cast<int32_t>(0u - mag) : static_cast<int32_t>(mag);
}

double average(const int32_t* values, size_t n, uint32_t (*cost)(const elias_params*, int32_t)) {
  elias_params p{};
  analyse(&p, values, n);
  // The sum starts at 12, not 0, so short lists average higher: four values of one bit each give
  // (12 + 4) / 4 = 4. An empty list returns the 12 itself instead of dividing by zero.
  double total = 12;
  for (size_t i = 0; i < n; ++i) total += cost(&p, values[i]);
  return n ? total / static_cast<double>(n) : total;
}

double average_file(FILE* file, double (*avg)(const int32_t*, size_t)) {
  size_t n = 0;
  std::unique_ptr<int32_t, mem_free_deleter> a(read_numbers_file(file, &n));
  if (!a) return 0;
  return avg(a.get(), n);
}

// Round-trips each value alone at position 0 and stops at the first mismatch, storing its position
// in *index. A 0 with *index untouched means the bit vector could not be created.
int self_test(const int32_t* values, size_t n, const elias_params* p, size_t* index,
              uint32_t (*enc)(bit_vector*, const elias_params*, uint32_t, int32_t),
              int32_t (*dec)(const bit_vector*, const elias_params*, uint32_t, uint32_t*)) {
  std::unique_ptr<bit_vector, free_fn<free_bit_vector>> v(new_bit_vector(128));
  if (!v) return 0;
  for (size_t i = 0; i < n; ++i) {
    clear_bit_vector(v.get());
    const uint32_t w = enc(v.get(), p, 0, values[i]);
    uint32_t r = 0;
    const int32_t x = dec(v.get(), p, 0, &r);
    // The lengths must agree as well as the values, since a reader finds the next code in a stream
    // by adding the decoded length.
    if (x != values[i] || r != w) {
      if (index) *index = i;
      return 0;
    }
  }
  return 1;
}

// Shared reader for both bodies. Everything is checked before the record is allocated, so the
// error paths have nothing to free.
elias_params* read_flags(FILE* file, bool delta) {
  stream_reader r = make_stream_reader(file);
  uint32_t version = 0;
  uint8_t b[3];
  if (!sr_read_u32(&r, &version)) {
    P_THROWF(MV_ERROR, "Truncated code body.\n");
    return nullptr;
  }
  if (delta && version != DELTA_CODE_VERSION) {
    P_THROWF(MV_ERROR, "Uknown version.");
    return nullptr;
  }
  // Gamma accepts any version from the minimum upwards, whereas delta needs an exact match.
  if (!delta && version < GAMMA_CODE_MIN_VERSION) {
    P_THROWF(MV_ERROR, "Unknown object version.");
    return nullptr;
  }
  if (!sr_read_bytes(&r, b, 3)) {
    P_THROWF(MV_ERROR, "Truncated code body.\n");
    return nullptr;
  }
  // The two bodies store the same three flags in different orders, matching write_gamma and
  // write_delta.
  const uint8_t zero = delta ? b[2] : b[0];
  const uint8_t same = delta ? b[0] : b[1];
  const uint8_t sign = delta ? b[1] : b[2];
  // A sign of 2 is valid: it is what analysing an empty list leaves behind.
  if (zero > 1 || same > 1 || sign > 2) {
    P_THROWF(MV_ERROR, "Invalid code body.\n");
    return nullptr;
  }
  elias_params* p = new_params();
  if (p == nullptr) return nullptr;
  p->zero_flag = zero;
  p->same_sign = same;
  p->sign = sign;
  return p;
}

}  // namespace

// ---- records ----

elias_params* build_gamma(const int32_t* values, size_t n) { return build(values, n); }
elias_params* build_delta(const int32_t* values, size_t n) { return build(values, n); }
elias_params* new_gamma() { return new_params(); }
elias_params* new_delta() { return new_params(); }
void release_gamma(elias_params* p, int32_t owner) { release(p, owner); }
void release_delta(elias_params* p, int32_t owner) { release(p, owner); }

// ---- magnitudes ----

uint32_t gamma_code(bit_vector* v, uint32_t pos, uint32_t m) {
  // m must be at least 1. For m = 13, c is 3: 4 in unary takes 4 bits, then the 3 bits below the
  // leading one (101), 7 in all.
  const uint32_t c = floor_log2(m);
  write_unary_bit_vector(v, pos, c + 1);
  if (c) write_bits_bit_vector(v, pos + c + 1, c, m);
  return 2 * c + 1;
}

// Like gamma_code, but the bit count itself is gamma coded, as c + 1 because gamma cannot hold 0.
// For m = 13, the 4 takes 5 bits and the low part 3, 8 in all.
uint32_t delta_code(bit_vector* v, uint32_t pos, uint32_t m) {
  const uint32_t c = floor_log2(m);
  const uint32_t g = gamma_code(v, pos, c + 1);
  if (c) write_bits_bit_vector(v, pos + g, c, m);
  return g + c;
}

uint32_t gamma_decode(const bit_vector* v, uint32_t pos, uint32_t* length) {
  uint32_t k = 0;
  read_unary_bit_vector(v, pos, &k);
  const uint32_t c = k - 1;
  const uint32_t low = c ? get_bits_bit_vector(v, pos + k, c) : 0;
  if (length) *length = 2 * k - 1;
  // Reading back 13: k = 4, c = 3, low = 5, giving 8 | 5.
  return assemble(c, c > 32 ? 0 : low);
}

uint32_t delta_decode(const bit_vector* v, uint32_t pos, uint32_t* length) {
  uint32_t g = 0;
  const uint32_t k = gamma_decode(v, pos, &g);  // c + 1
  // gamma_decode can return 0 on damaged data; c then stays 0 instead of wrapping to a huge bit
  // count.
  const uint32_t c = k ? k - 1 : 0;
  const uint32_t low = c ? get_bits_bit_vector(v, pos + g, c) : 0;
  if (length) *length = g + c;
  return assemble(c, low);
}

uint32_t gamma_length(uint32_t m) { return 2 * floor_log2(m) + 1; }
// Delta beats gamma from m = 32 on (10 bits against 11); they tie at 16 to 31, and gamma is
// shorter at 8 to 15 (7 against 8).
uint32_t delta_length(uint32_t m) {
  const uint32_t c = floor_log2(m);
  return c + gamma_length(c + 1);
}

// ---- values ----

uint32_t encode_gamma(bit_vector* v, const elias_params* p, uint32_t pos, int32_t x) {
  return encode_value(gamma_code, v, p, pos, x);
}
uint32_t encode_delta(bit_vector* v, const elias_params* p, uint32_t pos, int32_t x) {
  return encode_value(delta_code, v, p, pos, x);
}
int32_t decode_gamma(const bit_vector* v, const elias_params* p, uint32_t pos, uint32_t* length) {
  return decode_value(gamma_decode, v, p, pos, length);
}
int32_t decode_delta(const bit_vector* v, const elias_params* p, uint32_t pos, uint32_t* length) {
  return decode_value(delta_decode, v, p, pos, length);
}

// ---- costs ----

static uint32_t abs_u32(int32_t x) { return static_cast<uint32_t>(abs64(x)); }

// Needs no record and so always counts a sign bit, unlike cost_gamma, which counts one only for
// mixed signs.
uint32_t signed_cost_gamma(int32_t x) { return gamma_length(abs_u32(x)) + 1; }
uint32_t signed_cost_delta(int32_t x) { return delta_length(abs_u32(x)) + 1; }
uint32_t cost_gamma(const elias_params* p, int32_t x) {
  return gamma_length(abs_u32(x)) + (p->same_sign ? 0 : 1);
}
uint32_t cost_delta(const elias_params* p, int32_t x) {
  return delta_length(abs_u32(x)) + (p->same_sign ? 0 : 1);
}
double average_cost_gamma(const int32_t* values, size_t n) {
  return average(values, n, cost_gamma);
}
double average_cost_delta(const int32_t* values, size_t n) {
  return average(values, n, cost_delta);
}
double average_cost_gamma_file(FILE* file) { return average_file(file, average_cost_gamma); }
double average_cost_delta_file(FILE* file) { return average_file(file, average_cost_delta); }

// ---- flags ----

void clear_zero_flag_elias(elias_params* p) { p->zero_flag = 0; }
// Only for lists without negatives: the sign is no longer written, so -5 would read back as 5.
void set_same_sign_positive_elias(elias_params* p) {
  p->same_sign = 1;
  p->sign = 1;
}
// From here on each code starts with a sign bit, and encoding and decoding ignore the sign field.
void clear_same_sign_elias(elias_params* p) { p->same_sign = 0; }

// ---- checks ----

int self_test_gamma(const int32_t* values, size_t n, const elias_params* p, size_t* index) {
  return self_test(values, n, p, index, encode_gamma, decode_gamma);
}
int self_test_delta(const int32_t* values, size_t n, const elias_params* p, size_t* index) {
  return self_test(values, n, p, index, encode_delta, decode_delta);
}

// ---- bodies ----

int write_gamma(FILE* file, const elias_params* p) {
  write_u32(file, GAMMA_CODE_VERSION);
  write_u8(file, p->zero_flag);
  write_u8(file, p->same_sign);
  write_u8(file, p->sign);
  // The stream's error flag is sticky, so one test after the last write covers all four.
  return std::ferror(file) ? 0 : 1;
}

int write_delta(FILE* file, const elias_params* p) {
  write_u32(file, DELTA_CODE_VERSION);
  write_u8(file, p->same_sign);
  write_u8(file, p->sign);
  write_u8(file, p->zero_flag);
  return std::ferror(file) ? 0 : 1;
}

elias_params* read_gamma(FILE* file) { return read_flags(file, false); }
elias_params* read_delta(FILE* file) { return read_flags(file, true); }
