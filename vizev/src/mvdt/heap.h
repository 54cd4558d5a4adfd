// Record heap: a binary heap of fixed-size records copied into storage that
// the heap owns, with a fixed capacity and a comparison callback.
//
// The index is always a permutation of the record slots. Positions 0 to
// count - 1 hold the live records as a binary heap (parent of i is (i-1)/2)
// with compare(parent, child) >= 0, so position 0 holds a record that compares
// greatest; position count holds the slot that the next push fills. The sift
// rules fix the order in which equal records come out: three equal records
// A, B, C pushed in that order pop as A, C, B.
//
// Dictionary contexts and spellers run best-first searches on it; spellers
// also sort record arrays with wrap_heap, sort_heap, unwrap_heap.
//
// Thread safety: none; a heap belongs to one thread at a time.
#ifndef MVDT_HEAP_H
#define MVDT_HEAP_H

#include <cstdint>

// Positive when a ranks above b, 0 when equal, negative below.
using heap_compare_fn = int (*)(const void* a, const void* b);

struct heap {
  uint32_t capacity;     // record slots
  uint32_t count;        // live records
  void** index;          // capacity pointers to slots
  char* records;         // capacity x record_size bytes
  uint64_t record_size;  // bytes per record
  heap_compare_fn compare;
};

// Each constructor fills the caller's record h (allocated with mem_alloc when
// free_heap is to be used on it). Returns 1, or 0 after the memory handler
// returned (h is then an empty heap of capacity 0).
int new_heap(heap* h, uint32_t n, heap_compare_fn compare, uint64_t record_size);
// As new_heap over a block of n records that the caller allocated with
// mem_alloc; the heap owns the block from then on.
int new_heap_on_records(heap* h, uint32_t n, heap_compare_fn compare, void* records,
                        uint64_t record_size);
// Capacity 0, no storage.
void new_empty_heap(heap* h, heap_compare_fn compare, uint64_t record_size);
// When n exceeds the capacity: drops both arrays and their contents, allocates
// for n records, count 0. Otherwise nothing. Returns 1, or 0 after the memory
// handler returned (the heap is then empty with capacity 0).
int reserve_heap(heap* h, uint32_t n);
// count = capacity = n over the caller's arrays; index[i] relinked to record
// i. Detach with unwrap_heap before free_heap or reserve_heap.
void wrap_heap(heap* h, uint32_t n, void* records, void** index);
// Capacity 0; index and records detached (not freed); count unchanged.
void unwrap_heap(heap* h);
// count 0.
void clear_heap(heap* h);
// Copies the record in: 1, or 0 when the heap is full (nothing changes).
int push_heap(heap* h, const void* record);
// The record that compares greatest, removed from the heap, or null when
// empty. It stays valid (in its slot) until the next push.
void* pop_heap(heap* h);
// Sorts the index of the live records: afterwards index[0..count-1] lists
// them from the one that compares smallest to the greatest. The index is no
// longer a heap.
void sort_heap(heap* h);
// capacity x (record_size + 8).
uint64_t memory_size_heap(const heap* h);
// Frees the index, the records block and the record h itself (mem_free).
void free_heap(heap* h);

#endif  // MVDT_HEAP_H
