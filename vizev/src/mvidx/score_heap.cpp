#include "mvidx/score_heap.h"

#include <algorithm>
#include <utility>

#include "mvstd/ref_count.h"

namespace {

// True when a score should sit above another: the lower for order 0, the
// higher for a nonzero order.
bool above(const score_heap* h, double a, double b) { return h->heap_order ? a > b : a < b; }

// Placement of slot i over slot j: by score, and among equal scores the
// higher identifier nearer the root, so that a full heap fed in identifier
// order gives up its highest identifiers first and keeps the lower ones.
bool slot_above(const score_heap* h, uint32_t i, uint32_t j) {
  const double a = h->heap_scores[i], b = h->heap_scores[j];
  if (a != b) return above(h, a, b);
  return h->heap_ids[i] > h->heap_ids[j];
}

void sift_down(score_heap* h, uint32_t e, uint32_t count) {
  for (;;) {
    uint32_t c = 2 * e;
    if (c > count) return;
    if (c + 1 <= count && slot_above(h, c + 1, c)) ++c;
    if (!slot_above(h, c, e)) return;
    swap_heap_entries(h, c, e);
    e = c;
  }
}

}  // namespace

score_heap* new_score_heap(uint32_t capacity) {
  score_heap* h = new score_heap;
  h->heap_capacity = capacity;
  h->heap_ids.assign(capacity + 1u, 0);
  h->heap_scores.assign(capacity + 1u, 0.0);
  return h;
}

score_heap* new_empty_heap() {
  score_heap* h = new score_heap;
  h->refcount = 0;
  return h;
}

void free_score_heap(score_heap* heap, int32_t owner) {
  if (heap && ref_release_owned(heap->refcount, heap->owner, owner)) delete heap;
}

void release_score_heap(score_heap* heap) { free_score_heap(heap, 0); }

void clear_score_heap(score_heap* heap) {
  std::fill(heap->heap_ids.begin(), heap->heap_ids.end(), 0);
  std::fill(heap->heap_scores.begin(), heap->heap_scores.end(), 0.0);
}

void swap_heap_entries(score_heap* heap, uint32_t i, uint32_t j) {
  std::swap(heap->heap_ids[i], heap->heap_ids[j]);
  std::swap(heap->heap_scores[i], heap->heap_scores[j]);
}

int push_score_heap(score_heap* h, int32_t id, double score) {
  if (h->heap_count < h->heap_capacity) {
    uint32_t e = ++h->heap_count;
    h->heap_ids[e] = id;
    h->heap_scores[e] = score;
    while (e > 1 && slot_above(h, e, e / 2)) {
      swap_heap_entries(h, e, e / 2);
      e /= 2;
    }
    return 1;
  }
  // Full (or no room at all): only a strictly better score replaces the root.
  if (h->heap_capacity == 0 || !above(h, h->heap_scores[1], score)) return 0;
  h->heap_ids[1] = id;
  h->heap_scores[1] = score;
  sift_down(h, 1, h->heap_count);
  return 1;
}

int pop_score_heap(score_heap* h, int32_t* id, double* score) {
  if (h->heap_count == 0) return 0;
  *id = h->heap_ids[1];
  *score = h->heap_scores[1];
  h->heap_ids[1] = 0;
  h->heap_scores[1] = 0.0;
  swap_heap_entries(h, 1, h->heap_count);
  --h->heap_count;
  sift_down(h, 1, h->heap_count);
  return 1;
}
