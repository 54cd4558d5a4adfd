/*
 * Keeps objects, transition buffers and builders in append-only parallel lists, where one index
 * ties an item to its in-use byte and, for a buffer, to the object that made it. A get first looks
 * for a free matching entry with take_free and otherwise makes room in the lists, creates the
 * item, stores it and raises the count last, so that a failure on the way leaves the pool's
 * entries as they were. A release goes through give_back, which clears the byte and keeps the item
 * in its slot. The pool gives up its items when its own last count is released.
 */
#include "mvfs/fso_pool.h"

#include "mvdt/alph_o.h"
#include "mvfs/at_lt44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

bool flag(const d_string* used, uint32_t i) { return used->buf[i] != 0; }
void set_flag(d_string* used, uint32_t i, char v) { used->buf[i] = v; }

// Appends an entry slot to a flag string and pointer lists; false when no
// memory.
bool room(d_string* used, uint32_t n) {
  // Slot n needs n + 1 bytes, and the strict test keeps one more in reserve. With a capacity of
  // 20, slot 18 passes (20 > 19), while slot 19 asks for 40 bytes.
  if (used->capacity > n + 1) return true;
  return resize_d_string(used, (n + 1) * 2) != 0;
}

// The pools keep entries as pointer lists with a parallel list of in-use
// bytes. take_free marks in use and returns the first free entry below
// `count` whose item `fits`, or null; give_back marks free the first in-use
// entry holding item and tells whether there was one.
template <class Fits>
void* take_free(d_ptr* items, d_string* used, uint32_t count, Fits fits) {
  // The bound is the pool's count, not the size of the lists: slots reserved by a get that then
  // failed lie beyond it and are not read.
  for (uint32_t i = 0; i < count; ++i)
    if (!flag(used, i) && fits(i, items->data[i])) {
      set_flag(used, i, 1);
      return items->data[i];
    }
  return nullptr;
}
bool give_back(d_ptr* items, d_string* used, uint32_t count, const void* item) {
  // Being in use is part of the match, so releasing an item that is already free finds nothing and
  // returns false.
  for (uint32_t i = 0; i < count; ++i)
    if (items->data[i] == item && flag(used, i)) {
      set_flag(used, i, 0);
      return true;
    }
  return false;
}

// Alphabets are compared by address, band by band, except that two INT alphabets count as equal. A
// reused object can therefore carry another INT alphabet than the one asked for.
bool same_alphabets(FSOBJECT* f, uint32_t n, alph_o** alphabets) {
  if (f->spaceDim(f) != n) return false;
  for (uint32_t j = 0; j < n; ++j) {
    alph_o* a = f->getAlph(f, j);
    // Also accepts a band that has no alphabet on either side; a null on one side only is refused
    // below.
    if (a == alphabets[j]) continue;
    if (a != nullptr && alphabets[j] != nullptr && a->tag == ALPH_TAG_INT &&
        alphabets[j]->tag == ALPH_TAG_INT)
      continue;
    return false;
  }
  return true;
}

}  // namespace

fso_pool* new_fso_pool() {
  auto* p = static_cast<fso_pool*>(mem_calloc(sizeof(fso_pool)));
  if (p == nullptr) return nullptr;
  p->objects = new_d_ptr(20);
  p->object_used = new_d_string(20);
  p->buffer_used = new_d_string(20);
  p->buffers = new_d_ptr(20);
  p->buffer_owner = new_d_ptr(20);
  if (!p->objects || !p->object_used || !p->buffer_used || !p->buffers || !p->buffer_owner) {
    // The entry counts are still 0 here, so the loops of free_fso_pool do not index lists that may
    // be missing.
    free_fso_pool(p, p->owner);
    return nullptr;
  }
  return p;
}

FSOBJECT* get_fso_pool(fso_pool* pool, uint32_t n, alph_o** alphabets) {
  if (void* f =
          take_free(pool->objects, pool->object_used, pool->nb_objects, [&](uint32_t, void* x) {
            return same_alphabets(static_cast<FSOBJECT*>(x), n, alphabets);
          }))
    return static_cast<FSOBJECT*>(f);
  uint32_t i = pool->nb_objects;
  // Room is made before the object exists, so a failed growth leaves no object without a slot.
  if (!room(pool->object_used, i) || !ensure_d_ptr(pool->objects, i + 1)) return nullptr;
  FSOBJECT* f = new_fso_of_alphabets(n, alphabets, 1);
  if (f == nullptr) return nullptr;
  // This count is the pool's own hold on the object; free_fso_pool gives it back with release(f,
  // 0).
  if (f->owner == 0) ref_take(f->refcount);
  pool->objects->data[i] = f;
  set_flag(pool->object_used, i, 1);
  pool->nb_objects = i + 1;
  return f;
}

void release_fso_pool(fso_pool* pool, FSOBJECT* fso) {
  // An object this pool does not hold in use is left untouched, content included.
  if (give_back(pool->objects, pool->object_used, pool->nb_objects, fso) && fso->clear != nullptr)
    fso->clear(fso);
}

void* get_trans_buffer_fso_pool(fso_pool* pool, FSOBJECT* fso) {
  if (void* b = take_free(pool->buffers, pool->buffer_used, pool->nb_buffers,
                          [&](uint32_t i, void*) { return pool->buffer_owner->data[i] == fso; }))
    return b;
  uint32_t i = pool->nb_buffers;
  if (!room(pool->buffer_used, i) || !ensure_d_ptr(pool->buffers, i + 1) ||
      !ensure_d_ptr(pool->buffer_owner, i + 1))
    return nullptr;
  // The buffer is tied to fso by address alone and no count is taken on fso here.
  void* b = fso->getTransX(fso);
  if (b == nullptr) return nullptr;
  pool->buffers->data[i] = b;
  pool->buffer_owner->data[i] = fso;
  set_flag(pool->buffer_used, i, 1);
  pool->nb_buffers = i + 1;
  return b;
}

void release_trans_buffer_fso_pool(fso_pool* pool, void* buffer) {
  give_back(pool->buffers, pool->buffer_used, pool->nb_buffers, buffer);
}

void free_fso_pool(fso_pool* pool, int32_t owner) {
  if (pool == nullptr) return;
  if (!ref_release_shared(pool->refcount, pool->owner, owner)) return;
  // Entries still marked in use are released too, so pointers obtained from the pool must not be
  // used after its last release.
  for (uint32_t i = 0; i < pool->nb_objects; ++i) {
    auto* f = static_cast<FSOBJECT*>(pool->objects->data[i]);
    if (f->release != nullptr) f->release(f, 0);
  }
  // Buffers are plain heap blocks (every kind's getTransX allocates them
  // with mem_alloc).
  for (uint32_t i = 0; i < pool->nb_buffers; ++i) mem_free(pool->buffers->data[i]);
  free_d_ptr(pool->objects);
  free_d_string(pool->object_used);
  free_d_string(pool->buffer_used);
  free_d_ptr(pool->buffers);
  free_d_ptr(pool->buffer_owner);
  mem_free(pool);
}

at_lt44_builder_pool* new_at_lt44_builder_pool() {
  auto* p = static_cast<at_lt44_builder_pool*>(mem_calloc(sizeof(at_lt44_builder_pool)));
  if (p == nullptr) return nullptr;
  p->builders = new_d_ptr(20);
  p->builder_used = new_d_string(20);
  if (!p->builders || !p->builder_used) {
    free_at_lt44_builder_pool(p, p->owner);
    return nullptr;
  }
  return p;
}

// Unlike the object pool, the alphabet must be the very same one, INT or not; a null alphabet
// matches a builder without one.
AT_LT44* get_at_lt44_builder_pool(at_lt44_builder_pool* pool, alph_o* alphabet) {
  if (void* b =
          take_free(pool->builders, pool->builder_used, pool->nb_builders,
                    [&](uint32_t, void* x) { return static_cast<AT_LT44*>(x)->alph == alphabet; }))
    return static_cast<AT_LT44*>(b);
  uint32_t i = pool->nb_builders;
  if (!room(pool->builder_used, i) || !ensure_d_ptr(pool->builders, i + 1)) return nullptr;
  AT_LT44* b = new_at_lt44_builder(100, 100);
  if (b == nullptr) return nullptr;
  b->alph = alphabet;
  if (alphabet != nullptr) ref_take_unowned(alphabet->refcount, alphabet->owner);
  // Matched by the free_at_lt44_builder call with owner 0 when the pool goes.
  ref_take_unowned(b->refcount, b->owner);
  pool->builders->data[i] = b;
  set_flag(pool->builder_used, i, 1);
  pool->nb_builders = i + 1;
  return b;
}

void release_at_lt44_builder_pool(at_lt44_builder_pool* pool, AT_LT44* builder) {
  give_back(pool->builders, pool->builder_used, pool->nb_builders, builder);
}

void free_at_lt44_builder_pool(at_lt44_builder_pool* pool, int32_t owner) {
  if (pool == nullptr) return;
  if (!ref_release_shared(pool->refcount, pool->owner, owner)) return;
  for (uint32_t i = 0; i < pool->nb_builders; ++i)
    free_at_lt44_builder(static_cast<AT_LT44*>(pool->builders->data[i]), 0);
  free_d_ptr(pool->builders);
  free_d_string(pool->builder_used);
  mem_free(pool);
}
