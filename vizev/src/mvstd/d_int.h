// The engine's growable arrays: d_int (32-bit integers), d_ptr (pointers)
// and d_float (32-bit floats).
//
// There is no count of used elements: every element below the capacity
// exists (0, null or 0.0 until written), and users keep their own counts or
// end their lists with MV_END (100000001). Reads beyond the end yield a
// neutral value; writes beyond the end grow the array.
//
// Growth rules (they show in the capacities that binary forms and memory
// images store):
//                          d_int                      d_ptr / d_float
//   resize to at least n   max(n, round(1.3 * cap))   exactly n
//   reserve n              max(n, 2 * cap)            n + 1000
//   set beyond the end     max(i + 1, 2 * cap)        max(i + 1, 2 * cap)
//   read beyond the end    0                          null / 0.0
// New elements are zero-filled.
//
// An array whose `valid` is 0 (after detach_data_...) no longer grows: the
// growing operations then fail (0 or null) and store nothing.
//
// d_int and d_ptr may live in a pool (plmr): record and data then come from
// the pool, growth takes new data from the pool, and the free function does
// nothing.
//
// Failures: growth failures come from mem_alloc (code 2 through the memory
// handler); when it returns, the growing operation returns 0 or null and
// the array keeps its content.
//
// Thread-safety: an array is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/base.h"
#include "mvstd/mem.h"

struct plmr;

struct d_int {
  int32_t valid;  // 1 while the array may grow
  int32_t* data;  // `capacity` elements
  uint32_t capacity;
  plmr* pool;  // set when record and data live in a pool
};
static_assert(sizeof(d_int) == 32);
static_assert(offsetof(d_int, data) == 8 && offsetof(d_int, capacity) == 16 &&
              offsetof(d_int, pool) == 24);

struct d_ptr {
  int32_t valid;
  void** data;
  uint32_t capacity;
  plmr* pool;
};
static_assert(sizeof(d_ptr) == 32);

struct d_float {
  int32_t valid;
  float* data;
  uint32_t capacity;
};
static_assert(sizeof(d_float) == 24);

// ---- d_int ----

// A heap array of capacity n, zero-filled. Null when no memory. Caller
// frees with free_d_int.
d_int* new_d_int(uint32_t n);
// With a null pool new_d_int(n), else record and data from the pool.
d_int* new_d_int_in_plmr(uint32_t n, plmr* pool);
// Frees data and record of a heap array; nothing for a pool array or null.
void free_d_int(d_int* a);
// Sole owner of an array.
using d_int_own = std::unique_ptr<d_int, free_fn<free_d_int>>;
// 1 when the capacity is already at least n; 0 when `valid` is 0 or no
// memory; otherwise grows to max(n, round(1.3 * capacity)) and returns 1.
int resize_d_int(d_int* a, uint32_t n);
// When the capacity is below n: resize_d_int(max(n, 2 * capacity)).
int reserve_d_int(d_int* a, uint32_t n);
// resize_d_int(n).
int ensure_d_int(d_int* a, uint32_t n);
// resize_d_int(capacity + n).
int grow_by_d_int(d_int* a, uint32_t n);
// The element, or 0 when i is not below the capacity.
int32_t get_d_int(const d_int* a, uint32_t i);
// Stores the value (growing to max(i + 1, 2 * capacity) when needed) and
// returns its address; null and nothing stored when the array cannot grow.
int32_t* set_d_int(d_int* a, uint32_t i, int32_t value);
// Adds to element i and returns its address; null (no change) beyond the end.
int32_t* add_to_d_int(d_int* a, uint32_t i, int32_t value);
// resize_d_int(i + n), then copies n values to position i. 1, or 0.
int set_range_d_int(d_int* a, uint32_t i, uint32_t n, const int32_t* values);
// Copies a list ended by MV_END, the marker included, to position i
// (resizing to i + count + 1). Returns the count without the marker, or
// MV_NONE when no memory.
uint32_t append_list_d_int(d_int* a, uint32_t i, const int32_t* list);
// append_list_d_int at position 0.
uint32_t set_list_d_int(d_int* a, const int32_t* list);
// In the list ended by MV_END held from position 0, removes every element
// equal to value and writes the marker after the rest. Returns the number
// kept. An array without a marker is treated as ending at its capacity.
uint32_t remove_from_list_d_int(d_int* a, int32_t value);
// Replaces elements equal to `from` by `to`, from position 0, at most `max`
// of them (all when 0). Returns the number replaced.
uint32_t replace_d_int(d_int* a, int32_t from, int32_t to, uint32_t max);
// Removes elements equal to value, at most `max` (all when 0), keeping the
// order of the rest and zero-filling the freed tail. Returns the number
// removed.
uint32_t remove_d_int(d_int* a, int32_t value, uint32_t max);
// delta > 0: grows by delta (resize rule), moves [i, old end) up by delta
// and zero-fills [i, i + delta). delta < 0: moves [i, end) down by |delta|
// and zero-fills the last |delta| elements. Returns 1, or 0 when it could
// not grow or i - |delta| would be negative (nothing done).
int shift_d_int(d_int* a, uint32_t i, int32_t delta);
void zero_d_int(d_int* a);
// A new heap array of the same capacity and content, or null.
d_int* clone_d_int(const d_int* a);
int32_t* data_d_int(const d_int* a);
// Returns the data and sets `valid` to 0 (the data stays owned by a).
int32_t* detach_data_d_int(d_int* a);
void set_valid_d_int(d_int* a);
// Checks the pool when there is one. Returns 1.
int check_d_int(const d_int* a);
// u32 capacity C, then C 4-byte elements. 1, or 0 on a write error.
int write_d_int(FILE* stream, const d_int* a);
// A new heap array from that form; null after raising code 0 when the input
// is truncated (C is checked against what the stream holds before anything
// is allocated), null when no memory.
d_int* read_d_int(FILE* stream);

// ---- d_ptr ----

d_ptr* new_d_ptr(uint32_t n);
// REQUIRES: pool not null.
d_ptr* new_d_ptr_in_plmr(uint32_t n, plmr* pool);
// Frees the array, not the pointed objects.
void free_d_ptr(d_ptr* a);
using d_ptr_own = std::unique_ptr<d_ptr, free_fn<free_d_ptr>>;
// Grows to exactly n when the capacity is below n. 1, or 0.
int resize_d_ptr(d_ptr* a, uint32_t n);
// When the capacity is below n: resize_d_ptr(n + 1000).
int reserve_d_ptr(d_ptr* a, uint32_t n);
int ensure_d_ptr(d_ptr* a, uint32_t n);
int grow_by_d_ptr(d_ptr* a, uint32_t n);
// The element, or null beyond the end.
void* get_d_ptr(const d_ptr* a, uint32_t i);
// Stores and returns the address of the element; null when it cannot grow.
void** set_d_ptr(d_ptr* a, uint32_t i, void* value);
int set_range_d_ptr(d_ptr* a, uint32_t i, uint32_t n, void* const* values);
uint32_t replace_d_ptr(d_ptr* a, void* from, void* to, uint32_t max);
// Both remove up to `max` occurrences (all when 0), keep the order of the
// rest, zero-fill the freed tail and return the number removed.
uint32_t remove_d_ptr(d_ptr* a, void* value, uint32_t max);
uint32_t remove_shift_d_ptr(d_ptr* a, void* value, uint32_t max);
int shift_d_ptr(d_ptr* a, uint32_t i, int32_t delta);
void zero_d_ptr(d_ptr* a);
uint32_t capacity_d_ptr(const d_ptr* a);
void** data_d_ptr(const d_ptr* a);
void** detach_data_d_ptr(d_ptr* a);
void set_valid_d_ptr(d_ptr* a);
int check_d_ptr(const d_ptr* a);
// u32 capacity C, then C 8-byte raw pointer values.
int write_d_ptr(FILE* stream, const d_ptr* a);
d_ptr* read_d_ptr(FILE* stream);

// ---- d_float ----

d_float* new_d_float(uint32_t n);
void free_d_float(d_float* a);
// Grows to exactly n when the capacity is below n. 1, or 0.
int reserve_d_float(d_float* a, uint32_t n);
// When the capacity is below n: reserve_d_float(n + 1000).
int reserve_extra_d_float(d_float* a, uint32_t n);
int ensure_d_float(d_float* a, uint32_t n);
int grow_by_d_float(d_float* a, uint32_t n);
// The address of element i, or null beyond the end.
float* get_d_float(const d_float* a, uint32_t i);
// The element, or 0.0 beyond the end.
float get_value_d_float(const d_float* a, uint32_t i);
float* set_d_float(d_float* a, uint32_t i, float value);
int set_range_d_float(d_float* a, uint32_t i, uint32_t n, const float* values);
void zero_d_float(d_float* a);
d_float* clone_d_float(const d_float* a);
float* data_d_float(const d_float* a);
float* detach_data_d_float(d_float* a);
void set_valid_d_float(d_float* a);
// u32 capacity C, then C IEEE single floats.
int write_d_float(FILE* stream, const d_float* a);
d_float* read_d_float(FILE* stream);
