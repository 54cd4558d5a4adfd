// Top-N selectors: bounded_heap and owning_heap.
#include "mvdt/bounded_heap.h"

#include <cstring>

#include "mvstd/mem.h"

namespace {

// Sinks the item at slot c of a heap of `last` slots (bounded_heap rule).
void sink_bounded(bounded_heap* h, uint32_t c, uint32_t last) {
  void** it = h->items;
  int32_t* v = h->values;
  while (c <= last / 2) {
    uint32_t l = 2 * c, r = l + 1;
    uint32_t p = (r > last || h->compare(it[l], it[r]) <= 0) ? l : r;
    if (h->compare(it[c], it[p]) <= 0) return;
    void* ti = it[c];
    it[c] = it[p];
    it[p] = ti;
    int32_t tv = v[c];
    v[c] = v[p];
    v[p] = tv;
    c = p;
  }
}

void rise_bounded(bounded_heap* h, uint32_t c) {
  void** it = h->items;
  int32_t* v = h->values;
  while (c > 1 && h->compare(it[c / 2], it[c]) > 0) {
    uint32_t p = c / 2;
    void* ti = it[c];
    it[c] = it[p];
    it[p] = ti;
    int32_t tv = v[c];
    v[c] = v[p];
    v[p] = tv;
    c = p;
  }
}

void sink_owning(owning_heap* h, uint32_t c, uint32_t last) {
  void** it = h->items;
  while (c <= last / 2) {
    uint32_t l = 2 * c, r = l + 1;
    uint32_t p = (r > last || h->compare(it[l], it[r], h->user) <= 0) ? l : r;
    if (h->compare(it[c], it[p], h->user) <= 0) return;
    void* t = it[c];
    it[c] = it[p];
    it[p] = t;
    c = p;
  }
}

}  // namespace

bounded_heap* new_bounded_heap(uint32_t n, bounded_heap_compare_fn compare) {
  bounded_heap* h = static_cast<bounded_heap*>(mem_calloc(sizeof(bounded_heap)));
  if (!h) return nullptr;
  const uint64_t slots = static_cast<uint64_t>(n) + 1;
  h->items = static_cast<void**>(mem_calloc(slots * sizeof(void*)));
  h->values = h->items ? static_cast<int32_t*>(mem_calloc(slots * sizeof(int32_t))) : nullptr;
  if (!h->values) {
    mem_free(h->items);
    mem_free(h);
    return nullptr;
  }
  h->allocated = h->limit = n;
  h->compare = compare;
  return h;
}

void bounded_heap_set_cmp(bounded_heap* h, bounded_heap_compare_fn compare) {
  h->compare = compare;
}

int bounded_heap_resize(bounded_heap* h, uint32_t n) {
  if (n > h->allocated) {
    const uint64_t slots = static_cast<uint64_t>(n) + 1;
    void** items = static_cast<void**>(mem_calloc(slots * sizeof(void*)));
    if (!items) return 0;
    int32_t* values = static_cast<int32_t*>(mem_calloc(slots * sizeof(int32_t)));
    if (!values) {
      mem_free(items);
      return 0;
    }
    const uint64_t keep = static_cast<uint64_t>(h->limit) + 1;
    std::memcpy(items, h->items, keep * sizeof(void*));
    std::memcpy(values, h->values, keep * sizeof(int32_t));
    mem_free(h->items);
    mem_free(h->values);
    h->items = items;
    h->values = values;
    h->allocated = n;
  }
  h->limit = n;
  if (h->count > n) h->count = n;  // items beyond the new limit are forgotten
  return 1;
}

void bounded_heap_clear(bounded_heap* h) {
  const uint64_t slots = static_cast<uint64_t>(h->limit) + 1;
  std::memset(h->items, 0, slots * sizeof(void*));
  std::memset(h->values, 0, slots * sizeof(int32_t));
  h->count = 0;
}

int bounded_heap_push(bounded_heap* h, int32_t value, void* item) {
  if (h->limit == 0) return 0;
  if (h->count < h->limit) {
    uint32_t c = ++h->count;
    h->items[c] = item;
    h->values[c] = value;
    rise_bounded(h, c);
    return 1;
  }
  if (h->compare(item, h->items[1]) < 0) return 0;
  h->items[1] = item;
  h->values[1] = value;
  sink_bounded(h, 1, h->limit);
  return 1;
}

int bounded_heap_pop(int32_t* value, void** item, bounded_heap* h) {
  if (h->count == 0) return 0;
  if (value) *value = h->values[1];
  if (item) *item = h->items[1];
  h->items[1] = nullptr;
  h->values[1] = 0;
  const uint32_t last = h->count;
  void* ti = h->items[1];
  h->items[1] = h->items[last];
  h->items[last] = ti;
  int32_t tv = h->values[1];
  h->values[1] = h->values[last];
  h->values[last] = tv;
  h->count--;
  if (h->count > 1) sink_bounded(h, 1, h->count);
  return 1;
}

int bounded_heap_remove(bounded_heap* h, int32_t value, const void* item) {
  for (uint32_t k = 1; k <= h->count; k++) {
    if (h->items[k] != item || h->values[k] != value) continue;
    const uint32_t last = h->count;
    h->items[k] = h->items[last];
    h->values[k] = h->values[last];
    h->items[last] = nullptr;
    h->values[last] = 0;
    h->count--;
    if (k <= h->count) {
      rise_bounded(h, k);
      sink_bounded(h, k, h->count);
    }
    return 1;
  }
  return 0;
}

void free_bounded_heap(bounded_heap* h) {
  if (!h) return;
  mem_free(h->items);
  mem_free(h->values);
  mem_free(h);
}

owning_heap* new_owning_heap(uint32_t n, owning_heap_compare_fn compare, owning_heap_drop_fn drop,
                             void* user) {
  owning_heap* h = static_cast<owning_heap*>(mem_calloc(sizeof(owning_heap)));
  if (!h) return nullptr;
  h->items = static_cast<void**>(mem_calloc((static_cast<uint64_t>(n) + 1) * sizeof(void*)));
  if (!h->items) {
    mem_free(h);
    return nullptr;
  }
  h->allocated = h->limit = n;
  h->compare = compare;
  h->drop = drop;
  h->user = user;
  return h;
}

int owning_heap_reset(owning_heap* h, uint32_t n, owning_heap_compare_fn compare,
                      owning_heap_drop_fn drop, void* user) {
  owning_heap_clear(h);
  int ok = owning_heap_resize(h, n);
  h->compare = compare;
  h->drop = drop;
  h->user = user;
  return ok;
}

void owning_heap_clear(owning_heap* h) {
  for (uint32_t k = 0; k <= h->limit; k++) {
    if (h->items[k] && h->drop) h->drop(h->items[k], h->user);
    h->items[k] = nullptr;
  }
  h->count = 0;
}

int owning_heap_resize(owning_heap* h, uint32_t n) {
  if (n > h->allocated) {
    void** items = static_cast<void**>(mem_calloc((static_cast<uint64_t>(n) + 1) * sizeof(void*)));
    if (!items) return 0;
    std::memcpy(items, h->items, (static_cast<uint64_t>(h->limit) + 1) * sizeof(void*));
    mem_free(h->items);
    h->items = items;
    h->allocated = n;
  } else {
    for (uint64_t k = static_cast<uint64_t>(n) + 1; k <= h->limit; k++) {
      if (h->items[k] && h->drop) h->drop(h->items[k], h->user);
      h->items[k] = nullptr;
    }
    // The slots above n are gone; the heap order of slots 1..n is intact.
    if (h->count > n) h->count = n;
  }
  h->limit = n;
  return 1;
}

void owning_heap_push(owning_heap* h, void* item) {
  if (h->limit == 0) return;
  void** it = h->items;
  if (h->count < h->limit) {
    uint32_t c = ++h->count;
    it[c] = item;
    while (c > 1 && h->compare(it[c / 2], it[c], h->user) > 0) {
      void* t = it[c];
      it[c] = it[c / 2];
      it[c / 2] = t;
      c /= 2;
    }
    return;
  }
  if (h->compare(item, it[1], h->user) < 0) {
    if (h->drop) h->drop(item, h->user);
    return;
  }
  if (h->drop) h->drop(it[1], h->user);
  it[1] = item;
  sink_owning(h, 1, h->limit);
}

void* owning_heap_pop(owning_heap* h) {
  if (h->count == 0) return nullptr;
  void* root = h->items[1];
  h->items[1] = nullptr;
  const uint32_t last = h->count;
  h->items[1] = h->items[last];
  h->items[last] = nullptr;
  h->count--;
  if (h->count > 1) sink_owning(h, 1, h->count);
  return root;
}

uint32_t owning_heap_count(const owning_heap* h) { return h->count; }
void owning_heap_set_cmp(owning_heap* h, owning_heap_compare_fn compare) { h->compare = compare; }
void owning_heap_set_drop(owning_heap* h, owning_heap_drop_fn drop) { h->drop = drop; }
void owning_heap_set_user(owning_heap* h, void* user) { h->user = user; }

void free_owning_heap(owning_heap* h) {
  if (!h) return;
  for (uint32_t k = 0; k <= h->limit; k++)
    if (h->items[k] && h->drop) h->drop(h->items[k], h->user);
  mem_free(h->items);
  mem_free(h);
}
