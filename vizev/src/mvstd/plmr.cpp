/*
 * Carves requests from the current block of a pool by advancing an offset, and moves along a chain
 * of blocks when one is full. Both constructors go through init_pool, which either gets a first
 * block or sets up tracking, where plmr_alloc passes requests to the heap or the parent. The
 * fields of the current block are set together by make_current, so used plus free equals its size.
 * Blocks after the current one hold no live data, which lets plmr_alloc refill them from their
 * start after a reset.
 */
#include "mvstd/plmr.h"

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

constexpr uint32_t kRecordBytes = 64;     // what a pool counts for itself
constexpr uint32_t kMaxBlock = 20000000;  // cap of the doubling block sizes
constexpr uint32_t kTrackedStart = 256;

// Saturates instead of wrapping: 4294967290 plus 64 gives 4294967295, not 58.
uint32_t add_total(uint32_t total, uint32_t n) {
  uint64_t t = uint64_t{total} + n;
  return t > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t);
}

void* raise_no_memory() {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "plmr_alloc", "Unable to allocate plmr memory.");
  return nullptr;
}

// A block record and its data, from the parent when there is one.
plmr_block* new_block(plmr* parent, uint32_t size) {
  plmr_block* b;
  if (parent) {
    b = static_cast<plmr_block*>(plmr_alloc(parent, sizeof(plmr_block)));
    if (b == nullptr) return nullptr;
    b->data = static_cast<char*>(plmr_alloc(parent, size));
    if (b->data == nullptr) return nullptr;  // the parent keeps both until its reset
  } else {
    b = static_cast<plmr_block*>(mem_alloc(sizeof(plmr_block)));
    if (b == nullptr) return nullptr;
    // A zero size still asks for one byte, so a null result can only mean failure.
    b->data = static_cast<char*>(mem_alloc(size ? size : 1));
    if (b->data == nullptr) {
      mem_free(b);
      return nullptr;
    }
  }
  b->size = size;
  b->next = nullptr;
  return b;
}

// Requires used to be at most b->size, since the unsigned subtraction would wrap otherwise.
void make_current(plmr* pool, plmr_block* b, uint32_t used) {
  pool->current = b;
  pool->current_base = b->data;
  pool->current_used = used;
  pool->current_free = b->size - used;
}

// Fills a zeroed record.
plmr* init_pool(plmr* pool, uint32_t size, plmr* parent) {
  pool->parent = parent;
  pool->total_bytes = kRecordBytes;
  if (size == 0) {
    pool->tracking = 1;
    if (parent == nullptr) {
      pool->tracked = new_d_ptr(kTrackedStart);
      if (pool->tracked == nullptr) return nullptr;
    }
    return pool;
  }
  plmr_block* b = new_block(parent, size);
  if (b == nullptr) {
    raise_no_memory();
    return nullptr;
  }
  pool->first = b;
  make_current(pool, b, 0);
  pool->total_bytes = add_total(kRecordBytes, size);
  return pool;
}

void free_tracked(plmr* pool) {
  for (uint32_t i = 0; i < pool->tracked_count; ++i) {
    mem_free(get_d_ptr(pool->tracked, i));
    set_d_ptr(pool->tracked, i, nullptr);
  }
  pool->tracked_count = 0;
}

}  // namespace

uint32_t next_plmr_block_size(uint32_t size) {
  // The doubling is done in 64 bits so that a large size cannot wrap below the cap; 12,000,000
  // doubles to 24,000,000 and yields 20,000,000.
  int64_t twice = 2 * int64_t{size};
  return twice <= kMaxBlock ? static_cast<uint32_t>(twice) : kMaxBlock;
}

plmr* new_plmr(uint32_t size) {
  plmr* pool = static_cast<plmr*>(mem_calloc(sizeof(plmr)));
  if (pool == nullptr) return nullptr;
  if (init_pool(pool, size, nullptr) == nullptr) {
    mem_free(pool);
    return nullptr;
  }
  return pool;
}

plmr* new_plmr_in_plmr(uint32_t size, plmr* parent) {
  if (parent == nullptr) return new_plmr(size);
  plmr* pool = static_cast<plmr*>(plmr_alloc(parent, sizeof(plmr)));
  if (pool == nullptr) return nullptr;
  // Memory from the parent is not zeroed, and init_pool sets only some of the fields.
  std::memset(pool, 0, sizeof *pool);
  return init_pool(pool, size, parent);
}

void* plmr_alloc(plmr* pool, uint32_t size) {
  if (pool->tracking) {
    if (pool->parent) return plmr_alloc(pool->parent, size);
    void* p = mem_alloc(size);
    if (p == nullptr) return nullptr;
    // Storing at index tracked_count appends; the count grows only after the store succeeds, so
    // free_tracked never reaches an unfilled slot.
    if (set_d_ptr(pool->tracked, pool->tracked_count, p) == nullptr) {
      mem_free(p);
      return nullptr;
    }
    ++pool->tracked_count;
    return p;
  }
  // Adding 7 to anything above 4294967288 would wrap, and the rounded size would become 0.
  if (size > UINT32_MAX - 7) return raise_no_memory();
  // Rounds up to a multiple of 8: 13 becomes 20, and clearing the low three bits leaves 16.
  size = (size + 7) & ~uint32_t{7};
  if (pool->current_free >= size) {
    char* p = pool->current_base + pool->current_used;
    pool->current_used += size;
    pool->current_free -= size;
    return p;
  }
  plmr_block* const was_current = pool->current;
  const uint32_t was_used = pool->current_used;
  // Refill the later blocks in chain order; the blocks passed over keep
  // their free bytes until the next reset.
  for (plmr_block* b = pool->current->next; b != nullptr; b = b->next) {
    // Moving current along even when the block is too small leaves it at the end of the chain,
    // where the new block must be linked.
    pool->current = b;
    if (b->size >= size) {
      make_current(pool, b, size);
      return b->data;
    }
  }
  plmr_block* last = pool->current;
  // After a last block of 1000 bytes, a request of 504 gets a 2000-byte block and one of 3000 gets
  // 3000.
  uint32_t next = next_plmr_block_size(last->size);
  plmr_block* b = new_block(pool->parent, size > next ? size : next);
  if (b == nullptr) {
    make_current(pool, was_current, was_used);  // as before the call
    return raise_no_memory();
  }
  last->next = b;
  pool->total_bytes = add_total(pool->total_bytes, b->size);
  make_current(pool, b, size);
  return b->data;
}

void reset_plmr(plmr* pool) {
  if (pool->tracking) {
    if (pool->parent == nullptr) free_tracked(pool);
    return;
  }
  // The fill of later blocks is stored nowhere, so rewinding to the first is enough to make them
  // count as empty.
  make_current(pool, pool->first, 0);
}

void free_plmr(plmr* pool) {
  if (pool == nullptr || pool->parent != nullptr) return;
  if (pool->tracking) {
    free_tracked(pool);
    free_d_ptr(pool->tracked);
  } else {
    plmr_block* b = pool->first;
    while (b != nullptr) {
      // The link is read before its record is freed.
      plmr_block* next = b->next;
      mem_free(b->data);
      mem_free(b);
      b = next;
    }
  }
  mem_free(pool);
}

uint32_t plmr_size(const plmr* pool) { return pool->total_bytes; }

int check_plmr(const plmr* pool) {
  if (pool == nullptr || pool->tracking) return 1;
  bool current_found = false;
  for (const plmr_block* b = pool->first; b != nullptr; b = b->next)
    if (b == pool->current) current_found = true;
  MV_ASSERT(current_found);
  MV_ASSERT(pool->current_used + pool->current_free == pool->current->size);
  MV_ASSERT(pool->current_base == pool->current->data);
  (void)current_found;
  return 1;
}
