// Binary heap of (u32 key, i32 value) pairs, largest key on top
// (new_int_heap) or smallest key on top (new_int_min_heap). Keys compare as
// unsigned numbers; equal keys are never exchanged.
//
// Layout: position 0 is the top; the parent of position p >= 1 is p/2, so
// position 0 has the single child 1 and position k >= 1 has the children 2k
// and 2k + 1. This layout decides the order in which equal keys come out:
// keys 5, 5, 3 pushed with values 1, 2, 3 into a smallest-key heap pop as
// (3,3), (5,2), (5,1).
//
// To keep the N largest keys of a stream, use a smallest-key heap: push while
// the count is below N; afterwards, when a key exceeds the key at position 0,
// overwrite keys->data[0] and values->data[0] and call int_heap_sift_down(h, 0).
//
// Reference counted (0 and owner 0 at creation). Thread safety: none.
#ifndef MVDT_INT_HEAP_H
#define MVDT_INT_HEAP_H

#include <cstdint>

struct d_int;

struct int_heap {
  int32_t refcount;
  int32_t owner;
  uint32_t count;
  d_int* keys;        // u32 keys stored in the i32 elements
  d_int* values;      // i32 values
  int32_t direction;  // 1 largest key on top, 0 smallest key on top
};

// Null after the memory handler returned. Caller owns the heap; free with
// free_int_heap(h, 0).
int_heap* new_int_heap(uint32_t capacity);
int_heap* new_int_min_heap(uint32_t capacity);
// Returns the new count (unchanged when the arrays could not grow).
uint32_t int_heap_push(int_heap* h, uint32_t key, int32_t value);
// The top key with its value stored through value (may be null); 100000000
// when empty, the value untouched.
uint32_t int_heap_pop(int_heap* h, int32_t* value);
uint32_t int_heap_top(const int_heap* h, int32_t* value);
int int_heap_is_empty(const int_heap* h);
void int_heap_clear(int_heap* h);
// Restores the order below position p whose key the caller overwrote.
void int_heap_sift_down(int_heap* h, uint32_t p);
// Re-keys the first pair (old_key, value) found scanning from position 0:
// 1, or 0 when there is none (nothing changes).
int int_heap_change_key(int_heap* h, uint32_t old_key, int32_t value, uint32_t new_key);
// Pushes (keys[i], i) for i = 0..n-1 into h, then pops n times: the i-th pop
// writes its key to sorted[i], the input position to order[i] and i to
// rank[input position]. REQUIRES: h empty; the arrays hold n elements.
void int_heap_sort(const uint32_t* keys, uint32_t n, int_heap* h, uint32_t* sorted, uint32_t* order,
                   uint32_t* rank);
// Owner must match; frees at reference count 1 or less, else decrements.
void free_int_heap(int_heap* h, int32_t owner);

#endif  // MVDT_INT_HEAP_H
