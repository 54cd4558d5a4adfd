// block_pool: a pool of equal-sized blocks carved from large segments, with
// a free list.
//
// The incremental automaton builders take their transition blocks from it.
// Each segment holds block_size x 10000 bytes and serves 9,999 blocks (a new
// segment starts when the next block would reach the segment's end). Freed
// blocks are reused, the last freed first, before the current segment is
// carved further. The pool only grows: segments stay until the pool is
// freed, and every block handed out dies with its segment.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct d_ptr;

struct block_pool {
  int32_t refcount;  // 0 at creation
  int32_t owner;     // 0 at creation
  int32_t block_size;
  uint32_t segment_bytes;  // block_size x 10000
  uint32_t free_count;     // blocks on the free list
  d_ptr* free_list;        // freed blocks (capacity 1000 at start)
  uint32_t segment_count;
  d_ptr* segments;        // every segment allocated (capacity 100 at start)
  char* current;          // segment being carved
  uint32_t current_used;  // bytes handed out from the current segment
};

// The record, both lists and the first segment. Null when block_size is not
// positive, block_size x 10000 exceeds 32 bits, or no memory. Release with
// free_block_pool.
block_pool* new_block_pool(int32_t block_size);
// A block of block_size bytes (not zeroed). A size other than block_size
// raises code 0 "Incorrect block size: %d compared to predefined %d" (size,
// block_size) and returns null; null also when no memory.
void* block_pool_alloc(block_pool* pool, int32_t size);
// Puts the block on the free list. REQUIRES: block came from this pool.
void block_pool_free(block_pool* pool, void* block);
// Nothing unless owner equals the pool's owner id; then, when refcount is
// below 2, frees the free list, every segment, the segment list and the
// record; otherwise refcount - 1.
void free_block_pool(block_pool* pool, int32_t owner);
