// Recycling pools of reusable containers.
#include "mvdt/object_pool.h"

#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

object_pool* make_pool() {
  auto* p = static_cast<object_pool*>(mem_calloc(sizeof(object_pool)));
  if (!p) return nullptr;
  p->objects = new_d_ptr(20);
  p->in_use = new_d_string(20);
  if (!p->objects || !p->in_use) {
    free_d_ptr(p->objects);
    free_d_string(p->in_use);
    mem_free(p);
    return nullptr;
  }
  return p;
}

// The first free object (marked taken), or a new one from create().
template <class T, class Create>
T* take(object_pool* p, Create create) {
  for (uint32_t i = 0; i < p->count; ++i) {
    if (p->in_use->buf[i] == 0) {
      p->in_use->buf[i] = 1;
      return static_cast<T*>(p->objects->data[i]);
    }
  }
  // Make room first so that a new object is never lost.
  if (!reserve_d_string(p->in_use, uint64_t{p->count} + 2)) return nullptr;
  if (!set_d_ptr(p->objects, p->count, nullptr)) return nullptr;
  T* obj = create();
  if (!obj) return nullptr;
  p->objects->data[p->count] = obj;
  p->in_use->buf[p->count] = 1;
  p->count++;
  return obj;
}

// Marks free the first object at that address: the first taken one, or with
// any_state the first one whatever its state.
void give_back(object_pool* p, const void* obj, bool any_state) {
  for (uint32_t i = 0; i < p->count; ++i) {
    if (p->objects->data[i] == obj && (any_state || p->in_use->buf[i])) {
      p->in_use->buf[i] = 0;
      return;
    }
  }
}

template <class Release>
void release_pool(object_pool* p, int32_t owner, Release release) {
  if (!p) return;
  if (p->refcount < 2) {
    for (uint32_t i = 0; i < p->count; ++i) release(p->objects->data[i]);
    free_d_ptr(p->objects);
    free_d_string(p->in_use);
    mem_free(p);
  } else if (owner == p->owner) {
    ref_drop(p->refcount);
  }
}

}  // namespace

// ---- d_string ----
object_pool* new_d_string_pool() { return make_pool(); }
d_string* get_d_string_from_pool(object_pool* p) {
  d_string* s = take<d_string>(p, [] { return new_d_string(100); });
  if (s) clear_d_string(s);
  return s;
}
void put_back_d_string_to_pool(object_pool* p, d_string* s) { give_back(p, s, true); }
void free_d_string_pool(object_pool* p, int32_t owner) {
  release_pool(p, owner, [](void* o) { free_d_string(static_cast<d_string*>(o)); });
}

// ---- d_int ----
object_pool* new_d_int_pool() { return make_pool(); }
d_int* get_d_int_from_pool(object_pool* p) {
  return take<d_int>(p, [] { return new_d_int(100); });
}
void put_back_d_int_to_pool(object_pool* p, d_int* a) { give_back(p, a, false); }
void free_d_int_pool(object_pool* p, int32_t owner) {
  release_pool(p, owner, [](void* o) { free_d_int(static_cast<d_int*>(o)); });
}

// ---- d_ptr ----
object_pool* new_d_ptr_pool() { return make_pool(); }
d_ptr* get_d_ptr_from_pool(object_pool* p) {
  return take<d_ptr>(p, [] { return new_d_ptr(100); });
}
void put_back_d_ptr_to_pool(object_pool* p, d_ptr* a) { give_back(p, a, false); }
void free_d_ptr_pool(object_pool* p, int32_t owner) {
  release_pool(p, owner, [](void* o) { free_d_ptr(static_cast<d_ptr*>(o)); });
}

// ---- plmr ----
object_pool* new_plmr_pool() { return make_pool(); }
plmr* get_plmr_from_pool(object_pool* p) {
  return take<plmr>(p, [] { return new_plmr(100); });
}
void put_back_plmr_to_pool(object_pool* p, plmr* pool) { give_back(p, pool, false); }
void free_plmr_pool(object_pool* p, int32_t owner) {
  release_pool(p, owner, [](void* o) { free_plmr(static_cast<plmr*>(o)); });
}

// ---- d_strings ----
object_pool* new_d_strings_pool() { return make_pool(); }
d_strings* get_d_strings_from_pool(object_pool* p) {
  d_strings* list = take<d_strings>(p, [] { return new_d_strings(100); });
  if (list) clear_d_strings(list);
  return list;
}
void put_back_d_strings_to_pool(object_pool* p, d_strings* list) { give_back(p, list, false); }
void free_d_strings_pool(object_pool* p, int32_t owner) {
  release_pool(p, owner, [owner](void* o) { free_d_strings(static_cast<d_strings*>(o), owner); });
}

// ---- d_int2 ----
object_pool* new_d_int2_pool() { return make_pool(); }
d_int2* get_d_int2_from_pool(object_pool* p) {
  return take<d_int2>(p, [] { return new_d_int2(100); });
}
void put_back_d_int2_to_pool(object_pool* p, d_int2* t) { give_back(p, t, false); }
void free_d_int2_pool(object_pool* p, int32_t owner) {
  release_pool(p, owner, [](void* o) { free_d_int2(static_cast<d_int2*>(o)); });
}

// ---- d_float ----
object_pool* new_d_float_pool() { return make_pool(); }
d_float* get_d_float_from_pool(object_pool* p) {
  return take<d_float>(p, [] { return new_d_float(100); });
}
void put_back_d_float_to_pool(object_pool* p, d_float* a) { give_back(p, a, false); }
void free_d_float_pool(object_pool* p, int32_t owner) {
  release_pool(p, owner, [](void* o) { free_d_float(static_cast<d_float*>(o)); });
}
