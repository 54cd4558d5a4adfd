// A bounded heap of (document, score) entries: order 0 keeps the highest
// scores with the lowest at the root; a nonzero order keeps the lowest with
// the highest at the root. Slot 0 holds no entry; the children of slot e are
// 2e and 2e + 1.
//
// Thread safety: a heap belongs to one search at a time.
#ifndef MVIDX_SCORE_HEAP_H
#define MVIDX_SCORE_HEAP_H
#include <cstdint>
#include <memory>
#include <vector>

#include "mvstd/mem.h"

struct score_heap {
  int32_t refcount = 1;
  int32_t owner = 0;
  uint32_t heap_count = 0;
  uint32_t heap_capacity = 0;
  std::vector<int32_t> heap_ids;    // heap_capacity + 1 slots
  std::vector<double> heap_scores;  // parallel to heap_ids
  uint32_t heap_order = 0;
};

// A heap of `capacity` entries (slots zeroed), order 0. Caller owns it.
score_heap* new_score_heap(uint32_t capacity);
// A record with every member zero and no slots.
score_heap* new_empty_heap();
// Nothing when owner differs; drops a reference when the count is 2 or
// more; else frees the heap.
void free_score_heap(score_heap* heap, int32_t owner);
void release_score_heap(score_heap* heap);
using score_heap_own = std::unique_ptr<score_heap, free_fn<release_score_heap>>;
// Zeroes every slot; the count is kept.
void clear_score_heap(score_heap* heap);
// 1 when the entry was taken, 0 when refused (a full heap refuses a score
// not better than its root's).
int push_score_heap(score_heap* heap, int32_t id, double score);
// 1 with the root entry in id and score, or 0 (outputs untouched) when the
// heap is empty.
int pop_score_heap(score_heap* heap, int32_t* id, double* score);
void swap_heap_entries(score_heap* heap, uint32_t i, uint32_t j);

#endif  // MVIDX_SCORE_HEAP_H
