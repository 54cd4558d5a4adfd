// Parallel integer arrays with a count.
#include "mvdt/vec_pair.h"

#include "mvstd/d_int.h"
#include "mvstd/mem.h"

vec_pair* vec_pair_new() {
  vec_pair* v = static_cast<vec_pair*>(mem_calloc(sizeof(vec_pair)));
  if (!v) return nullptr;
  v->first = new_d_int(100);
  v->second = v->first ? new_d_int(100) : nullptr;
  // The second array is made only after the first, so this one test covers both failures and only
  // the first can be left to free.
  if (!v->second) {
    if (v->first) free_d_int(v->first);
    mem_free(v);
    return nullptr;
  }
  return v;
}

void count_clear(vec_pair* v) { v->count = 0; }

void vec_pair_free(vec_pair* v) {
  if (!v) return;
  free_d_int(v->first);
  free_d_int(v->second);
  mem_free(v);
}
