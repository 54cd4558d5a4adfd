// alpha_n: integer code for lists dominated by a few values.
//
// The n most frequent values of a list become symbols 0 .. n-1 of an
// HF_ASCII Huffman code (mvzp/hf_ascii.h); symbol n is an escape after which
// any other value is written as a fixed-width number (a sign bit first unless
// no coded value is negative, then `width` magnitude bits). One of the kinds
// behind code_o (tag 99994); the code choice of mvzp/code_o.h measures it
// with n = 2, 5, 10 and 100.
//
// Body (after the tag that code_o writes) and memory image:
// doc/formats/integer_codes.md. A code read from a body has no Huffman code
// words: it decodes but cannot encode.
//
// Thread-safety: records are immutable after the build or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct bit_vector;
struct HF_ASCII;
struct image_reloc;
struct plmr;

inline constexpr uint32_t ALPHA_N_CODE_TAG = 99994;
// v1: n, the frequent values, unsigned flag, width, HF_ASCII body v2.
inline constexpr uint32_t ALPHA_N_VERSION = 1;
// Largest number of frequent values (the escape symbol must be a byte).
inline constexpr uint32_t ALPHA_N_MAX_VALUES = 255;

struct alpha_n {
  int32_t relocated;       // -1 in a record relocated from an image
  int32_t origin;          // 0 new, 1 built from values, 2 read from a body
  uint32_t n;              // number of frequent values
  int32_t* values;         // n values; value i is symbol i
  HF_ASCII* code;          // Huffman code over the symbols 0 .. n
  uint32_t unsigned_flag;  // 1 when no coded value is negative
  uint32_t width;          // magnitude bits of an escaped value
};
static_assert(sizeof(alpha_n) == 40);
static_assert(offsetof(alpha_n, n) == 8);
static_assert(offsetof(alpha_n, values) == 16);
static_assert(offsetof(alpha_n, code) == 24);
static_assert(offsetof(alpha_n, unsigned_flag) == 32);
static_assert(offsetof(alpha_n, width) == 36);

// Picks at most N (<= 255) frequent values of values[0 .. m-1] by the
// running-count list (ascending counts); stores them in list[0 .. k-1] and
// returns k. REQUIRES: list has room for N values.
uint32_t top_values(int32_t* list, size_t m, const int32_t* values, uint32_t N);

// The code over list[0 .. n-1] (n <= 255) for values[0 .. m-1]; origin 1.
// Null when memory ran out or n is above 255 (raises code 0
// "Too many frequent values.\n"). Release with free_alpha_n.
alpha_n* build_alpha_n(const int32_t* values, size_t m, uint32_t n, const int32_t* list);
// The cheapest of N = 2, 5, 10, 100 (ties to the smaller N).
alpha_n* build_alpha_n_best(size_t m, const int32_t* values);
// top_values with N, then build_alpha_n.
alpha_n* build_alpha_n_top(size_t m, const int32_t* values, uint32_t N);
// A record over a copy of list: unsigned flag 1, width 0, no Huffman code,
// origin 0.
alpha_n* new_alpha_n(uint32_t n, const int32_t* list);
// Frees values, Huffman code and record. Null is allowed. Not for image
// wrappers (free_alpha_n_wrapper).
void free_alpha_n(alpha_n* a);

// Writes x at pos; returns the bits written (0 after the HF_ASCII error
// "Invalid character specified ..." when x needs an escape the code lacks,
// or the code cannot encode).
uint32_t encode_alpha_n(bit_vector* v, const alpha_n* a, uint32_t pos, int32_t x);
// Reads a value at pos; its bits go to *length (may be null).
int32_t decode_alpha_n(const alpha_n* a, const bit_vector* v, uint32_t pos, uint32_t* length);
// Bits of one value: its symbol's code length, or for an escaped value the
// escape's length + width (+ 1 for the sign bit without the unsigned flag).
uint32_t length_alpha_n(const alpha_n* a, int32_t x);
// size_in_bits_hf_ascii of the Huffman code + 4n + 40.
uint64_t header_cost_alpha_n(const alpha_n* a);
// Header cost plus the lengths of all values, for the code over the list
// (built and freed inside); UINT64_MAX when that build failed.
uint64_t cost_alpha_n(const int32_t* values, size_t m, uint32_t n, const int32_t* list);
uint64_t cost_alpha_n_top(size_t m, const int32_t* values, uint32_t N);

// Structural check: n <= 255, width <= 32, a valid Huffman code whose
// symbols are at most n. 1 when it holds, else 0.
int verify_alpha_n(const alpha_n* a);

// Body: u32 1, u32 n, n x i32, u32 unsigned flag, u32 width, HF_ASCII v2.
// Returns 1, or 0 on a write error.
int write_alpha_n(FILE* file, const alpha_n* a);
// A new record (origin 2). A version other than 1 raises code 0 "Unknown
// version number." and is read as version 1. Null after raising code 0
// "Invalid alpha_n body.\n" when n exceeds 255, the width exceeds 32, the
// Huffman code has a symbol above n, or the stream ends early (or after a
// Huffman body error).
alpha_n* read_alpha_n(FILE* file);

// 1 when every value encodes at position 0 of a fresh vector and decodes to
// itself with the same length; else 0 and the first failing index in
// *index (may be null).
int self_test_alpha_n(const int32_t* values, size_t m, const alpha_n* a, size_t* index);

// Text-file forms (one "%d" number per line, read to the end). The count of
// numbers read goes to *count (may be null).
uint64_t cost_alpha_n_file(FILE* file, uint32_t N, size_t* count);
uint64_t cost_alpha_n_best_file(FILE* file, size_t* count);
alpha_n* build_alpha_n_file(FILE* file, uint32_t n, const int32_t* list);
alpha_n* build_alpha_n_best_file(FILE* file);
alpha_n* build_alpha_n_top_file(FILE* file, uint32_t N);

// ---- memory images: the record, the values (padded to 8), the Huffman
// code's image ----
uint64_t serialized_size_alpha_n(const alpha_n* a);
// Pointers hold addresses inside dst. Returns the bytes used.
uint64_t serialize_alpha_n(void* dst, const alpha_n* a);
// Pointers hold file positions. Returns the bytes written, 0 on failure.
uint64_t serialize_to_file_alpha_n(FILE* file, const alpha_n* a);
// A new record (heap or pool) with first word -1, its values pointer rebased
// and its code relocated with offset_pointers_hf_ascii_with_plmr. Checked as
// the body reader checks; null after raising code 0 "Invalid memory
// image.\n". Heap wrappers are released with free_alpha_n_wrapper.
alpha_n* offset_pointers_alpha_n(const void* record, const image_reloc* r);
alpha_n* offset_pointers_alpha_n_with_plmr(const void* record, const image_reloc* r, plmr* pool);
void free_alpha_n_wrapper(alpha_n* a);
