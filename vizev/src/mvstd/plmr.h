// plmr: the engine's region (pool) allocator.
//
// One structure's many small records, strings and arrays are carved from
// large blocks and released all at once, by resetting the pool for reuse or
// freeing it. Containers take an optional pool (new_d_string_in_plmr,
// new_d_int_in_plmr, ...); their own free functions do nothing for pool
// objects. A pool may live inside another pool (new_plmr_in_plmr): its
// record, block records and blocks then come from the parent and go when
// the parent is reset or freed.
//
// A pool made with a first block size of 0 is a tracking pool: every
// allocation is its own heap block (or, with a parent, comes from the
// parent), recorded so that reset_plmr/free_plmr release them all.
//
// Block pools round every request up to a multiple of 8, so results are
// 8-byte aligned; nothing is ever moved; there is no per-allocation header.
// Growing block sizes are s, 2s, 4s, ... up to 20,000,000 bytes, or the
// request when it is larger. After reset_plmr the existing blocks are
// refilled in order before new memory is asked for.
//
// Failures: a block that cannot be had raises code 0 with
// "Unable to allocate plmr memory." and plmr_alloc returns null; a tracking
// pool's allocation fails as mem_alloc does (code 2).
//
// Thread-safety: a pool is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "mvstd/base.h"
#include "mvstd/mem.h"

struct d_ptr;

struct plmr_block {
  uint32_t size;  // bytes of data
  char* data;
  plmr_block* next;  // chain in the order obtained
};

struct plmr {
  uint32_t tracking;       // 1 for a tracking pool
  uint32_t tracked_count;  // recorded allocations (tracking pool)
  d_ptr* tracked;          // recorded allocations (tracking pool without parent)
  uint32_t total_bytes;    // 64 + data sizes of all blocks obtained
  plmr_block* first;       // head of the block chain
  plmr_block* current;     // block being carved
  uint32_t current_free;   // bytes left in the current block
  uint32_t current_used;   // bytes carved from the current block
  char* current_base;      // data of the current block
  plmr* parent;            // pool that holds this pool's memory, or null
};

// A heap pool. size 0 makes a tracking pool; otherwise the first block has
// `size` bytes. Null when no memory (after the handler returned). Release
// with free_plmr.
plmr* new_plmr(uint32_t size);
// The same with record, block records and data taken from `parent` (with a
// null parent: new_plmr). A tracking pool made this way has no list: its
// allocations come from the parent.
plmr* new_plmr_in_plmr(uint32_t size, plmr* parent);
// `size` bytes, not zero-filled, valid until the pool (or its parent) is
// reset or freed. A request of 0 returns the current position without
// advancing it. Null after raising when no memory.
void* plmr_alloc(plmr* pool, uint32_t size);
// Block pool: rewinds to the first block, keeping every block; the total is
// unchanged. Tracking pool without parent: frees every recorded allocation.
// Tracking pool with a parent: nothing.
void reset_plmr(plmr* pool);
// Frees everything the pool holds, then its record. Does nothing for a pool
// made inside a parent (or null).
void free_plmr(plmr* pool);
// Sole owner of a pool.
using plmr_own = std::unique_ptr<plmr, free_fn<free_plmr>>;
// Total bytes (64 + the data sizes of all blocks obtained).
uint32_t plmr_size(const plmr* pool);
// Consistency check (block chain and current block). Returns 1.
int check_plmr(const plmr* pool);
// 2 * size when that is at most 20,000,000, else 20,000,000.
uint32_t next_plmr_block_size(uint32_t size);
