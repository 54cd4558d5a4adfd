// int_stack: a stack of 32-bit integers over a d_int.
#include "mvdt/int_stack.h"

#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

int_stack* new_int_stack(uint32_t capacity) { return new_int_stack_in_plmr(capacity, nullptr); }

int_stack* new_int_stack_in_plmr(uint32_t capacity, plmr* pool) {
  auto* s = static_cast<int_stack*>(pool ? plmr_alloc(pool, sizeof(int_stack))
                                         : mem_alloc(sizeof(int_stack)));
  if (!s) return nullptr;
  s->values = new_d_int_in_plmr(capacity, pool);
  s->depth = 0;
  if (!s->values) {
    if (!pool) mem_free(s);
    return nullptr;
  }
  return s;
}

uint32_t push_int_stack(int_stack* s, int32_t value) {
  if (s->depth + 1 > s->values->capacity && !resize_d_int(s->values, s->depth + 100))
    return s->depth;
  s->values->data[s->depth++] = value;
  return s->depth;
}

int32_t pop_int_stack(int_stack* s) {
  if (s->depth == 0) return static_cast<int32_t>(MV_NONE);
  return s->values->data[--s->depth];
}

int32_t top_int_stack(const int_stack* s) {
  return s->depth ? s->values->data[s->depth - 1] : static_cast<int32_t>(MV_NONE);
}

void set_top_int_stack(int_stack* s, int32_t value) {
  if (s->depth) s->values->data[s->depth - 1] = value;
}

int32_t peek_int_stack(const int_stack* s, uint32_t i) {
  return i < s->depth ? s->values->data[s->depth - 1 - i] : static_cast<int32_t>(MV_NONE);
}

int empty_int_stack(const int_stack* s) { return s->depth == 0; }
uint32_t depth_int_stack(const int_stack* s) { return s->depth; }
void clear_int_stack(int_stack* s) { s->depth = 0; }

void free_int_stack(int_stack* s) {
  if (!s) return;
  if (s->values->pool) return;  // lives and dies with its pool
  free_d_int(s->values);
  mem_free(s);
}
