// segment_pool: fixed arena, size classes, per-class free lists.
#include "mvstd/segment_pool.h"

#include <cstring>

#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Four bytes for the class index and four zero bytes, written by segment_pool_alloc and read back
// by segment_pool_free.
constexpr uint32_t k_header = 8;
constexpr uint32_t k_initial_free_cap = 100;

// Also clears up a pool that new_segment_pool left half built: the record and the list array start
// zeroed, so whatever was not yet allocated is null here. The lists go before the array that holds
// them.
void destroy(segment_pool* p) {
  if (p == nullptr) return;
  if (p->free_lists != nullptr)
    for (uint32_t i = 0; i < p->class_count; ++i) mem_free(p->free_lists[i]);
  mem_free(p->free_lists);
  mem_free(p->free_caps);
  mem_free(p->free_counts);
  mem_free(p->class_sizes);
  mem_free(p->arena);
  mem_free(p);
}

}  // namespace

segment_pool* new_segment_pool(int32_t size, const uint32_t* class_sizes) {
  if (size < 0 || class_sizes == nullptr) {
    P_THROWF(MV_ERROR, "new_segment_pool: invalid arena size %d\n", size);
    return nullptr;
  }
  // The class list is counted and checked before anything is allocated, so a refused list leaves
  // nothing to free.
  uint32_t n = 0;
  while (class_sizes[n] != MV_END) {
    if (class_sizes[n] == 0 || class_sizes[n] > static_cast<uint32_t>(INT32_MAX)) {
      P_THROWF(MV_ERROR, "new_segment_pool: invalid block size %u\n", class_sizes[n]);
      return nullptr;
    }
    ++n;
  }
  auto* p = static_cast<segment_pool*>(mem_calloc(sizeof(segment_pool)));
  if (p == nullptr) return nullptr;
  p->size = size;
  p->class_count = n;
  // An arena of size 0 still asks for one byte, and the arrays below ask for n + 1 elements, so a
  // null result means no memory and not an empty request.
  p->arena = static_cast<char*>(mem_alloc(size > 0 ? static_cast<uint64_t>(size) : 1));
  p->class_sizes = static_cast<uint32_t*>(mem_calloc(sizeof(uint32_t) * (n + 1)));
  p->free_counts = static_cast<uint32_t*>(mem_calloc(sizeof(uint32_t) * (n + 1)));
  p->free_caps = static_cast<uint32_t*>(mem_calloc(sizeof(uint32_t) * (n + 1)));
  p->free_lists = static_cast<void***>(mem_calloc(sizeof(void**) * (n + 1)));
  if (!p->arena || !p->class_sizes || !p->free_counts || !p->free_caps || !p->free_lists) {
    destroy(p);
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) {
    p->class_sizes[i] = class_sizes[i];
    p->free_lists[i] = static_cast<void**>(mem_alloc(sizeof(void*) * k_initial_free_cap));
    if (p->free_lists[i] == nullptr) {
      destroy(p);
      return nullptr;
    }
    p->free_caps[i] = k_initial_free_cap;
  }
  return p;
}

// Takes the first class that fits, not the closest: with classes 64, 16 a request of 10 bytes gets
// a 64-byte block. A freed block is reused before the arena is cut.
void* segment_pool_alloc(segment_pool* pool, uint32_t n) {
  if (pool == nullptr) return nullptr;
  // The sum is made in 64 bits so that an n near UINT32_MAX cannot wrap to a small size; 13
  // becomes 16, and 16 stays 16.
  uint64_t rounded = (static_cast<uint64_t>(n) + 7) & ~uint64_t{7};
  uint32_t c = 0;
  while (c < pool->class_count && pool->class_sizes[c] < rounded) ++c;
  if (c == pool->class_count) return nullptr;
  if (pool->free_counts[c] > 0) return pool->free_lists[c][--pool->free_counts[c]];
  uint64_t need = static_cast<uint64_t>(pool->class_sizes[c]) + k_header;
  // used never passes size, so this cannot go below zero. With size 64 and a class of 16, each cut
  // takes 24 bytes: two blocks leave 16, and a third new one is refused.
  uint64_t room = static_cast<uint64_t>(pool->size) - pool->used;
  if (room < need) return nullptr;
  char* header = pool->arena + pool->used;
  int32_t index = static_cast<int32_t>(c);
  // Copied with memcpy because a class size need not be a multiple of 8, so a later header may lie
  // at an unaligned offset.
  std::memcpy(header, &index, sizeof index);
  std::memset(header + 4, 0, 4);
  pool->used += static_cast<uint32_t>(need);
  return header + k_header;
}

void segment_pool_free(segment_pool* pool, void* block) {
  if (pool == nullptr || block == nullptr) return;
  char* b = static_cast<char*>(block);
  // A block outside the arena cannot be ours: refuse it rather than corrupt
  // a free list.
  if (MV_NEVER(b < pool->arena + k_header || b > pool->arena + pool->used)) return;
  // The class comes from the header and not from the caller, so the 8 bytes before a block must
  // stay untouched while it is in use.
  int32_t index;
  std::memcpy(&index, b - k_header, sizeof index);
  if (MV_NEVER(index < 0 || static_cast<uint32_t>(index) >= pool->class_count)) return;
  uint32_t c = static_cast<uint32_t>(index);
  // A full list doubles, from 100 to 200 entries the first time.
  if (pool->free_counts[c] == pool->free_caps[c]) {
    uint32_t cap = pool->free_caps[c] * 2;
    void* grown = mem_realloc(pool->free_lists[c], sizeof(void*) * static_cast<uint64_t>(cap));
    if (grown == nullptr) return;  // the block is lost to the pool, nothing else
    pool->free_lists[c] = static_cast<void**>(grown);
    pool->free_caps[c] = cap;
  }
  pool->free_lists[c][pool->free_counts[c]++] = block;
}

void free_segment_pool(segment_pool* pool, int32_t owner) {
  if (pool == nullptr || owner != pool->owner) return;
  if (pool->refcount < 2) {
    destroy(pool);
  } else {
    ref_drop(pool->refcount);
  }
}

void print_segment_pool(FILE* fp, const segment_pool* pool) {
  if (fp == nullptr || pool == nullptr) return;
  std::fprintf(fp, "%d SEGMENTS.\n", static_cast<int>(pool->class_count));
  for (uint32_t i = 0; i < pool->class_count; ++i)
    std::fprintf(fp, "SEGMENT %d: BLOCK_SIZE=%d FIRST_FREE_POS%d\n", static_cast<int>(i),
                 static_cast<int>(pool->class_sizes[i]), static_cast<int>(pool->free_counts[i]));
}
