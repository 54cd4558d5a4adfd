// Generic steps of the recycling pools (internal to the pool sources).
#ifndef MVDT_WORK_POOL_IMPL_H
#define MVDT_WORK_POOL_IMPL_H

#include <cstdint>

#include "mvdt/object_pool.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace work_pool {

inline object_pool* new_pool() {
  object_pool* p = static_cast<object_pool*>(mem_calloc(sizeof(object_pool)));
  if (!p) return nullptr;
  p->objects = new_d_ptr(20);
  p->in_use = p->objects ? new_d_string(20) : nullptr;
  if (!p->in_use) {
    if (p->objects) free_d_ptr(p->objects);
    mem_free(p);
    return nullptr;
  }
  return p;
}

// Lends the first free object (cleared with reuse when given), or makes one.
template <class T>
T* lend(object_pool* p, T* (*make)(), void (*reuse)(T*), void (*destroy)(T*)) {
  for (uint32_t i = 0; i < p->count; i++) {
    if (p->in_use->buf[i] == 0) {
      p->in_use->buf[i] = 1;
      T* o = static_cast<T*>(p->objects->data[i]);
      if (reuse) reuse(o);
      return o;
    }
  }
  T* o = make();
  if (!o) return nullptr;
  if (!set_d_ptr(p->objects, p->count, o) || !set_char_d_string(p->in_use, p->count, 1)) {
    destroy(o);
    return nullptr;
  }
  p->count++;
  return o;
}

// The position + 1 of the first lent object at that address, or count.
inline uint32_t position_of(const object_pool* p, const void* o) {
  for (uint32_t i = 0; i < p->count; i++)
    if (p->in_use->buf[i] && p->objects->data[i] == o) return i + 1;
  return p->count;
}

inline uint32_t give_back(object_pool* p, const void* o) {
  uint32_t r = position_of(p, o);
  if (r <= p->count && r > 0 && p->objects->data[r - 1] == o && p->in_use->buf[r - 1])
    p->in_use->buf[r - 1] = 0;
  return r;
}

template <class T>
void drop_pool(object_pool* p, int32_t owner, void (*destroy)(T*)) {
  if (!p) return;
  if (p->refcount <= 1) {
    for (uint32_t i = 0; i < p->count; i++) destroy(static_cast<T*>(p->objects->data[i]));
    free_d_ptr(p->objects);
    free_d_string(p->in_use);
    mem_free(p);
  } else if (owner == p->owner) {
    ref_drop(p->refcount);
  }
}

}  // namespace work_pool

#endif  // MVDT_WORK_POOL_IMPL_H
