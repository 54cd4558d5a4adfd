// d_float2: sparse two-dimensional table of floats made of d_float rows
// (category weights, spellers). Missing rows and columns read as 0.0; rows
// stay allocated across clear_d_float2.
//
// Binary form (doc/formats/d_float2.md): u32 row count r; per row u32 1 and
// the row's d_float form (u32 capacity, that many floats), or u32 0 for a
// missing row.
//
// Thread safety: none.
#ifndef MVDT_D_FLOAT2_H
#define MVDT_D_FLOAT2_H

#include <cstdint>
#include <cstdio>

struct d_ptr;

struct d_float2 {
  uint32_t row_count;  // one more than the largest row index set
  d_ptr* rows;         // d_float rows, null for rows never set
};

// No rows; null after the memory handler returned.
d_float2* new_d_float2(uint32_t capacity);
// Creates the row (d_float of 100) when missing, raises the row count, stores
// through set_d_float. 1, or 0 when memory was short.
int set_d_float2(d_float2* t, uint32_t row, uint32_t column, float value);
// The value; 0.0 for a missing row or a column beyond the row's capacity.
float get_d_float2(const d_float2* t, uint32_t row, uint32_t column);
// The row's float array, or null.
float* row_d_float2(const d_float2* t, uint32_t row);
// Zero-fills every existing row and sets the row count to 0.
void clear_d_float2(d_float2* t);
// Returns 1, or 0 when a write failed.
int write_d_float2(FILE* fp, const d_float2* t);
// Null when the stream ends early or a presence word is neither 0 nor 1.
d_float2* read_d_float2(FILE* fp);
// Frees the rows, the row array and the record. Accepts null.
void free_d_float2(d_float2* t);

#endif  // MVDT_D_FLOAT2_H
