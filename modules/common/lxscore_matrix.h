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
