// int_stack: a stack of 32-bit integers over a d_int.
//
// The automaton algorithms keep their work lists in it. Entries below the
// depth are in use; the top is entry depth - 1. Clearing resets the depth
// and leaves the contents. An empty stack answers MV_NONE (100000000) and
// raises nothing.
//
// A stack made in a plmr (record and array in the pool) lives and dies with
// the pool; free_int_stack is for heap stacks only.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct d_int;
struct plmr;

struct int_stack {
  d_int* values;
  uint32_t depth;  // entries in use
};

// An empty heap stack with room for `capacity` entries; null when no memory.
// Caller frees with free_int_stack.
int_stack* new_int_stack(uint32_t capacity);
// The same with record and array in `pool` (heap when null).
int_stack* new_int_stack_in_plmr(uint32_t capacity, plmr* pool);
// Pushes value; when the array is full it grows to at least depth + 100.
// Returns the new depth (the old one when the array cannot grow).
uint32_t push_int_stack(int_stack* s, int32_t value);
// The top value, removed; MV_NONE when empty.
int32_t pop_int_stack(int_stack* s);
// The top value; MV_NONE when empty.
int32_t top_int_stack(const int_stack* s);
// Replaces the top value; nothing when empty.
void set_top_int_stack(int_stack* s, int32_t value);
// Entry i below the top (0 is the top); MV_NONE when i >= depth.
int32_t peek_int_stack(const int_stack* s, uint32_t i);
int empty_int_stack(const int_stack* s);
uint32_t depth_int_stack(const int_stack* s);
// Depth 0; contents are not wiped.
void clear_int_stack(int_stack* s);
// Frees array and record of a heap stack. Null is allowed.
void free_int_stack(int_stack* s);
