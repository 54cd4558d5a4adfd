// d_string: the engine's growable byte string.
//
// The builder of every message, path, line and key, and the byte buffer
// behind string lists and hash tables. It holds text or raw bytes and its
// content is followed by a zero byte. Each operation grows the buffer by its
// own rule (below); the capacity that results is visible outside the string,
// in its binary form and memory image (both store the whole buffer).
//
// Growth rules (new capacity when the test fails; every growth through
// reserve_d_string adds 1000):
//   add_char_d_string           length >= capacity - 1   2 * capacity
//   set_char_d_string, reverse  position >= capacity     max(2 * capacity, position + 1)
//   put_char_d_string           position + 1 >= capacity 2 * capacity, or position + 10
//                                                        when 2 * capacity <= position
//   cat_d_string, ncat_d_string, cat_bytes_d_string, set_bytes_d_string, the
//   plain number appenders      capacity < length + n + 2  2 * (length + n + 2) + 1000
//   cat_len_d_string, cat_cstr_d_string, the _len number appenders
//                               capacity < length + n + 1  4 * (length + n + 1) / 3 + 1000
//   cat_sep_d_string            capacity < length + n + 2  length + n + 2 + 1000
//   reserve_d_string(n)         capacity < n               n + 1000
//   printf family               see vprintf_d_string
//   copy_d_string               text length >= capacity    text length + 1
//   ncopy_d_string, resize_d_string, set_bytes_at_d_string  the request exactly
//   grow_d_string(n, factor)    capacity < n               max(n, factor * capacity rounded)
//
// Text operations (cat_d_string, ncat_d_string) append at the first zero
// byte of the buffer; byte operations (cat_bytes_d_string, cat_len_d_string)
// at `length`. New and grown buffers are zero-filled over their capacity.
//
// A string made in a pool (new_d_string_in_plmr) has its record and buffer
// in the pool: growing takes a new buffer from the pool and abandons the old
// one; free_d_string does nothing for it.
//
// Failures: a failed allocation is reported by mem_alloc (code 2 through the
// memory handler, mvstd/mem.h). When the handler returns, the growing
// operation returns its failure value (0, null or -1 as stated) and the
// string keeps its old buffer and content.
//
// Thread-safety: a string is used by one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "mvstd/base.h"

struct plmr;
struct d_int;

struct d_string {
  int32_t valid;      // 1 for strings made by the constructors
  char* buf;          // `capacity` bytes
  uint64_t length;    // bytes in use
  uint64_t capacity;  // bytes allocated for buf
  plmr* pool;         // set when record and buffer come from a pool
};
static_assert(sizeof(d_string) == 40);
static_assert(offsetof(d_string, buf) == 8 && offsetof(d_string, length) == 16 &&
              offsetof(d_string, capacity) == 24 && offsetof(d_string, pool) == 32);

// ---- Construction and access ----

// A heap string of capacity n + 1, length 0, zero-filled. Null when no
// memory (after the memory handler returned). Caller frees with
// free_d_string.
d_string* new_d_string(uint64_t n);
// With a null pool new_d_string(n); otherwise record and buffer from the
// pool with capacity n exactly. Null when no memory.
// REQUIRES: n >= 1 when pool is set.
d_string* new_d_string_in_plmr(uint64_t n, plmr* pool);
// new_d_string(strlen(text)), then copy_d_string. REQUIRES: text not null.
d_string* new_copy_d_string(const char* text);
// Frees buffer and record; does nothing for a pool string or null.
void free_d_string(d_string* s);

// Length 0, first byte 0; the capacity is kept.
void clear_d_string(d_string* s);
// Clears, then resize_d_string(n). Returns its result.
int clear_resize_d_string(d_string* s, uint64_t n);

char* get_d_string(const d_string* s);
uint64_t length_d_string(const d_string* s);
uint64_t get_length_d_string(const d_string* s);
// Stores n as the length without touching the bytes.
// REQUIRES: n < capacity (the byte at n is then the terminator position).
void set_length_d_string(d_string* s, uint64_t n);
// The byte at `position` when it is below the capacity, else 0.
char char_at_d_string(const d_string* s, uint64_t position);
// Consistency check (checks the pool when there is one). Returns 1.
int check_d_string(const d_string* s);

// ---- Capacity (each returns 1, or 0 when no memory could be had) ----

// Capacity becomes n exactly when it is below n (new bytes zero).
int resize_d_string(d_string* s, uint64_t n);
// When the capacity is below n, resize_d_string(n + 1000).
int reserve_d_string(d_string* s, uint64_t n);
// resize_d_string(capacity + n).
int grow_by_d_string(d_string* s, uint64_t n);
// reserve_d_string(length + n).
int reserve_more_d_string(d_string* s, uint64_t n);
// resize_d_string(2 * capacity).
int double_d_string(d_string* s);
// When the capacity is below n: max(n, factor * capacity rounded to nearest,
// computed in single precision).
int grow_d_string(d_string* s, uint64_t n, float factor);

// ---- Setting the content ----

// Copies text and its zero byte; length = strlen(text). Grows to exactly
// strlen + 1 when strlen >= capacity. Returns the buffer, or null when no
// memory (content unchanged).
char* copy_d_string(d_string* s, const char* text);
// resize_d_string(n + 1); strncpy of at most n bytes, zero padding to n; the
// byte at n is 0; length = n. Returns the buffer or null.
char* ncopy_d_string(d_string* s, const char* text, uint64_t n);
// Clears; reserve_d_string(n + 2); the copy of ncopy_d_string; length = n.
// Returns s, or null when no memory.
d_string* strncpy_d_string(d_string* s, const char* text, uint64_t n);
// Copies n bytes to the start (growth: see table, using the old length);
// length = n, zero byte after. Returns 1, or 0 when no memory.
int set_bytes_d_string(d_string* s, const void* bytes, uint64_t n);
// resize_d_string(offset + n + 1); copies n bytes at offset; length
// unchanged. Returns 1, or 0 when no memory.
int set_bytes_at_d_string(d_string* s, uint64_t offset, const void* bytes, uint64_t n);
// When first or last is not below strlen(text) returns 0 and leaves s alone;
// otherwise s = text[first..last] (inclusive) and returns 1 (0 when no
// memory).
int substring_d_string(d_string* s, const char* text, uint64_t first, uint64_t last);
// Stores byte c at `position` (growth: see table); the length becomes
// max(length, position), not position + 1. Returns the address of the
// stored byte, or null when `valid` is 0 or no memory.
char* set_char_d_string(d_string* s, uint64_t position, char c);
// Stores byte c at `position` (growth: see table; no `valid` test); the
// length becomes max(length, position). Returns 1, or 0 when no memory (the
// memory handler has been called with code 2).
int put_char_d_string(d_string* s, char c, uint64_t position);
// Writes text[n-1] .. text[0] at positions 0 .. n-1 and a zero byte at n,
// each as set_char_d_string (length = max(old length, n)). Returns 1, or 0
// when `valid` is 0 or no memory.
int reverse_copy_d_string(d_string* s, const char* text, uint64_t n);
int reverse_copy_cstr_d_string(d_string* s, const char* text);

// ---- Appending ----

// Appends byte c at `length` and a zero byte after it. Returns the new
// length, or 0 when no memory.
uint64_t add_char_d_string(d_string* s, char c);
// Appends text after the first zero byte of the buffer; the length becomes
// that position + strlen(text). Returns the address of the copied text, or
// null when no memory.
char* cat_d_string(d_string* s, const char* text);
// The same with at most n bytes of text, zero-padded to n; length = first
// zero position + n. Returns the buffer or null.
char* ncat_d_string(d_string* s, const char* text, uint64_t n);
// Appends n bytes at `length`; length += n; zero byte after. 1, or 0.
int cat_bytes_d_string(d_string* s, const void* bytes, uint64_t n);
// Appends at most n bytes of text at `length` (strncpy); length += n; zero
// byte after. 1, or 0.
int cat_len_d_string(d_string* s, const char* text, uint64_t n);
int cat_cstr_d_string(d_string* s, const char* text);
// Appends text as the next member of a list of zero-separated texts. 1, or 0.
int cat_sep_d_string(d_string* s, const char* text);
// Number appenders ("%d" or "%u"). 1, or 0 when no memory.
int cat_int_d_string(d_string* s, int32_t value);
int cat_long_d_string(d_string* s, int32_t value);
int cat_uint_d_string(d_string* s, uint32_t value);
int cat_int_len_d_string(d_string* s, int32_t value);
int cat_long_len_d_string(d_string* s, int32_t value);
int cat_uint_len_d_string(d_string* s, uint32_t value);

// ---- Editing in place ----

// Replaces every byte `from` by `to` up to the first zero byte. Returns the
// number replaced.
uint64_t replace_char_d_string(d_string* s, char from, char to);
// Lower-cases the alphabetic bytes up to the first zero byte (C locale
// functions of the current locale).
void lowercase_d_string(d_string* s);
// Removes leading and trailing white space (isspace).
void trim_d_string(d_string* s);
// Replaces every non-overlapping occurrence of pattern, left to right.
// Returns the number of replacements (0 and s unchanged for an empty pattern
// or when no memory).
uint64_t replace_all_d_string(d_string* s, const char* pattern, const char* replacement);
// `positions` holds, for each byte of s, its position in a source text.
// Finds the first index j in [first, length] whose entry equals `first`
// (nothing happens when there is none), then inserts text at j; inserted
// bytes get the entry of the byte at j. Returns 1 when inserted, 0 when
// nothing was done (no such entry, or no memory).
int insert_aligned_d_string(d_string* s, d_int* positions, int32_t first, const char* text);

// ---- Formatted text (printf conventions) ----
// Growth uses the estimate vprintf_len: need = length + estimate + 2; an
// empty string reserves need, otherwise a capacity below need reserves
// 2 * need. The text is then measured exactly (vsnprintf) and the string
// grows further when the estimate falls short, so it never under-allocates.
// Formatting goes through host_vsprintf (mvstd/host_fmt.h).

// Appends; returns the number of bytes written (added to the length), or -1
// when no memory or the format is invalid (string unchanged).
int printf_d_string(d_string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vprintf_d_string(d_string* s, const char* format, va_list args);
// Clears, then appends.
int sprintf_d_string(d_string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vsprintf_d_string(d_string* s, const char* format, va_list args);
// A new heap string of capacity 101 (more when needed) holding the text;
// null when no memory. Caller owns it (p_throw_at takes ownership).
d_string* new_printf_d_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
d_string* new_vprintf_d_string(const char* format, va_list args);
// Upper estimate of the formatted length, used for growth (1 + the bytes
// outside conversions + per-conversion allowances). Consumes `args`.
uint64_t vprintf_len(const char* format, va_list args);

// ---- Escaping ----

// Clears s and writes text with escapes (\t \n \f \r \" \' \\ and "\x%02X"
// for other control and high bytes). Returns the buffer (null when no
// memory).
char* escape_hex_d_string(const char* text, d_string* s);
// The same over n bytes, zero bytes included.
char* escape_hex_len_d_string(const void* bytes, uint64_t n, d_string* s);
// Clears s and decodes escapes: \a \b \f \n \r \t \v, "\x" with one or two
// hexadecimal digits, a backslash with one to three octal digits; any other
// escaped character stands for itself ("\x" without a digit for 'x'). Only
// the digits the escape allows are read: no blanks, no signs. Returns the
// buffer (null when no memory).
char* unescape_d_string(const char* text, d_string* s);

// ---- Binary form ----

// Writes u32 capacity C (or 100000000 then u64 C when C > 99,999,999), the
// length (u32, or u64 after the marker), then the C bytes of the buffer.
// Returns 1, or 0 when the stream reported a write error.
int write_d_string(FILE* stream, const d_string* s);
// Reads that form into a new heap string of capacity C + 1. Returns null
// after raising code 0 when the input is truncated or inconsistent (length
// above the capacity, capacity beyond what the stream holds), or null when
// no memory. Caller owns the result.
d_string* read_d_string(FILE* stream);
// Writes the `length` bytes of content (no header). Returns the number of
// bytes written.
uint64_t fwrite_d_string(const d_string* s, FILE* stream);
// The same through a file descriptor (write(2), retried on short writes and
// EINTR). Returns the number of bytes written, or -1 on error.
int64_t write_fd_d_string(int fd, const d_string* s);
