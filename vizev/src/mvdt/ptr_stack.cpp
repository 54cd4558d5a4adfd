// ptr_stack: a stack of pointers over a d_ptr.
#include "mvdt/ptr_stack.h"

#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

ptr_stack* new_ptr_stack(uint32_t capacity) { return new_ptr_stack_in_plmr(capacity, nullptr); }

ptr_stack* new_ptr_stack_in_plmr(uint32_t capacity, plmr* pool) {
  auto* s = static_cast<ptr_stack*>(pool ? plmr_alloc(pool, sizeof(ptr_stack))
                                         : mem_alloc(sizeof(ptr_stack)));
  if (!s) return nullptr;
  s->values = pool ? new_d_ptr_in_plmr(capacity, pool) : new_d_ptr(capacity);
  s->depth = 0;
  if (!s->values) {
    if (!pool) mem_free(s);
    return nullptr;
  }
  return s;
}

uint32_t push_ptr_stack(ptr_stack* s, void* p) {
  if (s->depth + 1 > s->values->capacity && !resize_d_ptr(s->values, s->depth + 100))
    return s->depth;
  s->values->data[s->depth++] = p;
  return s->depth;
}

void* pop_ptr_stack(ptr_stack* s) { return s->depth ? s->values->data[--s->depth] : nullptr; }
void* top_ptr_stack(const ptr_stack* s) {
  return s->depth ? s->values->data[s->depth - 1] : nullptr;
}
void set_top_ptr_stack(ptr_stack* s, void* p) {
  if (s->depth) s->values->data[s->depth - 1] = p;
}
void* peek_ptr_stack(const ptr_stack* s, uint32_t i) {
  return i < s->depth ? s->values->data[s->depth - 1 - i] : nullptr;
}
int empty_ptr_stack(const ptr_stack* s) { return s->depth == 0; }
uint32_t depth_ptr_stack(const ptr_stack* s) { return s->depth; }
void clear_ptr_stack(ptr_stack* s) { s->depth = 0; }

void free_ptr_stack(ptr_stack* s) {
  if (!s) return;
  if (s->values->pool) return;  // lives and dies with its pool
  free_d_ptr(s->values);
  mem_free(s);
}
