// int_fifo: a queue of integers in pooled linked cells.
#include "mvdt/int_fifo.h"

#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

// Runs a first-in first-out queue on doubly linked cells: push joins at newest, pop leaves from
// oldest, and the two pointers are null together. make builds both kinds of queue and notes in
// own_pool who owns the pool, which clear and free consult later. A queue with its own pool keeps
// its record outside that pool, so a rewind leaves the record intact.
int_fifo* make(plmr* pool, uint32_t capacity) {
  const bool own = pool == nullptr;
  if (own) {
    pool = new_plmr(100);
    if (!pool) return nullptr;
  }
  auto* q = static_cast<int_fifo*>(own ? mem_alloc(sizeof(int_fifo))
                                       : plmr_alloc(pool, sizeof(int_fifo)));
  if (!q) {
    if (own) free_plmr(pool);
    return nullptr;
  }
  *q = int_fifo{};
  q->capacity = capacity;
  q->pool = pool;
  q->own_pool = own ? 1 : 0;
  return q;
}

}  // namespace

int_fifo* new_int_fifo(plmr* pool) { return make(pool, MV_NONE); }
int_fifo* new_int_fifo_with_max(uint32_t capacity) { return make(nullptr, capacity); }

int push_int_fifo(int_fifo* q, int32_t value) {
  if (q->capacity != MV_NONE && q->length == q->capacity) return 0;
  int_fifo_cell* c = q->free_list;
  if (c) {
    q->free_list = c->newer;
  } else {
    c = static_cast<int_fifo_cell*>(plmr_alloc(q->pool, sizeof(int_fifo_cell)));
    if (!c) return 0;
  }
  c->value = value;
  c->newer = nullptr;
  c->older = q->newest;
  if (q->newest)
    q->newest->newer = c;
  else
    q->oldest = c;
  q->newest = c;
  q->length++;
  return 1;
}

int32_t pop_int_fifo(int_fifo* q) {
  // A queued value equal to MV_NONE looks the same as this result, so a caller that may queue it
  // asks is_empty_int_fifo first.
  if (!q->newest) return static_cast<int32_t>(MV_NONE);
  int_fifo_cell* c = q->oldest;
  const int32_t v = c->value;
  q->oldest = c->newer;
  if (q->oldest)
    q->oldest->older = nullptr;
  else
    q->newest = nullptr;
  c->newer = q->free_list;  // the free list is chained through `newer`
  q->free_list = c;
  q->length--;
  return v;
}

int is_empty_int_fifo(const int_fifo* q) { return q->newest == nullptr; }
uint32_t length_int_fifo(const int_fifo* q) { return q->length; }

void clear_int_fifo(int_fifo* q) {
  q->length = 0;
  // The free list is dropped too, because its cells lie in the pool that is rewound next; a kept
  // cell could be handed out twice.
  q->newest = q->oldest = q->free_list = nullptr;
  if (q->own_pool) reset_plmr(q->pool);
}

void free_int_fifo(int_fifo* q) {
  if (!q || !q->own_pool) return;
  free_plmr(q->pool);
  mem_free(q);
}

void release_int_fifo(int_fifo* q, int32_t owner) {
  if (!q || owner != q->owner) return;
  // Counts 0 and 1 both free, so a new queue goes at its first release.
  if (static_cast<uint32_t>(q->refcount) < 2)
    free_int_fifo(q);
  else
    ref_drop(q->refcount);
}
