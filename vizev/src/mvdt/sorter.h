// Growable priority queue of record pointers, and the engine's general
// in-place sort of arrays of fixed-size records built on it.
//
// A sorter keeps either the greatest (new_sorter) or the smallest
// (new_min_sorter) item on top, under a comparison with or without user data:
// push uses the two-argument comparison when it is set and the three-argument
// one otherwise; pop the reverse. Callers set exactly one of them. Items equal
// to their parent stay below it; the sift rules fix the order of equal items.
//
// sort_records is a heapsort through a sorter: not stable, records of any
// size sort at pointer cost (each record is copied twice, into a scratch and
// back). A caller that sorts often passes a long-lived sorter to avoid the
// allocation; a greatest-on-top sorter sorts ascending, a smallest-on-top one
// descending.
//
// Reference counted: created with reference count 0 and owner 0; released by
// release_sorter. Thread safety: none; one sorter per thread. The sorts keep
// no global state.
#ifndef MVDT_SORTER_H
#define MVDT_SORTER_H

#include <cstdint>

struct d_ptr;
struct d_string;

using sorter_compare_fn = int (*)(const void* a, const void* b);
using sorter_compare_data_fn = int (*)(const void* a, const void* b, void* user);

struct sorter {
  int32_t refcount;
  int32_t owner;
  uint32_t count;                       // queued items
  d_ptr* items;                         // item pointers; positions as a binary heap
  int32_t direction;                    // 1 greatest on top, 0 smallest on top
  sorter_compare_fn compare;            // two-argument comparison, or null
  void* user;                           // handed to compare_data
  sorter_compare_data_fn compare_data;  // three-argument comparison, or null
  d_string* scratch;                    // used by the sort functions
};

// Greatest-on-top sorter with the given capacity and comparison (or null).
// Null after the memory handler returned. Caller owns it; release with
// release_sorter(s, 0).
sorter* new_sorter(uint32_t capacity, sorter_compare_fn compare);
// Smallest-on-top sorter.
sorter* new_min_sorter(uint32_t capacity, sorter_compare_fn compare);
// Queues the item; returns the new count (the unchanged count when the item
// array could not grow).
uint32_t push_sorter(sorter* s, void* item);
// The top item, removed; null when empty.
void* pop_sorter(sorter* s);
// The top item without removing it; null when empty.
void* top_sorter(const sorter* s);
int is_empty_sorter(const sorter* s);
// Nothing unless owner equals the sorter's owner id; then frees the items
// array, the scratch string and the record when the reference count is 1 or
// less, else decrements it.
void release_sorter(sorter* s, int32_t owner);

// Sorts n records of record_size bytes in place by compare, which receives
// pointers to the records in the array. With s null a greatest-on-top sorter
// is made for the call (ascending result) and released; a sorter given is
// used in its direction and kept, empty, for reuse. Ties come out in the
// order that the heap's layout fixes (not stable). When memory runs out (the
// memory handler returned) the array is left as it was.
void sort_records(void* records, uint32_t n, uint64_t record_size, sorter_compare_fn compare,
                  sorter* s);
// The same with a comparison that takes user data.
void sort_records_with_data(void* records, uint32_t n, uint64_t record_size,
                            sorter_compare_data_fn compare, void* user, sorter* s);

// -1, 0 or 1 by the unsigned values of two u32: sorts arrays of u32
// ascending.
int compare_u32(const void* a, const void* b);

#endif  // MVDT_SORTER_H
