// d_int2: a sparse table of integer rows; static_d_int2: its read-only
// packed form with a file format.
//
// d_int2 rows are d_int arrays created on first write (capacity 100).
// Reading an absent row yields MV_NONE; reading beyond a row's capacity 0.
//
// static_d_int2 packs rows into one value array with per-row lengths and
// offsets. It is built once (build_static_d_int2, or the incremental
// builder) or read from a file, then only read; it is shared by reference
// count and owner id (release_static_d_int2).
//
// Thread-safety: d_int2 by one thread at a time; a finished static_d_int2
// is read-only and may be read by several threads.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mvstd/base.h"

struct d_int;
struct d_ptr;

struct d_int2 {
  int32_t max_row;  // largest row index used
  d_ptr* rows;      // d_int per row, null for an absent row
};

// Type code and version of the static_d_int2 form (doc/formats/arrays.md).
// Version history: v1, the first and only version.
inline constexpr uint32_t STATIC_D_INT2_TYPE = 9238746;
inline constexpr uint32_t STATIC_D_INT2_VERSION = 1;

struct static_d_int2 {
  int32_t refcount;
  int32_t owner;
  uint32_t row_count;
  uint32_t* row_lengths;  // row_count entries
  uint32_t* row_offsets;  // row_count entries, into values
  uint32_t value_count;
  int32_t* values;  // value_count entries
  // Incremental builder state (null once finished).
  d_int* lengths_list;
  uint32_t next_offset;
  d_int* offsets_list;
  d_int* values_list;
};

// ---- d_int2 ----

// Maximum row 0, a row array of capacity n. Null when no memory. Caller
// frees with free_d_int2.
d_int2* new_d_int2(uint32_t n);
// Creates an absent row (new_d_int(100)), then set_d_int on it. Returns the
// address of the stored value, or null when no memory.
int32_t* set_d_int2(d_int2* t, uint32_t row, uint32_t column, int32_t value);
// MV_NONE for an absent row, else get_d_int of the row.
int32_t get_d_int2(const d_int2* t, uint32_t row, uint32_t column);
// The row's data, or null.
int32_t* get_row_d_int2(const d_int2* t, uint32_t row);
void zero_d_int2(d_int2* t);
void free_d_int2(d_int2* t);
// u32 maximum row M, then per row 0..M: u32 1 and the row's d_int form, or
// u32 100000000 for an absent row. 1, or 0 on a write error.
int write_d_int2(FILE* stream, const d_int2* t);
// Null after raising code 0 on truncated input; null when no memory.
d_int2* read_d_int2(FILE* stream);

// ---- static_d_int2 ----

// From a d_int2 whose rows 0..n-1 each hold a list ended by MV_END (the
// marker is stored too). Returns a new object (refcount 0, owner 0), or null
// after raising code 0 when a row is absent or has no end marker, or when no
// memory.
static_d_int2* build_static_d_int2(const d_int2* t, uint32_t n);
// Incremental builder: new_..._builder(n), add_row_... per row (n values, no
// marker stored), finish_... Null / 0 when no memory.
static_d_int2* new_static_d_int2_builder(uint32_t n);
int add_row_static_d_int2(static_d_int2* t, const int32_t* values, uint32_t n);
int finish_static_d_int2(static_d_int2* t);
// The value, or MV_NONE when row or i is out of range.
int32_t get_static_d_int2(const static_d_int2* t, uint32_t row, uint32_t i);
// The row's length, or 0 beyond the row count.
uint32_t row_length_static_d_int2(const static_d_int2* t, uint32_t row);
// The address of the row's first value, or null beyond the row count.
const int32_t* row_static_d_int2(const static_d_int2* t, uint32_t row);
// Nothing when owner differs from the stored owner; frees the object when
// its refcount is below 2, else decreases it.
void release_static_d_int2(static_d_int2* t, int32_t owner);
// u32 9238746, u32 1, u32 R, u32 V, R lengths, R offsets, V values.
int write_static_d_int2(FILE* stream, const static_d_int2* t);
// Null without any report when the type code or version differ; null after
// raising code 0 when the input is truncated or inconsistent (an offset or
// length outside the values).
static_d_int2* read_static_d_int2(FILE* stream);
// Opens the file, checks the file header (106, 9238746) and reads the
// object; null when the file cannot be opened or the header differs.
static_d_int2* load_static_d_int2(const char* path);
