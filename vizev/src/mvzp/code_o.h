// code_o: a code for streams of 32-bit integers written into a bit_vector,
// behind one record of operation slots. Five kinds, each with a 32-bit tag:
//
//   181818    HF_ASCII  canonical Huffman code over byte values (hf_ascii.h)
//   99993     ALPHA0    one-bit frequent value, else a fixed-width value
//   38344     delta     Elias delta with sign and zero handling (elias_codes.h)
//   38384344  gamma     Elias gamma with sign and zero handling (elias_codes.h)
//   99994     alpha_n   Huffman code over the n most frequent values (alpha_n.h)
//
// Compressed automata keep every part of their state streams through a
// code_o and choose each code by measuring the values to code:
// build_best_code_o and build_code_o compute the cost of every candidate on
// the actual list and build the cheapest (ties go to the earlier candidate
// in the order ALPHA0, gamma, delta, alpha_n 2, 5, 10, 100).
//
// Reference counting: a code_o starts with count 0; holders increment
// `refcount` and call the `release` slot when they let go (at a count below
// 2 the code object and the record are freed, otherwise the count drops).
//
// Slots a kind does not provide hold one shared default that raises code 0
// "Function not implemented" and returns 0 (encode_signed/decode_signed of
// HF_ASCII), or the neutral value (size_in_bits 0, check 1); `serialize` is
// null for the kinds without an image (delta, gamma), as serialize_code_o
// reports.
//
// Bodies and images: doc/formats/integer_codes.md.
//
// Thread-safety: code objects are immutable after construction; reference
// counts are not atomic (holders on different threads need their own
// locking).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct bit_vector;
struct d_int;
struct hash_long;
struct HF_ASCII;
struct alpha_n;
struct elias_params;
struct image_reloc;

inline constexpr uint32_t ALPHA0_CODE_TAG = 99993;
inline constexpr uint32_t HF_ASCII_CODE_TAG = 181818;

struct code_o;
using code_write_fn = int (*)(const code_o* code, FILE* file);
using code_read_fn = int (*)(code_o* code, FILE* file);
using code_size_fn = uint64_t (*)(const code_o* code);
using code_encode_fn = uint32_t (*)(const code_o* code, bit_vector* v, uint32_t pos, int32_t value);
using code_decode_fn = int32_t (*)(const code_o* code, const bit_vector* v, uint32_t pos,
                                   uint32_t* length);
using code_release_fn = void (*)(code_o* code, int32_t owner);
using code_final_fn = code_o* (*)(code_o* code);
using code_check_fn = int (*)(const code_o* code);
using code_serialize_fn = uint64_t (*)(const code_o* code, void* dst);

struct code_o {
  int32_t refcount;  // 0 at creation
  int32_t unused;
  // write: the tag (u32), then the kind's body. Returns 1, 0 on a write error.
  code_write_fn write;
  // read: the kind's body (tag already consumed); stores the object and sets
  // the tag. Returns 1, or 0 (object unchanged) after the reader raised.
  code_read_fn read;
  code_size_fn size;          // a byte count whose meaning differs by kind
  code_size_fn size_in_bits;  // HF_ASCII: image bits of its Huffman code
  code_encode_fn encode;      // bits written at pos
  code_decode_fn decode;      // value; its bits to *length
  code_encode_fn encode_signed;
  code_decode_fn decode_signed;
  code_release_fn release;
  // The code to keep after a build: the code itself, or for an HF_ASCII
  // without code words a new code_o around copy_hf_ascii of it.
  code_final_fn final_code;
  code_check_fn check;
  void* object;                 // the kind's code object
  uint32_t tag;                 // MV_NONE until a kind sets it
  code_serialize_fn serialize;  // bytes used; null for delta and gamma
};
static_assert(sizeof(code_o) == 120);
static_assert(offsetof(code_o, write) == 8);
static_assert(offsetof(code_o, check) == 88);
static_assert(offsetof(code_o, object) == 96);
static_assert(offsetof(code_o, tag) == 104);
static_assert(offsetof(code_o, serialize) == 112);

// The ALPHA0 record: the frequent value costs one bit, every other value a
// zero bit and `width` bits (a sign bit and width - 1 magnitude bits without
// the unsigned flag).
struct ALPHA0 {
  uint32_t unsigned_flag;  // 1 when no coded value is negative
  int32_t frequent;        // MV_NONE in a new record
  uint32_t width;
};
static_assert(sizeof(ALPHA0) == 12);

// ---- generic ----
// Reads a tag and the matching kind's body. Returns a new code_o (count 0),
// or null after raising code 0 "ADD MESSAGE." for an unknown tag (or after
// the kind's reader raised).
code_o* read_code_o(FILE* file);
// Calls the serialize slot; a kind without one raises code 0 "ADD MESSAGE."
// and gives 0.
uint64_t serialize_code_o(void* dst, const code_o* code);
// Raises code 0 "Function not implemented"; returns 0.
uint64_t serialize_to_file_code_o(FILE* file, const code_o* code);
// Maps an image made by serialize_code_o back: HF_ASCII gives a new code_o
// over offset_pointers_hf_ascii of the object, ALPHA0 one over the 12-byte
// record in place. Other tags raise code 0 "ADD MESSAGE."; failed checks
// raise "Invalid memory image.\n"; null in both cases. The result is
// released through its release slot (which frees only what the mapping
// allocated).
code_o* offset_pointers_code_o(const void* record, const image_reloc* r);
// Calls the check slot; 1 when the kind has none.
int call_check_code_o(const code_o* code);

// ---- wrappers (take the object; the gamma/delta ones count a reference
// on it when its owner is 0) and empty constructors used by readers ----
code_o* hf_ascii_code_o(HF_ASCII* hf);
code_o* alpha0_code_o(ALPHA0* record);
code_o* alpha_n_code_o(alpha_n* record);
code_o* delta_code_o(elias_params* record);
code_o* gamma_code_o(elias_params* record);
code_o* new_hf_ascii_code_o();
code_o* new_alpha0_code_o();
code_o* new_alpha_n_code_o();
code_o* new_delta_code_o();
code_o* new_gamma_code_o();

// ---- choosing a code ----
// The cheapest (bits per value) of ALPHA0, gamma, delta and alpha_n with 2,
// 5, 10 and 100 frequent values, built from the values; strict comparisons,
// so ties go to the earlier candidate. Null when memory ran out (also during
// a trial build of a candidate).
code_o* build_best_code_o(const int32_t* values, size_t n);
// The same among the candidates of a level: 0 ALPHA0, gamma, delta; 1 adds
// alpha_n 2 and 5; 2 or more adds alpha_n 10 and 100.
code_o* build_code_o(const int32_t* values, size_t n, int level);

// ---- ALPHA0 ----
// Flag 0 when any value is negative; width the largest bits(|x|) (+1 for a
// sign bit without the flag); frequent value the most frequent (the first to
// reach the highest count). An empty list: flag 1, width 0, MV_NONE.
ALPHA0* build_alpha0(const int32_t* values, size_t n);
ALPHA0* new_alpha0();  // flag 1, frequent MV_NONE, width 0
void free_alpha0(ALPHA0* record);
// Total bits of the values under the code built from them (no header);
// UINT64_MAX when memory ran out.
uint64_t cost_alpha0(const int32_t* values, size_t n);
// 1 for the frequent value, else width + 1.
uint32_t length_alpha0(const ALPHA0* record, int32_t value);
uint32_t encode_alpha0(bit_vector* v, const ALPHA0* record, uint32_t pos, int32_t value);
int32_t decode_alpha0(const ALPHA0* record, const bit_vector* v, uint32_t pos, uint32_t* length);
// One step of the build: counts value in `counts` (keys are the values' bit
// patterns) and updates flag, width and, when its count exceeds *best_count,
// the frequent value and *best_count.
void add_value_alpha0(ALPHA0* record, int32_t value, uint32_t* best_count, hash_long* counts);
// Body: unsigned flag, frequent value, width (three u32). Returns 1, or 0 on
// a write error.
int write_alpha0(FILE* file, const ALPHA0* record);
// Null after raising code 0 "Invalid ALPHA0 body.\n" when the stream ends
// early or the width cannot be coded (above 32 unsigned, 33 signed).
ALPHA0* read_alpha0(FILE* file);

// ---- analysis (text files with one "%d" number per line) ----
// An ALPHA0 of the numbers on standard input.
ALPHA0* alpha0_of_stdin();
// Builds an ALPHA0 of file's numbers, rewinds, and returns their average
// cost under it (0 for an empty file).
double average_cost_alpha0_file(FILE* file);
// Prints "ALPHA : %f\n", "ALPHA0 : %f\n", "DELTA : %f\n", "GAMMA : %f\n" and
// "ALPHA_N (N=%d) : %f\n" for N = 2, 5, 10, 100 (average bits per value).
void print_costs_ncode(FILE* file, const int32_t* values, size_t n);
// Byte-aligned offset code: 1 bit for 1; 9, 17, 25 or 33 bits for
// |x| <= 63, 8191, 1048576, 268435456; beyond raises code 0
// "error cost_offset: n = %d is too big\n" and counts 0.
uint32_t cost_offset(int32_t x);
double average_cost_offset(const int32_t* values, size_t n);
double cost_offset_file(FILE* file);
// 1 for the value 1, else 17; and its file average.
uint32_t cost_one_or_17(int32_t x);
double cost_one_or_17_file(FILE* file);
// Counts floor_log2(|x|) of every number into buckets 0..31 of counts (a
// d_int of 32 entries, set to 0 first); returns the largest bucket used
// (0 for an empty file).
uint32_t log2_histogram_file(FILE* file, d_int* counts);
