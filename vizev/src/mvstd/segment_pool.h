// segment_pool: a fixed-arena allocator of size classes.
//
// One arena of `size` bytes is allocated at creation and never grows. Each
// block handed out is preceded in the arena by an 8-byte header holding its
// class index; blocks never go back to the arena: a freed block waits in its
// class's free list for the next request of that class. Hash tables use it
// when their memory must stay bounded (hash_string's segment mode).
//
// Thread-safety: none; a pool belongs to one table and one thread at a time.
#ifndef MVSTD_SEGMENT_POOL_H
#define MVSTD_SEGMENT_POOL_H

#include <cstdint>
#include <cstdio>

struct segment_pool {
  int32_t owner;          // compared by free_segment_pool; 0 at creation
  int32_t refcount;       // 0 at creation
  int32_t size;           // bytes of the arena
  uint32_t used;          // offset of the first byte never handed out
  char* arena;            // the arena (size bytes)
  uint32_t class_count;   // number of size classes
  uint32_t* class_sizes;  // block size of each class, in creation order
  uint32_t* free_counts;  // freed blocks waiting in each class
  uint32_t* free_caps;    // capacity of each free list
  void*** free_lists;     // the freed blocks of each class
};

// A new pool with an arena of `size` bytes and the classes listed in
// class_sizes (u32 block sizes ended by MV_END, 100000001). Returns null
// after raising code 0 when size is negative or a class size is 0, or after
// the memory handler returned. Caller owns the pool; free it with
// free_segment_pool(pool, pool->owner).
segment_pool* new_segment_pool(int32_t size, const uint32_t* class_sizes);

// A block of at least n bytes (n rounded up to 8) from the first class, in
// creation order, whose block size is large enough: the block of that class
// freed last, else a new one cut from the arena. Null when no class fits or
// the arena has no room for the block and its header.
void* segment_pool_alloc(segment_pool* pool, uint32_t n);

// Gives a block back to its class. Null is ignored. REQUIRES: block came from
// segment_pool_alloc of this pool and is not already free.
void segment_pool_free(segment_pool* pool, void* block);

// Nothing unless owner equals the pool's owner; then frees everything when
// the reference count is below 2, and otherwise decrements it.
void free_segment_pool(segment_pool* pool, int32_t owner);

// Writes "%d SEGMENTS.\n", then one line per class:
// "SEGMENT %d: BLOCK_SIZE=%d FIRST_FREE_POS%d\n".
void print_segment_pool(FILE* fp, const segment_pool* pool);

#endif  // MVSTD_SEGMENT_POOL_H
