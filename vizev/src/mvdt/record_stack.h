// record_stack: a stack of fixed-size records copied end to end into a
// d_string.
//
// Push copies record_size bytes in; pop, top and peek copy a record out to
// the caller's buffer. The top record starts at used - record_size. Once the
// stack outgrows its first buffer, the buffer is resized to exactly the
// bytes needed on every push. An empty stack answers null.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct d_string;
struct plmr;

struct record_stack {
  uint32_t record_size;
  d_string* buffer;  // the records end to end
  uint32_t count;    // records in use
  uint32_t used;     // count x record_size
};

// An empty heap stack with a buffer of `buffer_bytes`; null when no memory or
// record_size is 0. Free with free_record_stack.
record_stack* new_record_stack(uint32_t buffer_bytes, uint32_t record_size);
// Record and d_string in `pool` (heap when null).
record_stack* new_record_stack_in_plmr(uint32_t buffer_bytes, uint32_t record_size, plmr* pool);
// Copies record_size bytes from record onto the stack. Returns the new count
// (the old one when the buffer cannot grow).
uint32_t push_record_stack(record_stack* s, const void* record);
// Copies the top record to out and removes it; returns out, or null when
// empty.
void* pop_record_stack(void* out, record_stack* s);
// Copies the top record to out; returns out, or null when empty.
void* top_record_stack(void* out, const record_stack* s);
// Overwrites the top record; nothing when empty.
void set_top_record_stack(record_stack* s, const void* record);
// Copies record i below the top (0 is the top) to out; null when i >= count.
void* peek_record_stack(void* out, const record_stack* s, uint32_t i);
int is_empty_record_stack(const record_stack* s);
uint32_t depth_record_stack(const record_stack* s);
void clear_record_stack(record_stack* s);
// Frees buffer and record of a heap stack. Null is allowed.
void free_record_stack(record_stack* s);
