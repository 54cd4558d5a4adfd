// The factor matrix shared by LXUTIL and LXSCORE: rows x columns doubles in
// row-major order and an index array whose first entries name, row by row,
// the term or document of each row. Each matrix lives in a host pool of its
// own.
#pragma once

#include <cstdint>

#include "qel_abi.h"

namespace qelmod {

struct lxscore_matrix {
  int32_t rows;
  int32_t columns;
  double* data;
  int32_t* index;
  int32_t index_count;
  qel::pool* pool;
};

// (Re)allocates `m` for rows x columns doubles (zeroed) and index_count
// index entries (-1). False, with `m` emptied, when memory is short or a size
// is negative.
bool lxscore_matrix_alloc(lxscore_matrix* m, int32_t rows, int32_t columns, int32_t index_count);
// Releases the pool of `m` and empties it.
void lxscore_matrix_free(lxscore_matrix* m);

// The weights of the rows of a projection, in a pool of their own.
struct lxscore_weights {
  double* values;
  int32_t count;
  qel::pool* pool;
};
void lxscore_weights_free(lxscore_weights* w);

// Reads a projection data set (the term table LXUTIL writes for OUTPUT KEY=,
// or a factor data set of OUT_U=/OUT_V=) into `m`: one matrix row per
// observation whose index is present and whose factors are all finite, and
// an index from term (or document) number - 1 to row; a number given by two
// rows names the later one.
//   - The index variable is the first of INDEX, KEY and _TERMNUM_.
//   - The factors are `factors` consecutive variables starting at the one
//     named prefix + "1", or at the second variable when the prefix is empty;
//     `factors` 0 takes every variable but one.
//   - `sizes` null: a first pass finds the largest number and the rows;
//     otherwise *sizes is the largest number and every observation may be a
//     row.
//   - `weights` (may be null) receives WEIGHT of each row when the data set
//     has it (values stays null otherwise).
// Returns 0, 1008 (no index variable, a bad index value, a negative number
// of factors, unreadable attributes), 1016 (matrix memory), 800 (weights
// memory) or the host's code of a missing first factor. Messages go to
// catalog 710.
uint32_t lxscore_read_projection(qel::ds_handle* ds, lxscore_matrix* m, const int32_t* sizes,
                                 const char* prefix, int32_t prefix_length, int32_t factors,
                                 lxscore_weights* weights);

// One counted term of a text: its term number and its (weighted) count.
struct term_count {
  int32_t term;
  double value;
};

// Weights the counts by the weight of each term's row: kind 1 (binary) puts
// the weight in place of a positive count, kind 2 (log) gives
// log2(count + 1) x weight, kind 0 count x weight. Without weights (the
// projection has no WEIGHT variable) every weight is 1. A term without a row
// keeps its count. `index` maps term number - 1 to a row.
void lxscore_weight(term_count* counts, int32_t count, int32_t kind, const double* weights,
                    const lxscore_matrix* matrix);
// Projects the counts onto the k factors of `matrix` and scales the result to
// unit length (all zeros when its squared length is at most 1.11e-14). A
// term without a row adds nothing and is reported once through `no_row`.
// A negative k is refused (false, nothing written).
bool lxscore_project(double* out, int32_t k, const term_count* counts, int32_t count,
                     const lxscore_matrix* matrix, void (*no_row)(void* context, int32_t term),
                     void* context);

}  // namespace qelmod
