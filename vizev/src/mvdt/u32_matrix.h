// u32_matrix: a priority queue of fixed-width rows of u32 that collects rows
// in any order and is drained as the ascending list of its distinct rows.
//
// Determinization and sequentialization build their canonical state sets
// with it. Rows form a binary heap numbered from 1 (row k at words
// (k - 1) x width; the parent of row k is row k / 2), compared word by word
// as unsigned numbers. The matrix cycles between filling (append) and
// draining (lookup), which leaves it empty.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "mvstd/mem.h"

struct d_int;

struct u32_matrix {
  uint32_t width;     // u32 words per row
  uint32_t* rows;     // capacity x width words
  uint32_t count;     // rows held
  uint32_t capacity;  // rows allocated (at least 1)
};

// An empty matrix (a capacity of 0 is taken as 1); null when width is 0 or
// no memory. Free with free_u32_matrix.
u32_matrix* new_u32_matrix(uint32_t capacity, uint32_t width);
// Adds one row of `width` words (the array doubles when full). Returns 1, or
// 0 (nothing added) when the array cannot grow.
int append_u32_matrix(u32_matrix* m, const uint32_t* row);
// Drains the matrix into out as its distinct rows in ascending order
// followed by one word MV_END (100000001); returns the number of distinct
// rows. The matrix is left empty. Returns MV_NONE (matrix unchanged) when
// out cannot grow.
uint32_t lookup_u32_matrix(d_int* out, u32_matrix* m);
// Grows the array to `rows` rows, keeping its rows. Returns 1, or 0.
int reserve_u32_matrix(u32_matrix* m, uint32_t rows);
// Count 0.
void clear_u32_matrix(u32_matrix* m);
// Frees the array and the record. Null is allowed.
void free_u32_matrix(u32_matrix* m);
// Sole owner of a matrix.
using u32_matrix_own = std::unique_ptr<u32_matrix, free_fn<free_u32_matrix>>;
// Lexicographic comparison of length / 4 words as unsigned numbers: -1, 0, 1.
int compare_u32_rows(const uint32_t* a, const uint32_t* b, uint32_t length_bytes);
