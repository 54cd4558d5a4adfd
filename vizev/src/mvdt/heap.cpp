// Record heap over an index of slot pointers.
#include "mvdt/heap.h"

#include <cstring>

#include "mvstd/mem.h"

namespace {

void link(heap* h) {
  for (uint32_t i = 0; i < h->capacity; i++)
    h->index[i] = h->records + static_cast<uint64_t>(i) * h->record_size;
}

// Sift down from position b within the first `size` positions.
void sift_down(heap* h, uint32_t b, uint32_t size) {
  void** x = h->index;
  for (;;) {
    uint32_t c = b;
    uint64_t l = 2 * static_cast<uint64_t>(b) + 1;
    if (l < size && h->compare(x[l], x[b]) > 0) c = static_cast<uint32_t>(l);
    if (l + 1 < size && h->compare(x[l + 1], x[c]) > 0) c = static_cast<uint32_t>(l + 1);
    if (c == b) return;
    void* t = x[b];
    x[b] = x[c];
    x[c] = t;
    b = c;
  }
}

int allocate(heap* h, uint32_t n) {
  h->capacity = 0;
  h->count = 0;
  h->index = nullptr;
  h->records = nullptr;
  uint64_t bytes;
  if (!mv_checked_mul(n, h->record_size, &bytes))
    return mem_throw(MV_MEMORY, "Unable to allocate heap records"), 0;
  void** index = static_cast<void**>(mem_alloc(static_cast<uint64_t>(n) * sizeof(void*)));
  if (!index) return 0;
  char* records = static_cast<char*>(mem_alloc(bytes ? bytes : 1));
  if (!records) {
    mem_free(index);
    return 0;
  }
  h->index = index;
  h->records = records;
  h->capacity = n;
  link(h);
  return 1;
}

}  // namespace

int new_heap(heap* h, uint32_t n, heap_compare_fn compare, uint64_t record_size) {
  h->compare = compare;
  h->record_size = record_size;
  return allocate(h, n);
}

int new_heap_on_records(heap* h, uint32_t n, heap_compare_fn compare, void* records,
                        uint64_t record_size) {
  h->compare = compare;
  h->record_size = record_size;
  h->count = 0;
  h->records = static_cast<char*>(records);
  h->index = static_cast<void**>(mem_alloc(static_cast<uint64_t>(n) * sizeof(void*)));
  if (!h->index) {
    h->capacity = 0;
    return 0;
  }
  h->capacity = n;
  link(h);
  return 1;
}

void new_empty_heap(heap* h, heap_compare_fn compare, uint64_t record_size) {
  h->capacity = 0;
  h->count = 0;
  h->index = nullptr;
  h->records = nullptr;
  h->record_size = record_size;
  h->compare = compare;
}

int reserve_heap(heap* h, uint32_t n) {
  if (n <= h->capacity) return 1;
  mem_free(h->index);
  mem_free(h->records);
  return allocate(h, n);
}

void wrap_heap(heap* h, uint32_t n, void* records, void** index) {
  h->records = static_cast<char*>(records);
  h->index = index;
  h->capacity = n;
  h->count = n;
  link(h);
}

void unwrap_heap(heap* h) {
  h->capacity = 0;
  h->index = nullptr;
  h->records = nullptr;
}

void clear_heap(heap* h) { h->count = 0; }

int push_heap(heap* h, const void* record) {
  if (h->count >= h->capacity) return 0;
  void** x = h->index;
  uint32_t p = h->count++;
  while (p > 0) {
    uint32_t parent = (p - 1) / 2;
    if (h->compare(x[parent], record) >= 0) break;
    void* t = x[p];
    x[p] = x[parent];
    x[parent] = t;
    p = parent;
  }
  std::memcpy(x[p], record, h->record_size);
  return 1;
}

void* pop_heap(heap* h) {
  if (h->count == 0) return nullptr;
  void** x = h->index;
  uint32_t last = h->count - 1;
  void* t = x[0];
  x[0] = x[last];
  x[last] = t;
  h->count = last;
  sift_down(h, 0, last);
  return t;
}

void sort_heap(heap* h) {
  const uint32_t count = h->count;
  for (int64_t p = (static_cast<int64_t>(count) + 1) / 2 - 1; p >= 0; p--)
    sift_down(h, static_cast<uint32_t>(p), count);
  void** x = h->index;
  for (uint32_t i = count; i-- > 1;) {
    void* t = x[0];
    x[0] = x[i];
    x[i] = t;
    sift_down(h, 0, i);
  }
  h->count = count;
}

uint64_t memory_size_heap(const heap* h) {
  return static_cast<uint64_t>(h->capacity) * (h->record_size + 8);
}

void free_heap(heap* h) {
  if (!h) return;
  mem_free(h->index);
  mem_free(h->records);
  mem_free(h);
}
