// d_record: a growable array of fixed-size records stored end to end,
// optionally inside a plmr pool.
//
// Records below the capacity exist (their bytes are whatever was stored, not
// zeroed on creation). While `valid` is 0 (lock_d_record) growth and stores
// are refused. The stored form (write_d_record) has no type code: it is
// embedded in its owner's file.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct plmr;

struct d_record {
  int32_t valid;         // 1 from creation; 0 while locked
  uint32_t record_size;  // bytes per record
  char* data;            // capacity x record_size bytes
  uint32_t bytes;        // capacity x record_size
  uint32_t capacity;     // records allocated
  plmr* pool;            // pool of record and data, null for the heap
};
static_assert(sizeof(d_record) == 32);
static_assert(offsetof(d_record, data) == 8 && offsetof(d_record, bytes) == 16 &&
              offsetof(d_record, capacity) == 20 && offsetof(d_record, pool) == 24);

// A heap array (record and data from mem_alloc, data not zeroed); null when
// memory cannot be had or capacity x record_size exceeds 32 bits. Free with
// free_d_record.
d_record* new_d_record(uint32_t record_size, uint32_t capacity);
// The same with record and data from `pool` (heap when null).
d_record* new_d_record_with_plmr(uint32_t record_size, uint32_t capacity, plmr* pool);
// Frees data and record of a heap array; nothing for a pool array or null.
void free_d_record(d_record* r);
// 1 when capacity >= n; 0 when locked, when n x record_size exceeds 32 bits
// or no memory; otherwise moves the records to a buffer of n records and
// returns 1.
int resize_d_record(d_record* r, uint32_t n);
// When capacity < n, resize_d_record(n + 1000); else 1.
int reserve_d_record(d_record* r, uint32_t n);
// The address of record i, or null when i >= capacity.
void* get_d_record(const d_record* r, uint32_t i);
// Copies record_size bytes into record i, first growing to the larger of
// 2 x capacity and i + 1 when needed. Returns the record's address, or null
// (nothing stored) when locked or the array cannot grow.
void* set_d_record(d_record* r, uint32_t i, const void* record);
// Copies n records to positions i .. i + n - 1, growing to i + n when needed.
// Returns 1, or 0 (nothing stored) when locked or the array cannot grow.
int set_range_d_record(d_record* r, uint32_t i, uint32_t n, const void* records);
// u32 capacity, u32 record_size, then the capacity x record_size bytes.
// Returns 1, or 0 on a write error.
int write_d_record(FILE* f, const d_record* r);
// Reads that form into a new heap array. Raises code 0 with
// "Bad record array data." and returns null when the sizes do not fit the
// bytes that remain (or exceed 32 bits) or the data ends early.
d_record* read_d_record(FILE* f);
// Sets valid to 0 and returns the data.
char* lock_d_record(d_record* r);
// Sets valid to 1.
void unlock_d_record(d_record* r);
