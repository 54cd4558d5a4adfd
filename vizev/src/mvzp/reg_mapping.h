// REG_MAPPING: a list of unsigned 32-bit integers, indexed 0 .. count-1,
// stored in fixed-width bit fields of a bit_vector, optionally as
// corrections to a straight line through the origin.
//
// Compressed automata keep in one the bit position at which each state's
// code begins (a nearly linear, increasing list), so state i is found in
// constant time. Element i occupies bits i*w .. i*w + w - 1; its value is
// - direct map (type 0): the field read unsigned;
// - linear map (type 1): floor(i x slope) + the field, the field unsigned
//   or, with the signed flag, a sign bit and w - 1 magnitude bits.
// Building measures three layouts (direct, minimum slope, mean slope) and
// keeps the smallest.
//
// Body and memory image: doc/formats/reg_mapping.md.
//
// Thread-safety: immutable after the build or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct bit_vector;
struct image_reloc;
struct plmr;

inline constexpr int32_t REG_MAPPING_DIRECT = 0;
inline constexpr int32_t REG_MAPPING_LINEAR = 1;

struct REG_MAPPING {
  uint32_t unused_word;  // MV_NONE at creation; read back from the body
  int32_t type;          // 0 direct, 1 linear; MV_NONE at creation
  uint32_t nslopes;      // 1 for a linear map, else 0
  double* slopes;        // nslopes doubles
  uint32_t count;        // number of elements
  uint32_t width;        // bits of one field
  uint32_t is_signed;    // 1: fields are sign and magnitude
  bit_vector* fields;
};
static_assert(sizeof(REG_MAPPING) == 48);
static_assert(offsetof(REG_MAPPING, type) == 4);
static_assert(offsetof(REG_MAPPING, nslopes) == 8);
static_assert(offsetof(REG_MAPPING, slopes) == 16);
static_assert(offsetof(REG_MAPPING, count) == 24);
static_assert(offsetof(REG_MAPPING, width) == 28);
static_assert(offsetof(REG_MAPPING, is_signed) == 32);
static_assert(offsetof(REG_MAPPING, fields) == 40);

// The cheapest of the three layouts for values[0 .. count-1]: direct unless
// a slope layout is strictly smaller; the mean-slope layout when it is
// strictly smaller than the min-slope one. A layout that cannot hold every
// value exactly (a correction below zero in the unsigned min-slope layout, or
// a field wider than 32 bits) is never chosen. Null when memory ran out, or
// after raising code 0 "Invalid mapping size.\n" when count is 0 or the
// fields would exceed 2^32 bits. Release with free_reg_mapping.
REG_MAPPING* build_reg_mapping(const uint32_t* values, uint32_t count);
// One layout each (same failures; the slope builders also refuse, with the
// same message, values their layout cannot hold).
REG_MAPPING* build_direct_reg_mapping(const uint32_t* values, uint32_t count);
REG_MAPPING* build_min_slope_reg_mapping(const uint32_t* values, uint32_t count);
REG_MAPPING* build_mean_slope_reg_mapping(const uint32_t* values, uint32_t count);

// The value of element i. REQUIRES: i < count.
uint32_t value_reg_mapping(uint32_t i, const REG_MAPPING* map);

// An empty record (first word and type MV_NONE). Release with
// free_reg_mapping (bit vector, slopes, record). Null is allowed.
REG_MAPPING* new_reg_mapping();
void free_reg_mapping(REG_MAPPING* map);
int check_reg_mapping(const REG_MAPPING* map);  // returns 1
// Structural check (tests and tools): type 0 or 1 with a matching slope
// count, a finite slope in [0, 2^32], width 1..32, and fields holding
// count x width bits. 1 when it holds, else 0.
int verify_reg_mapping(const REG_MAPPING* map);

// Body: u32 0, type, k, k doubles, count, width, signed flag, bit_vector
// body. Returns 1, or 0 on a write error.
int write_reg_mapping(FILE* file, const REG_MAPPING* map);
// Null after raising code 0 "Invalid REG_MAPPING body.\n" when the stream
// ends early, the type is not 0 or 1, the slope count does not match it,
// a slope is not a finite number in [0, 2^32], the width is not 1..32, or
// the fields hold fewer than count x width bits (or after the bit vector
// reader raised).
REG_MAPPING* read_reg_mapping(FILE* file);

// Reads lines "%u %u" (index, value; up to 1023 characters each) and builds
// a map of the values. The indices must be 0, 1, 2, ... in order: otherwise
// raises code 0 "put_map_file_in_tab: the input numbers should be from 0 to
// N\n" and returns null.
REG_MAPPING* reg_mapping_of_file(FILE* file);
// Prints "mapping of type REG_MAPPING\n" on standard error, then by mode
// (1: simple array listing; 2: description and listing; 3: description).
void display_reg_mapping(FILE* file, const REG_MAPPING* map, int mode);

// ---- estimates (element 0 and zero values never count in the slopes) ----
// Smallest values[i] / i (MV_NONE when no index qualifies).
double min_slope(const uint32_t* values, uint32_t count);
// Mean of values[i] / i (0 when no index qualifies).
double mean_slope(const uint32_t* values, uint32_t count);
// Total bits of each layout; UINT64_MAX for a layout that cannot hold the
// values.
uint64_t direct_cost(const uint32_t* values, uint32_t count);
uint64_t min_slope_cost(const uint32_t* values, uint32_t count);
uint64_t mean_slope_cost(const uint32_t* values, uint32_t count);

// ---- analysis of "index value" text lines ----
// value / index of the last line where both are nonzero (0 when none).
double last_ratio_file(FILE* file);
// Stores the values by index, then prints "%d\t%d\t%f\n" (index, value -
// round(slope x index), value / index) for indices 1 .. largest - 1, slope
// being min_slope of the values.
void print_residuals_file(FILE* out, FILE* in);

// ---- memory images: the record, the slopes (padded to 8), the bit
// vector's image ----
uint64_t serialized_size_reg_mapping(const REG_MAPPING* map);
uint64_t serialize_reg_mapping(void* dst, const REG_MAPPING* map);
uint64_t serialize_to_file_reg_mapping(FILE* file, const REG_MAPPING* map);
// A new record (heap or pool) with its slopes pointer rebased and its bit
// vector relocated; checked as the body reader checks; null after raising
// code 0 "Invalid memory image.\n". Heap wrappers are released with
// free_reg_mapping_wrapper.
REG_MAPPING* offset_pointers_reg_mapping(const void* record, const image_reloc* r);
REG_MAPPING* offset_pointers_reg_mapping_with_plmr(const void* record, const image_reloc* r,
                                                   plmr* pool);
void free_reg_mapping_wrapper(REG_MAPPING* map);
