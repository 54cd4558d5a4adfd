// elt_stack: a stack of fixed-size elements over a do_tab.
//
// Every push and pop names the element size; a size that differs from the
// stack's is misuse: the stack raises code 0 with "elt size mismatch"
// (through mv_fatal, which ends a stand-alone program with the default
// handler installed) and returns its failure value.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct do_tab;

struct elt_stack {
  do_tab* elements;
  uint32_t count;
  uint32_t element_size;
};

// An empty stack over a do_tab of 10 elements; null when no memory or size 0.
// Free with free_elt_stack.
elt_stack* new_elt_stack(uint32_t element_size);
// Copies the element in (the table grows to 2 x index + 1 when needed).
// Returns the new count; the old count when the size is wrong (after the
// raise) or the table cannot grow.
uint32_t push_elt_stack(elt_stack* s, const void* element, uint32_t size);
// Copies the top element to out and removes it; returns the new count,
// MV_NONE when empty or when the size is wrong (after the raise).
uint32_t pop_elt_stack(void* out, uint32_t size, elt_stack* s);
// Frees table and record. Null is allowed.
void free_elt_stack(elt_stack* s);
