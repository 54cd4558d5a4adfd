// Fixed-width text utilities shared by the modules.
//
// The host exchanges text as fixed-width fields: a byte array of a declared
// width, blank-padded on the right and not NUL-terminated. These routines
// trim, pad, copy, compare, search and format such fields, plus helpers for
// NUL-terminated 8- and 16-bit strings and arrays of 8-byte numbers. They
// are pure functions on memory (except the two pool helpers), allocate
// nothing unless stated, never fail except where a result code is given,
// and treat bytes as unsigned.
//
// Thread-safety: all are thread-safe.
#pragma once

#include <cstdint>

#include "qel_abi.h"

// ---- fixed-width fields
// n without the trailing blanks; 0 for an all-blank field.
int32_t bp_trimmed_length(const char* text, int32_t n);
// n without the trailing copies of byte c.
int32_t bp_trim_char(const char* text, int32_t n, char c);
// Copies min(source length, width) bytes (overlap-safe) and blank-pads.
void bp_copy(const char* source, int32_t source_length, char* destination, int32_t width);
// Compares as if the shorter were blank-padded: 0, or +/- the 1-based
// position of the first difference (sign of a's byte minus b's byte).
int32_t bp_compare(const char* a, int32_t a_length, const char* b, int32_t b_length);
// Index of the first byte equal to c, -1 when none.
int32_t bp_find_byte(const char* data, int32_t n, char c);
// Index of the first occurrence of the pattern; -1 when none or n is 0; 0
// for an empty or null pattern; a negative pattern length means the pattern
// is NUL-terminated.
int32_t bp_find(const char* data, int32_t n, const char* pattern, int32_t pattern_length);
// Removes every byte of the set in place; returns the new length. n < 0: the
// text is NUL-terminated and stays so; else the freed tail becomes blanks. A
// negative set length means a NUL-terminated set.
int32_t bp_delete_chars(char* text, int32_t n, const char* set, int32_t set_length);
// 1 when all n bytes equal c (also when n <= 0).
int32_t bp_all_equal(char c, const char* data, int32_t n);
// Decimal text of value without a NUL; returns its length (at most 11).
int32_t bp_int_to_text(int32_t value, char* out);
// Right-aligned value in the field; 0, or 0x8000200D with the field filled
// with '*' when it does not fit. REQUIRES: width >= 1.
uint32_t bp_int_to_field(int32_t value, char* field, int32_t width);

// ---- NUL-terminated strings and plain memory
uint64_t cstr_length(const char* text);
uint64_t wcstr_length(const uint16_t* text);
void cstr_copy(const char* source, char* destination);
void wcstr_copy(const uint16_t* source, uint16_t* destination);
int32_t bp_upcase_ascii(char* buffer, uint64_t n);    // always -1
int32_t bp_downcase_ascii(char* buffer, uint64_t n);  // always -1
int32_t bp_all_equal_n(char c, const char* data, uint64_t n);
int32_t bp_all_equal16(uint16_t v, const uint16_t* data, uint64_t n);
int32_t bp_fill(char* buffer, char c, uint64_t n);                   // always -1
int32_t bp_fill16(uint16_t* buffer, uint16_t v, uint64_t n);         // always -1
int32_t bp_cmp_bytes(const void* a, const void* b, uint64_t n);      // -1, 0, 1
int32_t bp_cmp16(const uint16_t* a, const uint16_t* b, uint64_t n);  // -1, 0, 1
void bp_copy_forward(const void* source, void* destination, uint64_t n);
void bp_move(const void* source, void* destination, uint64_t n);
// Copies n bytes into a block from the allocator object's slot 3
// (allocator, n, 0, flags); null when the allocator, data or block is null.
void* bp_dup_with_allocator(const void* data, uint64_t n, void* allocator, uint32_t flags);
int32_t bp_index_of(const char* data, int32_t n, char c);
int32_t bp_index_not(const char* data, int32_t n, char c);
int32_t bp_index_not16(const uint16_t* data, int32_t n, uint16_t v);
// 1 when any of n 8-byte values has its top 16 bits all ones.
int32_t any_top_bits_ones(const uint64_t* values, uint64_t n);
uint32_t bp_unsupported_rc();  // 0x803FC004

// ---- pool helpers
void* termsift_pool_alloc(qel::pool* pool, uint64_t size);                 // flags 0x2002
uint32_t termsift_pool_free(qel::pool* pool, void* block, uint64_t size);  // 0

// ---- variants of the scoring and utility modules
// 1 when any of n doubles has all exponent bits set (infinity, NaN, missing).
int32_t any_not_finite(const double* values, uint64_t n);
// As bp_copy, returning the count copied; width -w: NUL-terminated copy
// into w bytes (at most w - 1 bytes).
int32_t bp_copy_fill(const char* source, int32_t source_length, char* destination, int32_t width);
// Writes count pieces (pointer, u32 length pairs) one after another, cut to
// the room left, with `separator` between pieces when it is not negative;
// pads with blanks, or for width -w writes a NUL (room w - 1). Returns the
// bytes written without padding and NUL.
int32_t bp_concat_pieces(char* destination, int32_t width, int32_t separator, int32_t count, ...);
int32_t bp_find_byte_n(const char* data, int32_t n, char c);
