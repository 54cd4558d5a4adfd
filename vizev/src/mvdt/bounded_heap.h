// Top-N selectors.
//
// bounded_heap keeps at most N (item pointer, i32 value) pairs, the N greatest
// items seen under its comparison, and hands them out smallest first. It does
// not own the items. The search code re-uses one per result list: set the
// comparison, resize to the number wanted, clear, push every candidate, pop
// everything.
//
// owning_heap makes the same selection over bare item pointers whose
// comparison takes user data, and owns what it holds: every item it refuses
// or pushes out, and everything still held when it is cleared, shrunk or
// freed, goes to the drop callback. A popped item belongs to the caller.
//
// Both run from slot 1 (the root, holding the smallest item kept) with the
// children of slot k at 2k and 2k + 1; slot 0 is never used. An item equal to
// the root of a full heap replaces it.
//
// Thread safety: none; an instance belongs to one thread at a time.
#ifndef MVDT_BOUNDED_HEAP_H
#define MVDT_BOUNDED_HEAP_H

#include <cstdint>

using bounded_heap_compare_fn = int (*)(const void* item_a, const void* item_b);

struct bounded_heap {
  uint32_t allocated;  // slots allocated, slot 0 not counted
  uint32_t count;      // items held
  uint32_t limit;      // N
  void** items;        // allocated + 1 slots
  int32_t* values;     // allocated + 1 slots
  bounded_heap_compare_fn compare;
};

// allocated = limit = n, slots 0..n zeroed, count 0. Null after the memory
// handler returned. Caller owns it; free with free_bounded_heap.
bounded_heap* new_bounded_heap(uint32_t n, bounded_heap_compare_fn compare);
void bounded_heap_set_cmp(bounded_heap* h, bounded_heap_compare_fn compare);
// When n exceeds the allocated slots: new arrays of n + 1 slots holding the
// first limit + 1 slots, allocated = n; in every case limit = n. Returns 1, or
// 0 with the heap unchanged after the memory handler returned.
int bounded_heap_resize(bounded_heap* h, uint32_t n);
// Zeroes slots 0..limit, count 0.
void bounded_heap_clear(bounded_heap* h);
// 1 when the item was taken in, 0 when refused (or the limit is 0).
int bounded_heap_push(bounded_heap* h, int32_t value, void* item);
// 1 and the root's value and item through the non-null out pointers (the
// item is removed); 0 when empty.
int bounded_heap_pop(int32_t* value, void** item, bounded_heap* h);
// Removes the first held pair equal to (value, item): 1 when found, else 0.
// The remaining items still pop smallest first.
int bounded_heap_remove(bounded_heap* h, int32_t value, const void* item);
// Frees both arrays and the record, not the items. Accepts null.
void free_bounded_heap(bounded_heap* h);

using owning_heap_compare_fn = int (*)(const void* a, const void* b, void* user);
using owning_heap_drop_fn = void (*)(void* item, void* user);

struct owning_heap {
  uint32_t allocated;
  uint32_t count;
  uint32_t limit;
  void** items;  // allocated + 1 slots, null where empty
  owning_heap_compare_fn compare;
  owning_heap_drop_fn drop;  // or null
  void* user;                // handed to both callbacks
};

// allocated = limit = n, slots null. Null after the memory handler returned.
owning_heap* new_owning_heap(uint32_t n, owning_heap_compare_fn compare, owning_heap_drop_fn drop,
                             void* user);
// owning_heap_clear, owning_heap_resize(n), then the callbacks and user data
// are replaced. Returns the result of the resize.
int owning_heap_reset(owning_heap* h, uint32_t n, owning_heap_compare_fn compare,
                      owning_heap_drop_fn drop, void* user);
// Drops every held item (when a drop callback is set) and nulls its slot;
// count 0.
void owning_heap_clear(owning_heap* h);
// Growing: a new array of n + 1 slots holding the old slots 0..limit, nulls
// beyond. Otherwise the items in slots n + 1 .. old limit are dropped and
// nulled (and no longer counted). limit = n in both cases. Returns 1, or 0
// with the heap unchanged after the memory handler returned.
int owning_heap_resize(owning_heap* h, uint32_t n);
// Takes the item (limit 0: neither stored nor dropped).
void owning_heap_push(owning_heap* h, void* item);
// The root item, removed and handed to the caller; null when empty.
void* owning_heap_pop(owning_heap* h);
uint32_t owning_heap_count(const owning_heap* h);
void owning_heap_set_cmp(owning_heap* h, owning_heap_compare_fn compare);
void owning_heap_set_drop(owning_heap* h, owning_heap_drop_fn drop);
void owning_heap_set_user(owning_heap* h, void* user);
// Drops the items in slots 0..limit, frees the array and the record.
void free_owning_heap(owning_heap* h);

#endif  // MVDT_BOUNDED_HEAP_H
