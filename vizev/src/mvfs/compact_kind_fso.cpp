/*
 * Builds, relocates and frees the object surfaces that wrap compact kind records. On loading, the
 * kind record is first located and checked in the image, then copied with a fresh count and owner,
 * and last wrapped in an object with its state and transition counts. A null pool means heap
 * memory, which is freed piece by piece on failure; memory from a pool is left to the pool.
 */
#include "mvfs/compact_kind_fso.h"

#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"

namespace {

// Clearing the slot makes a second call harmless: the alphabet is released once.
void release_alph(FSOBJECT* f) {
  if (f->alph_cache[0] != nullptr) release_alph_o(f->alph_cache[0], f->owner);
  f->alph_cache[0] = nullptr;
}
void release_nothing(FSOBJECT*, int32_t) {}
void destroy_nothing(FSOBJECT*) {}

}  // namespace

void compact_free_surface(FSOBJECT* f) {
  // Must come before the record is freed, since it reads the cache slot and the owner from it.
  release_alph(f);
  free_d_string(f->name_buffer);
  mem_free(f);
}

FSOBJECT* new_compact_fso_in_plmr(plmr* pool, uint32_t tag, const fso_slots& slots) {
  FSOBJECT* f = new_fsobject_with_slots(pool, tag, slots);
  if (f != nullptr && pool != nullptr) {
    f->destroy = destroy_nothing;
    f->release = release_nothing;
    f->freeSurface = release_alph;
  }
  return f;
}

const void* compact_kind_image(const void* image, const image_reloc* r, uint64_t kind_size) {
  const void* kind = nullptr;
  uint64_t stored = 0;
  // The object record is checked before the stored position of the kind is read from it; that
  // position is then checked for kind_size bytes.
  if (image_check(r, image, FSO_IMAGE_RECORD, 8)) {
    std::memcpy(&stored, static_cast<const char*>(image) + FSO_IMAGE_KIND_AT, 8);
    if (image_rebase(r, stored, 1, kind_size, 8, &kind) && kind != nullptr) return kind;
  }
  image_refuse();
  return nullptr;
}

void* compact_record_copy(const void* view, size_t size, plmr* pool, fso_props* props) {
  void* k = pool == nullptr ? mem_alloc(size) : plmr_alloc(pool, static_cast<uint32_t>(size));
  if (k == nullptr) {
    if (pool == nullptr) mem_free(props);
    return nullptr;
  }
  std::memcpy(k, view, size);
  // The two integers overwrite the first eight bytes of the copy, so a kind's record must begin
  // with its count and owner.
  const int32_t counts[2] = {0, -1};  // reference count, owner
  std::memcpy(k, counts, sizeof counts);
  return k;
}

FSOBJECT* wrap_relocated_compact(void* k, uint32_t states, uint32_t transitions, plmr* pool,
                                 FSOBJECT* (*new_fso)(plmr*), void (*drop)(void*)) {
  FSOBJECT* f = new_fso(pool);
  if (f == nullptr) {
    if (pool == nullptr) drop(k);
    return nullptr;
  }
  f->underlying = k;
  f->nb_states = states;
  f->nb_transitions = transitions;
  return f;
}
