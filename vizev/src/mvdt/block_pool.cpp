// block_pool: equal-sized blocks carved from segments, with a free list.
#include "mvdt/block_pool.h"

#include "mvstd/d_int.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t kBlocksPerSegment = 10000;

bool add_segment(block_pool* p) {
  auto* seg = static_cast<char*>(mem_alloc(p->segment_bytes));
  if (!seg) return false;
  if (!set_d_ptr(p->segments, p->segment_count, seg)) {
    mem_free(seg);
    return false;
  }
  p->segment_count++;
  p->current = seg;
  p->current_used = 0;
  return true;
}

void free_all(block_pool* p) {
  for (uint32_t i = 0; i < p->segment_count; ++i) mem_free(p->segments->data[i]);
  free_d_ptr(p->segments);
  free_d_ptr(p->free_list);
  mem_free(p);
}

}  // namespace

block_pool* new_block_pool(int32_t block_size) {
  if (block_size <= 0 || uint64_t(block_size) * kBlocksPerSegment > UINT32_MAX) return nullptr;
  auto* p = static_cast<block_pool*>(mem_calloc(sizeof(block_pool)));
  if (!p) return nullptr;
  p->block_size = block_size;
  p->segment_bytes = static_cast<uint32_t>(block_size) * kBlocksPerSegment;
  p->free_list = new_d_ptr(1000);
  p->segments = new_d_ptr(100);
  if (!p->free_list || !p->segments || !add_segment(p)) {
    free_all(p);
    return nullptr;
  }
  return p;
}

void* block_pool_alloc(block_pool* p, int32_t size) {
  if (size != p->block_size) {
    char message[1000];
    host_sprintf(message, sizeof message, "Incorrect block size: %d compared to predefined %d",
                 size, p->block_size);
    p_throw_code(MV_ERROR, message);
    return nullptr;
  }
  if (p->free_count) return p->free_list->data[--p->free_count];
  if (uint64_t{p->current_used} + static_cast<uint32_t>(size) >= p->segment_bytes &&
      !add_segment(p))
    return nullptr;
  char* block = p->current + p->current_used;
  p->current_used += static_cast<uint32_t>(size);
  return block;
}

void block_pool_free(block_pool* p, void* block) {
  if (set_d_ptr(p->free_list, p->free_count, block)) p->free_count++;
}

void free_block_pool(block_pool* p, int32_t owner) {
  if (!p || owner != p->owner) return;
  if (p->refcount < 2)
    free_all(p);
  else
    ref_drop(p->refcount);
}
