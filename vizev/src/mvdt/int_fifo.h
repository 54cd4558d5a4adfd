// int_fifo: a queue of 32-bit integers in linked cells taken from a plmr,
// with a free list and an optional bound.
//
// Popped cells go to the free list and are reused before the pool is asked
// for more. A queue made by new_int_fifo has no bound; new_int_fifo_with_max
// bounds it (MV_NONE meaning no bound). An empty queue pops MV_NONE.
//
// A queue made inside a caller's pool lives and dies with that pool:
// clear_int_fifo then only forgets the cells and free_int_fifo does nothing.
// A queue with a pool of its own rewinds it on clear and frees it on free.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "mvstd/mem.h"

struct plmr;

struct int_fifo_cell {
  int32_t value;
  int_fifo_cell* older;
  int_fifo_cell* newer;
};

struct int_fifo {
  int32_t refcount;   // 0 at creation (read by release_int_fifo)
  int32_t owner;      // 0 at creation
  uint32_t capacity;  // most values held; MV_NONE for no bound
  uint32_t length;
  int_fifo_cell* newest;
  int_fifo_cell* oldest;
  int_fifo_cell* free_list;
  plmr* pool;        // where the cells come from
  int32_t own_pool;  // 1 when the queue made its pool (and owns it)
};

// An empty queue without a bound; cells and record in `pool`, or, with a
// null pool, in a pool of its own (block size 100) and a heap record. Null
// when no memory. Free with free_int_fifo (own pool only).
int_fifo* new_int_fifo(plmr* pool);
// An empty queue with a pool of its own bounded by `capacity` (MV_NONE: no
// bound).
int_fifo* new_int_fifo_with_max(uint32_t capacity);
// Appends value. Returns 1, or 0 when the length equals the bound (nothing
// changes) or no cell can be had.
int push_int_fifo(int_fifo* q, int32_t value);
// The oldest value, removed; MV_NONE when empty.
int32_t pop_int_fifo(int_fifo* q);
int is_empty_int_fifo(const int_fifo* q);
uint32_t length_int_fifo(const int_fifo* q);
// Length 0, no cells, free list empty; a pool of its own is rewound.
void clear_int_fifo(int_fifo* q);
// Frees its own pool and the record; nothing for a queue in a caller's pool.
void free_int_fifo(int_fifo* q);
using int_fifo_own = std::unique_ptr<int_fifo, free_fn<free_int_fifo>>;
// Nothing when owner differs from the stored owner; otherwise free_int_fifo
// when refcount (as unsigned) is below 2, else refcount - 1.
void release_int_fifo(int_fifo* q, int32_t owner);
