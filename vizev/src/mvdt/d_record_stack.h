// d_record_stack: a stack of fixed-size records over a d_record whose pop,
// top and peek give the address of the record in place instead of copying it
// out. The addresses stay valid until the next push, which may move the
// records. An empty stack answers null.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct d_record;
struct plmr;

struct d_record_stack {
  d_record* records;
  uint32_t record_size;  // the d_record's record size
  uint32_t count;        // records in use; the top is count - 1
};

// An empty heap stack over new_d_record(record_size, capacity); null when no
// memory. Free with free_d_record_stack.
d_record_stack* new_d_record_stack(uint32_t record_size, uint32_t capacity);
// The stack record and the d_record in `pool`; with a null pool as
// new_d_record_stack.
d_record_stack* new_d_record_stack_in_plmr(uint32_t record_size, uint32_t capacity, plmr* pool);
// Copies record_size bytes onto the stack (growing the d_record to the
// larger of 2 x capacity and count + 1 when full). Nothing is pushed when it
// cannot grow.
void push_d_record_stack(d_record_stack* s, const void* record);
// Removes the top record and returns its address; null when empty.
void* pop_d_record_stack(d_record_stack* s);
// The address of the top record; null when empty.
void* top_d_record_stack(const d_record_stack* s);
// The address of record i below the top (0 is the top); null when i >= count.
void* peek_d_record_stack(const d_record_stack* s, uint32_t i);
int is_empty_d_record_stack(const d_record_stack* s);
uint32_t depth_d_record_stack(const d_record_stack* s);
// Count 0; records are not wiped.
void clear_d_record_stack(d_record_stack* s);
// Frees the d_record and the record of a heap stack. Null is allowed.
void free_d_record_stack(d_record_stack* s);
