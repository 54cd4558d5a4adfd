// Integer-key heap with the p/2 layout.
#include "mvdt/int_heap.h"

#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// Keeps key and value pairs in two parallel arrays that are always exchanged together, so a pair
// shares one position. make builds both directions of heap, and better is the one place where the
// direction matters. Push appends and climbs, pop moves the last pair to the top and sinks it, and
// a changed key may do either. Only positions below count are live; what lies beyond is leftover
// data.
int_heap* make(uint32_t capacity, int32_t direction) {
  int_heap* h = static_cast<int_heap*>(mem_calloc(sizeof(int_heap)));
  if (!h) return nullptr;
  h->keys = new_d_int(capacity);
  h->values = h->keys ? new_d_int(capacity) : nullptr;
  if (!h->values) {
    if (h->keys) free_d_int(h->keys);
    mem_free(h);
    return nullptr;
  }
  h->direction = direction;
  return h;
}

inline bool better(const int_heap* h, uint32_t a, uint32_t b) {
  // Strict in both directions, so a key never beats an equal one or itself; sift_down relies on
  // this to stop.
  return h->direction ? a > b : a < b;
}

inline uint32_t key_at(const int_heap* h, uint32_t p) {
  return static_cast<uint32_t>(h->keys->data[p]);
}

inline void exchange(int_heap* h, uint32_t a, uint32_t b) {
  int32_t* k = h->keys->data;
  int32_t* v = h->values->data;
  int32_t t = k[a];
  k[a] = k[b];
  k[b] = t;
  t = v[a];
  v[a] = v[b];
  v[b] = t;
}

void sift_down(int_heap* h, uint32_t c) {
  for (;;) {
    uint32_t best = c;
    // At position 0 this gives 0 again, a harmless comparison with itself, and l + 1 gives the
    // only child, 1. The 64-bit type keeps the doubling from wrapping.
    uint64_t l = 2 * static_cast<uint64_t>(c);
    if (l < h->count && better(h, key_at(h, static_cast<uint32_t>(l)), key_at(h, best)))
      best = static_cast<uint32_t>(l);
    if (l + 1 < h->count && better(h, key_at(h, static_cast<uint32_t>(l + 1)), key_at(h, best)))
      best = static_cast<uint32_t>(l + 1);
    if (best == c) return;
    exchange(h, c, best);
    c = best;
  }
}

}  // namespace

int_heap* new_int_heap(uint32_t capacity) { return make(capacity, 1); }
int_heap* new_int_min_heap(uint32_t capacity) { return make(capacity, 0); }

uint32_t int_heap_push(int_heap* h, uint32_t key, int32_t value) {
  uint32_t p = h->count;
  // Both writes land at position count, which is not live yet, so a failure of either leaves the
  // heap as it was.
  if (!set_d_int(h->keys, p, static_cast<int32_t>(key))) return h->count;
  if (!set_d_int(h->values, p, value)) return h->count;
  h->count++;
  // Example with the smallest key on top: pushing 2 onto 4, 6, 7 starts at position 3, passes 6 at
  // position 1, then 4 at position 0, and leaves 2, 4, 7, 6.
  while (p > 0 && better(h, key, key_at(h, p / 2))) {
    exchange(h, p, p / 2);
    p /= 2;
  }
  return h->count;
}

uint32_t int_heap_pop(int_heap* h, int32_t* value) {
  if (h->count == 0) return 100000000u;
  uint32_t key = key_at(h, 0);
  if (value) *value = h->values->data[0];
  uint32_t last = h->count - 1;
  // With one pair left this copies it onto itself, and the count of 0 then ends the sift at once.
  h->keys->data[0] = h->keys->data[last];
  h->values->data[0] = h->values->data[last];
  h->count = last;
  sift_down(h, 0);
  return key;
}

uint32_t int_heap_top(const int_heap* h, int32_t* value) {
  if (h->count == 0) return 100000000u;
  if (value) *value = h->values->data[0];
  return key_at(h, 0);
}

int int_heap_is_empty(const int_heap* h) { return h->count == 0; }
void int_heap_clear(int_heap* h) { h->count = 0; }

void int_heap_sift_down(int_heap* h, uint32_t p) {
  if (p < h->count) sift_down(h, p);
}

int int_heap_change_key(int_heap* h, uint32_t old_key, int32_t value, uint32_t new_key) {
  uint32_t p = 0;
  while (p < h->count && !(key_at(h, p) == old_key && h->values->data[p] == value)) p++;
  if (p == h->count) return 0;
  h->keys->data[p] = static_cast<int32_t>(new_key);
  // A key that got worse sinks here, and the child that replaces it cannot beat the parent, so the
  // climb below does not start. A key that got better stays put here and climbs.
  sift_down(h, p);
  while (p > 0 && better(h, key_at(h, p), key_at(h, p / 2))) {
    exchange(h, p, p / 2);
    p /= 2;
    sift_down(h, p);
  }
  return 1;
}

void int_heap_sort(const uint32_t* keys, uint32_t n, int_heap* h, uint32_t* sorted, uint32_t* order,
                   uint32_t* rank) {
  // The direction of h sets the order. Keys 30, 10, 20 in a smallest-key heap give sorted 10, 20,
  // 30, order 1, 2, 0 and rank 2, 0, 1.
  for (uint32_t i = 0; i < n; i++) int_heap_push(h, keys[i], static_cast<int32_t>(i));
  for (uint32_t i = 0; i < n; i++) {
    int32_t pos = 0;
    uint32_t key = int_heap_pop(h, &pos);
    sorted[i] = key;
    order[i] = static_cast<uint32_t>(pos);
    if (static_cast<uint32_t>(pos) < n) rank[pos] = i;  // a failed push leaves gaps
  }
}

void free_int_heap(int_heap* h, int32_t owner) {
  if (!h || owner != h->owner) return;
  if (h->refcount <= 1) {
    free_d_int(h->keys);
    free_d_int(h->values);
    mem_free(h);
  } else {
    ref_drop(h->refcount);
  }
}
