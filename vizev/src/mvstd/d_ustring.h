// d_ustring: growable string of 16-bit code units (UTF-16), shared by the
// Unicode database, the character maps, the CJK segmenters and the tokenizer
// bridge; UTF-16 text file readers and writers; and the recycling pool of
// d_ustrings held by the object pool set.
//
// Every appending and copying operation keeps the unit at index `length` 0.
// A d_ustring has no pool and no reference count; it belongs to whoever
// created it and never shrinks.
//
// Byte-order state (the UTF-16 readers): an int owned by the caller, 0 for
// big-endian (first byte high), any other value little-endian; callers start
// it at 0. A byte-order mark read in the wrong order (0xFFFE) flips it, one
// read in the right order (0xFEFF) is skipped; marks are honoured wherever
// they stand in the stream.
//
// Thread safety: none; a string, a pool and a stream are used by one thread.
#ifndef MVSTD_D_USTRING_H
#define MVSTD_D_USTRING_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/mem.h"

struct d_ptr;
struct d_string;

struct d_ustring {
  uint32_t valid;     // 1 from creation; storing operations that check it do nothing when 0
  uint16_t* buf;      // capacity units, zero-filled when allocated and grown
  uint32_t length;    // units held
  uint32_t capacity;  // units allocated, at least 1
};

// The end of a UTF-16 stream as fgetc_utf16 reports it.
inline constexpr uint16_t UTF16_EOF = 0xFFFF;

// ---- creation, release, access ----
// An empty string of capacity n (n >= 1; 0 is taken as 1). Null when memory
// cannot be had (after the memory handler returned). Free with
// free_d_ustring.
d_ustring* new_d_ustring(uint32_t n);
// Frees buffer and record. Accepts null.
void free_d_ustring(d_ustring* s);
// Sole owner of a string.
using d_ustring_own = std::unique_ptr<d_ustring, free_fn<free_d_ustring>>;
uint16_t* get_d_ustring(const d_ustring* s);
uint32_t length_d_ustring(const d_ustring* s);
// Unit i when i < capacity, else 0.
uint16_t char_at_d_ustring(const d_ustring* s, uint32_t i);
// Length 0 and buf[0] = 0; the capacity stays.
void clear_d_ustring(d_ustring* s);

// ---- sizing: 1 on success, 0 (string unchanged) when memory is short ----
// Nothing when capacity >= n; otherwise a zero-filled buffer of exactly n
// units receives the old units.
int resize_d_ustring(d_ustring* s, uint32_t n);
// When capacity < n: resize to n + 1000.
int reserve_d_ustring(d_ustring* s, uint32_t n);
// reserve_d_ustring(s, length + n).
int reserve_more_d_ustring(d_ustring* s, uint32_t n);
// resize to capacity + n.
int grow_d_ustring(d_ustring* s, uint32_t n);
// resize to 2 x capacity.
int double_d_ustring(d_ustring* s);

// ---- storing ----
// Null when valid is 0 or the string cannot grow. When i >= capacity grows to
// the larger of 2 x capacity and i + 1; stores u at i; length becomes the
// larger of length and i (not i + 1: storing characters at 0..n-1 and the
// terminating 0 at n leaves length n). Returns the address of the unit.
uint16_t* set_char_d_ustring(d_ustring* s, uint32_t i, uint16_t u);
// Appends u (doubling when length >= capacity - 1) and a 0 after it. Returns
// the new length (the old one when the string could not grow).
uint32_t add_char_d_ustring(d_ustring* s, uint16_t u);
// Copies the 0-terminated unit array src (n units): capacity at least n + 1,
// length n. Returns 1, or 0 when the string could not grow.
int copy_d_ustring(d_ustring* s, const uint16_t* src);
// Appends the 0-terminated unit array src. Returns 1, or 0.
int cat_d_ustring(d_ustring* s, const uint16_t* src);
// Stores each byte of the NUL-terminated 8-bit text as one unit from index 0
// (the set_char_d_ustring rule), then a 0 at the byte count; the length
// becomes the larger of the old length and the byte count. Nothing when
// valid is 0.
void copy_bytes_d_ustring(d_ustring* s, const char* bytes);
// Appends each byte of the NUL-terminated text as one unit.
void cat_bytes_d_ustring(d_ustring* s, const char* bytes);
// Stores the units of src (its length) in reverse order from index 0, then a
// terminating 0. Returns the new length (0 when valid is 0).
// REQUIRES: src != s.
uint32_t reverse_copy_d_ustring(d_ustring* s, const d_ustring* src);

// ---- files ----
// u32 capacity, u32 length (little-endian), then all capacity units as raw
// little-endian 16-bit values. Returns 1, or 0 when a write failed.
int write_d_ustring(FILE* fp, const d_ustring* s);
// Reads the form written by write_d_ustring. Null when the stream ends early,
// the capacity is 0 or larger than the bytes left in a seekable stream, or
// the length is not below the capacity.
d_ustring* read_d_ustring(FILE* fp);
// The next unit of a UTF-16 byte stream, honouring byte-order marks;
// UTF16_EOF at the end (an odd trailing byte is dropped).
// REQUIRES: order != null.
uint16_t fgetc_utf16(FILE* fp, int* order);
// Reads one line into s (emptied first). Carriage return and line feed each
// end a line; without skip_newlines the ending unit is kept in the line, with
// it the newlines before the line are read past and the ending one is not
// kept. A counted 0 unit is appended (an empty read leaves length 1 and
// buf[0] 0). Returns 0 when the stream was already at its end or in error
// on entry, else 1 (a read error ends the line; check ferror after the
// loop).
int fgets_d_ustring(d_ustring* s, FILE* fp, int* order, int skip_newlines);
// fgets_d_ustring with skip_newlines set.
int read_line_d_ustring(d_ustring* s, FILE* fp, int* order);
// Writes u as two bytes, low byte first when little_endian is nonzero.
// Returns u, or UTF16_EOF when a byte cannot be written.
uint16_t fputc_utf16(uint16_t u, FILE* fp, int little_endian);
// Writes the units of s up to the first 0 unit, no byte-order mark. Returns
// the number of units written.
uint32_t fput_d_ustring(const d_ustring* s, FILE* fp, int little_endian);

// ---- numbers ----
// The value of the decimal digits at the start of a 0-terminated unit array
// (the low byte of each unit is looked at; 0 when the first is no digit).
// Only '0'-'9' count as digits. Accumulates in unsigned 32-bit arithmetic.
uint32_t utf16_to_int(const uint16_t* units);

// ---- pool of d_ustrings ----
// Same rules as the engine's other recycling pools: an object once created
// belongs to the pool until the pool is freed; gets hand out the first free
// object as it was left (not cleared) and create new_d_ustring(100) when all
// are lent.
struct d_ustring_pool {
  int32_t refcount;
  int32_t owner;
  uint32_t count;    // objects created
  d_ptr* items;      // the objects in creation order
  d_string* in_use;  // one byte per object, 1 while lent
};

// An empty pool, or null when memory is short. Free with
// free_d_ustring_pool(p, 0).
d_ustring_pool* new_d_ustring_pool();
// A lent object, or null when a new one could not be made.
d_ustring* get_d_ustring_from_pool(d_ustring_pool* p);
// Marks the first lent object equal to s free; returns its position + 1, or
// count when s is not lent from this pool (nothing changes).
uint32_t put_back_d_ustring_to_pool(d_ustring_pool* p, d_ustring* s);
// Reference count below 2: frees every pooled string, the lists and the
// pool; otherwise, when owner equals the pool's owner id, decrements it.
void free_d_ustring_pool(d_ustring_pool* p, int32_t owner);

#endif  // MVSTD_D_USTRING_H
