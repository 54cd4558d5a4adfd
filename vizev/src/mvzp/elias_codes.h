// Elias gamma and delta codes over signed 32-bit integers.
//
// Two of the integer code kinds behind code_o (mvzp/code_o.h): gamma (tag
// 38384344) and delta (tag 38344). Both share one parameter record that an
// analysis of the list to code fills:
// - zero flag: the list contains 0, so every magnitude is coded plus 1;
// - same-sign flag: every nonzero value has one sign, so no sign bit is
//   written; `sign` then tells which (1 positive, 0 negative; 2 only for a
//   record built from an empty list, read as positive).
//
// Code of a magnitude m >= 1, c = floor_log2(m):
// - gamma: c ones, a zero, the c low bits of m (2c + 1 bits);
// - delta: the gamma code of c + 1, then the c low bits of m.
// Code of a value x: m = |x| + zero flag; a sign bit first (1 for x < 0)
// unless the same-sign flag is set; then the code of m.
//
// Bodies (after the tag that code_o writes): doc/formats/integer_codes.md.
//
// Thread-safety: records are immutable after the build; encoding writes the
// caller's bit vector only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct bit_vector;

inline constexpr uint32_t GAMMA_CODE_TAG = 38384344;
inline constexpr uint32_t DELTA_CODE_TAG = 38344;
// Body version words. v2 (delta) and v106 (gamma) are the only forms; the
// gamma reader accepts any version from 102 on.
inline constexpr uint32_t DELTA_CODE_VERSION = 2;
inline constexpr uint32_t GAMMA_CODE_VERSION = 106;
inline constexpr uint32_t GAMMA_CODE_MIN_VERSION = 102;

// The shared parameter record (12 bytes).
struct elias_params {
  int32_t refcount;   // 0 at creation
  int32_t owner;      // 0 at creation
  uint8_t zero_flag;  // 1: the list contains 0; magnitudes are coded plus 1
  uint8_t same_sign;  // 1: no sign bit is written
  uint8_t sign;       // with same_sign: 1 positive, 0 negative, 2 undecided
  uint8_t unused;
};
static_assert(sizeof(elias_params) == 12);

// ---- records ----
// A record analysed from values[0 .. n-1] (zero flag, same-sign flag, sign;
// the first nonzero value, or a leading 0, decides the expected sign).
// Null after the memory handler returned. Release with release_gamma /
// release_delta. REQUIRES: values != null or n == 0.
elias_params* build_gamma(const int32_t* values, size_t n);
elias_params* build_delta(const int32_t* values, size_t n);
// A zeroed record.
elias_params* new_gamma();
elias_params* new_delta();
// Frees the record when its count is below 2; otherwise decrements the count
// when owner matches. Null is allowed.
void release_gamma(elias_params* p, int32_t owner);
void release_delta(elias_params* p, int32_t owner);

// ---- values ----
// Writes x at pos and returns the number of bits written.
uint32_t encode_gamma(bit_vector* v, const elias_params* p, uint32_t pos, int32_t x);
uint32_t encode_delta(bit_vector* v, const elias_params* p, uint32_t pos, int32_t x);
// Reads a value at pos; its number of bits goes to *length (may be null).
int32_t decode_gamma(const bit_vector* v, const elias_params* p, uint32_t pos, uint32_t* length);
int32_t decode_delta(const bit_vector* v, const elias_params* p, uint32_t pos, uint32_t* length);

// ---- magnitudes ----
// Write the code of m >= 1 at pos and return its length.
uint32_t gamma_code(bit_vector* v, uint32_t pos, uint32_t m);
uint32_t delta_code(bit_vector* v, uint32_t pos, uint32_t m);
// Read a magnitude at pos; its length goes to *length (may be null). Damaged
// data yields some value; nothing is read outside the vector.
uint32_t gamma_decode(const bit_vector* v, uint32_t pos, uint32_t* length);
uint32_t delta_decode(const bit_vector* v, uint32_t pos, uint32_t* length);
// 2 floor_log2(m) + 1, and floor_log2(m) + gamma_length(floor_log2(m) + 1).
uint32_t gamma_length(uint32_t m);
uint32_t delta_length(uint32_t m);

// ---- costs ----
// Bits of one value with a sign bit always: gamma_length(|x|) + 1 and
// delta_length(|x|) + 1 (no zero shift, as the code choice measures).
uint32_t signed_cost_gamma(int32_t x);
uint32_t signed_cost_delta(int32_t x);
// The same, the sign bit counted only without the record's same-sign flag.
uint32_t cost_gamma(const elias_params* p, int32_t x);
uint32_t cost_delta(const elias_params* p, int32_t x);
// (12 + the sum of cost_X over the values under the record the list
// analyses to) / n; the total itself when n is 0.
double average_cost_gamma(const int32_t* values, size_t n);
double average_cost_delta(const int32_t* values, size_t n);
// The same for the numbers of a text file ("%d" per line, read to the end).
double average_cost_gamma_file(FILE* file);
double average_cost_delta_file(FILE* file);

// ---- flags ----
void clear_zero_flag_elias(elias_params* p);
void set_same_sign_positive_elias(elias_params* p);
void clear_same_sign_elias(elias_params* p);

// ---- checks ----
// Encodes each value at position 0 of a fresh vector and decodes it. 1 when
// every value comes back with the same value and length; else 0 with the
// first failing index in *index (may be null).
int self_test_gamma(const int32_t* values, size_t n, const elias_params* p, size_t* index);
int self_test_delta(const int32_t* values, size_t n, const elias_params* p, size_t* index);

// ---- bodies ----
// gamma: u32 106, bytes zero flag, same-sign flag, sign.
// delta: u32 2, bytes same-sign flag, sign, zero flag.
// Writers return 1, or 0 on a write error.
int write_gamma(FILE* file, const elias_params* p);
int write_delta(FILE* file, const elias_params* p);
// Readers return a new record (count 0), or null after raising code 0:
// gamma "Unknown object version." for a version below 102, delta
// "Uknown version." for a version other than 2; "Truncated code body.\n"
// when the stream ends early; flags other than 0/1 (sign 0/1/2) are refused
// as "Invalid code body.\n".
elias_params* read_gamma(FILE* file);
elias_params* read_delta(FILE* file);
