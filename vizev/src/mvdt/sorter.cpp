// Priority queue of item pointers and the record sorts built on it.
#include "mvdt/sorter.h"

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// Keeps item pointers as a binary heap in an array, where the children of position b are 2b + 1
// and 2b + 2, and builds a heapsort on it. Pushing sifts an item up from the end; popping takes
// position 0 and sifts the last item down from there. The record sorts push a pointer to each
// record, pop them into the scratch string and copy the result back. The direction fixed at
// creation selects the greatest or the smallest item for the top.
sorter* make_sorter(uint32_t capacity, sorter_compare_fn compare, int32_t direction) {
  sorter* s = static_cast<sorter*>(mem_calloc(sizeof(sorter)));
  if (!s) return nullptr;
  s->items = new_d_ptr(capacity);
  s->scratch = s->items ? new_d_string(100) : nullptr;
  if (!s->scratch) {
    if (s->items) free_d_ptr(s->items);
    mem_free(s);
    return nullptr;
  }
  s->direction = direction;
  s->compare = compare;
  return s;
}

// The comparisons as push and pop choose them.
struct push_cmp {
  const sorter* s;
  int operator()(const void* a, const void* b) const {
    return s->compare ? s->compare(a, b) : s->compare_data(a, b, s->user);
  }
};
struct pop_cmp {
  const sorter* s;
  int operator()(const void* a, const void* b) const {
    // The preference is the reverse of push_cmp, so with both comparisons set the heap would be
    // built by one and repaired by the other.
    return s->compare_data ? s->compare_data(a, b, s->user) : s->compare(a, b);
  }
};

// Moves the item at position p up while it beats its parent.
template <class Cmp, bool Greatest>
void sift_up(void** x, uint32_t p, Cmp cmp) {
  // The item is held aside while losing parents shift down, and is written once at its final
  // position.
  void* item = x[p];
  while (p > 0) {
    uint32_t parent = (p - 1) / 2;
    int c = cmp(x[parent], item);
    if (Greatest ? c >= 0 : c <= 0) break;
    x[p] = x[parent];
    p = parent;
  }
  x[p] = item;
}

template <class Cmp, bool Greatest>
void sift_down(void** x, uint32_t count, Cmp cmp) {
  uint32_t b = 0;
  for (;;) {
    // Computed in 64 bits because doubling a large 32-bit position could wrap and pass the range
    // test.
    uint64_t l = 2 * static_cast<uint64_t>(b) + 1;
    uint32_t t = b;
    if (l < count) {
      int c = cmp(x[l], x[b]);
      if (Greatest ? c > 0 : c < 0) t = static_cast<uint32_t>(l);
    }
    if (l + 1 < count) {
      // Compares with the winner so far, not with the parent again, so t ends as the best of the
      // three. On a tie the earlier choice stays.
      int c = cmp(x[l + 1], x[t]);
      if (Greatest ? c > 0 : c < 0) t = static_cast<uint32_t>(l + 1);
    }
    if (t == b) return;
    void* tmp = x[b];
    x[b] = x[t];
    x[t] = tmp;
    b = t;
  }
}

template <bool Greatest>
void* pop_impl(sorter* s) {
  void** x = s->items->data;
  void* top = x[0];
  // The last item fills the gap at the root and then sinks. With one item it is copied onto
  // itself, and the sift finds no children.
  x[0] = x[s->count - 1];
  s->count--;
  sift_down<pop_cmp, Greatest>(x, s->count, pop_cmp{s});
  return top;
}

// The body of both record sorts; the sorter's comparisons are already set.
void sort_with(void* records, uint32_t n, uint64_t size, sorter* s) {
  uint64_t bytes;
  if (!mv_checked_mul(n, size, &bytes)) {
    mem_throw(MV_MEMORY, "Unable to allocate the sort scratch");
    return;
  }
  // Both buffers are sized before anything is pushed, so a failure leaves the records untouched
  // and the pushes below need no growth. The sorter must come in empty, since leftover items would
  // be popped among the new ones.
  if (s->items->capacity < n && !resize_d_ptr(s->items, n)) return;
  if (s->scratch->capacity < bytes && !resize_d_string(s->scratch, bytes)) return;
  char* base = static_cast<char*>(records);
  for (uint32_t i = 0; i < n; i++) push_sorter(s, base + static_cast<uint64_t>(i) * size);
  char* out = s->scratch->buf;
  for (uint32_t i = 0; i < n; i++) {
    void* r = pop_sorter(s);
    // Fills the scratch from the back, so a greatest-on-top sorter gives ascending order: for 3,
    // 1, 2 the pops 3, 2, 1 go to places 2, 1, 0. Writing straight into the array would overwrite
    // records that queued pointers still refer to.
    std::memcpy(out + static_cast<uint64_t>(n - 1 - i) * size, r, size);
  }
  if (bytes) std::memcpy(base, out, bytes);
}

}  // namespace

sorter* new_sorter(uint32_t capacity, sorter_compare_fn compare) {
  return make_sorter(capacity, compare, 1);
}

sorter* new_min_sorter(uint32_t capacity, sorter_compare_fn compare) {
  return make_sorter(capacity, compare, 0);
}

uint32_t push_sorter(sorter* s, void* item) {
  uint32_t p = s->count;
  if (p >= s->items->capacity) {
    // The count rises only after the pointer is stored, so a failed growth leaves the heap as it
    // was.
    if (!set_d_ptr(s->items, p, item)) return s->count;
  } else {
    s->items->data[p] = item;
  }
  s->count++;
  if (s->direction)
    sift_up<push_cmp, true>(s->items->data, p, push_cmp{s});
  else
    sift_up<push_cmp, false>(s->items->data, p, push_cmp{s});
  return s->count;
}

void* pop_sorter(sorter* s) {
  if (s->count == 0) return nullptr;
  return s->direction ? pop_impl<true>(s) : pop_impl<false>(s);
}

void* top_sorter(const sorter* s) { return s->count ? s->items->data[0] : nullptr; }

int is_empty_sorter(const sorter* s) { return s->count == 0; }

void release_sorter(sorter* s, int32_t owner) {
  if (!s || owner != s->owner) return;
  if (s->refcount <= 1) {
    free_d_ptr(s->items);
    free_d_string(s->scratch);
    mem_free(s);
  } else {
    ref_drop(s->refcount);
  }
}

void sort_records(void* records, uint32_t n, uint64_t record_size, sorter_compare_fn compare,
                  sorter* s) {
  sorter* own = nullptr;
  if (!s) {
    own = s = new_sorter(n, compare);
    if (!s) return;
  }
  // A sorter passed in has its comparisons replaced and keeps the new ones after the call; its
  // direction is not changed.
  s->compare = compare;
  s->compare_data = nullptr;  // pop would prefer a stale one
  sort_with(records, n, record_size, s);
  s->count = 0;
  if (own) release_sorter(own, own->owner);
}

void sort_records_with_data(void* records, uint32_t n, uint64_t record_size,
                            sorter_compare_data_fn compare, void* user, sorter* s) {
  sorter* own = nullptr;
  if (!s) {
    own = s = new_sorter(n, nullptr);
    if (!s) return;
  }
  // Must be null, because push would prefer it to the comparison with user data.
  s->compare = nullptr;
  s->compare_data = compare;
  s->user = user;
  sort_with(records, n, record_size, s);
  s->count = 0;
  if (own) release_sorter(own, own->owner);
}

int compare_u32(const void* a, const void* b) {
  uint32_t x, y;
  // Copying the bytes puts no alignment demand on the records.
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  // Compares instead of subtracting, since a difference such as 4000000000 - 0 does not fit in an
  // int.
  return x < y ? -1 : (x > y ? 1 : 0);
}
