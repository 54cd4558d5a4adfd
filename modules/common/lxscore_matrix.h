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

}  // namespace qelmod
