// ptr_stack: a stack of pointers over a d_ptr.
//
// Same shape as int_stack: entries below the depth are in use, the top is
// entry depth - 1, an empty stack answers null. The stack never owns the
// pointed objects. A stack made in a plmr lives and dies with the pool.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct d_ptr;
struct plmr;

struct ptr_stack {
  d_ptr* values;
  uint32_t depth;
};

// An empty heap stack; null when no memory. Free with free_ptr_stack.
ptr_stack* new_ptr_stack(uint32_t capacity);
// Record and d_ptr in `pool` (heap when null).
ptr_stack* new_ptr_stack_in_plmr(uint32_t capacity, plmr* pool);
// Pushes p; a full array grows to exactly depth + 100. Returns the new depth
// (the old one when the array cannot grow).
uint32_t push_ptr_stack(ptr_stack* s, void* p);
void* pop_ptr_stack(ptr_stack* s);                     // null when empty
void* top_ptr_stack(const ptr_stack* s);               // null when empty
void set_top_ptr_stack(ptr_stack* s, void* p);         // nothing when empty
void* peek_ptr_stack(const ptr_stack* s, uint32_t i);  // null when i >= depth
int empty_ptr_stack(const ptr_stack* s);
uint32_t depth_ptr_stack(const ptr_stack* s);
void clear_ptr_stack(ptr_stack* s);
// Frees array and record of a heap stack (not the pointed objects).
void free_ptr_stack(ptr_stack* s);
