// The lookup work context: pools of scratch objects and the compound queue.
#include "mvmrph/mdic_context.h"

#include <new>
#include <vector>

#include "mvdt/heap.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// Objects in creation order with their lent flags; first-free reuse.
template <class T, T* (*make)(uint32_t), void (*release)(T*)>
struct pool {
  std::vector<T*> items;
  std::vector<bool> lent;
  ~pool() {
    for (T* t : items) release(t);
  }
  T* get() {
    for (size_t i = 0; i < items.size(); ++i)
      if (!lent[i]) {
        lent[i] = true;
        return items[i];
      }
    T* t = make(100);
    if (t == nullptr) return nullptr;
    items.push_back(t);
    lent.push_back(true);
    return t;
  }
  bool put(T* t) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == t && lent[i]) {
        lent[i] = false;
        return true;
      }
    return false;
  }
};

d_string* make_string(uint32_t n) { return new_d_string(n); }

}  // namespace

struct mdic_context {
  uint32_t refcount = 0;
  int32_t owner = 0;
  pool<d_string, make_string, free_d_string> strings;
  pool<d_int, new_d_int, free_d_int> ints;
  pool<d_ptr, new_d_ptr, free_d_ptr> ptrs;
  heap* compound_heap = nullptr;
  ~mdic_context() { free_heap(compound_heap); }
};

mdic_context* new_mdic_context() {
  void* block = mem_calloc(sizeof(mdic_context));
  if (block == nullptr) return nullptr;
  return new (block) mdic_context();
}

void free_mdic_context(mdic_context* c, int32_t owner) {
  if (c == nullptr || c->owner != owner) return;
  if (c->refcount >= 2) {
    --c->refcount;
    return;
  }
  c->~mdic_context();
  mem_free(c);
}

uint32_t* refcount_mdic_context(mdic_context* c) { return &c->refcount; }
int32_t* owner_mdic_context(mdic_context* c) { return &c->owner; }

d_string* get_string_mdic_context(mdic_context* c) { return c->strings.get(); }
void put_string_mdic_context(mdic_context* c, d_string* s) {
  if (c->strings.put(s)) clear_d_string(s);
}
d_int* get_int_mdic_context(mdic_context* c) { return c->ints.get(); }
void put_int_mdic_context(mdic_context* c, d_int* a) { c->ints.put(a); }
d_ptr* get_ptr_mdic_context(mdic_context* c) { return c->ptrs.get(); }
void put_ptr_mdic_context(mdic_context* c, d_ptr* a) { c->ptrs.put(a); }

heap* get_compound_heap_mdic_context(mdic_context* c, uint64_t record_size,
                                     int (*compare)(const void*, const void*)) {
  if (c->compound_heap == nullptr) {
    heap* h = static_cast<heap*>(mem_calloc(sizeof(heap)));
    if (h == nullptr) return nullptr;
    if (!new_heap(h, 10000, compare, record_size)) {
      free_heap(h);
      return nullptr;
    }
    c->compound_heap = h;
  }
  clear_heap(c->compound_heap);
  return c->compound_heap;
}
