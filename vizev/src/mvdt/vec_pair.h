// vec_pair: two parallel d_int arrays with a count, filled by their users
// (pairs of start and end positions): store pair i at index i of both arrays
// with set_d_int, then raise the count.
//
// Thread safety: none.
#ifndef MVDT_VEC_PAIR_H
#define MVDT_VEC_PAIR_H

#include <cstdint>

struct d_int;

struct vec_pair {
  uint32_t count;
  d_int* first;
  d_int* second;
};

// Two d_int of 100, count 0; null after the memory handler returned.
vec_pair* vec_pair_new();
// count 0.
void count_clear(vec_pair* v);
// Frees both arrays and the record. Accepts null.
void vec_pair_free(vec_pair* v);

#endif  // MVDT_VEC_PAIR_H
