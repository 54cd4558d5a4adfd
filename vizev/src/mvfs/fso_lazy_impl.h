// What the three lazy kinds share: the record header, operand references,
// the reset rule, the trace names, checked file words and the slot table
// that every lazy kind fills the same way (a kind states only its own
// start, expansion and file slots).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"

namespace fso_lazy {

// The common head of the three records.
struct lazy_head {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t nb_states = FSO_NONE;  // read by attach_fso_kind
  uint32_t nb_transitions = FSO_NONE;
  uint32_t reset_type = 1;
  uint32_t bound = FSO_NONE;
  FSOBJECT* cache = nullptr;      // one reference held
  std::vector<uint8_t> expanded;  // per cache state: 1 once its transitions are built
  fso_props* kept = nullptr;      // the cache's properties, restored after each clear

  lazy_head() = default;
  lazy_head(const lazy_head&) = delete;
  lazy_head& operator=(const lazy_head&) = delete;
  ~lazy_head() { free_fso_props(kept); }
  // Remembers the cache's current properties.
  void keep_cache_props() {
    const fso_props* p = cache->props(cache);
    if (kept == nullptr) kept = new_fso_props(p->nb_bands);
    if (kept != nullptr) copy_fso_props(kept, p);
  }
  // Empties the cache; clearing resets an object's properties, so the kept
  // ones (epsilon and default symbols, trash state) are put back.
  void clear_cache() {
    cache->clear(cache);
    if (kept != nullptr) copy_fso_props(cache->props(cache), kept);
  }
};

// Takes a reference on an operand the way holders do (only when its owner
// is 0) and remembers whether one was taken.
struct held_fso {
  FSOBJECT* fso = nullptr;
  bool counted = false;
  void hold(FSOBJECT* f) {
    fso = f;
    counted = f != nullptr && f->owner == 0;
    if (counted) ++f->refcount;
  }
  // Gives the reference back by the reference-count rule.
  void drop() {
    if (fso != nullptr && counted) free_fso(fso);
    fso = nullptr;
    counted = false;
  }
};

// Whether the reset slot empties the built part now.
inline bool reset_due(uint32_t reset_type, uint32_t bound, uint32_t built) {
  if (reset_type == 2) return built > bound;
  return reset_type != 3;
}

// The trace name of a reset type; names holds the three kind-specific names.
inline const char* reset_name(uint32_t reset_type, const char* const names[3]) {
  return reset_type >= 1 && reset_type <= 3 ? names[reset_type - 1] : "INCORRECT RESET TYPE";
}

// Whether every band of f declares an epsilon symbol; fills eps.
inline bool epsilon_vector(FSOBJECT* f, std::vector<uint32_t>& eps) {
  const fso_props* p = f->props(f);
  const uint32_t n = f->spaceDim(f);
  eps.assign(n, FSO_NONE);
  bool all = n > 0;
  for (uint32_t b = 0; b < n; ++b) {
    eps[b] = p != nullptr && b < p->nb_bands ? p->epsilon[b] : FSO_NONE;
    if (eps[b] == FSO_NONE) all = false;
  }
  return all;
}

// Writes the kind tag and the two operands (kind tag and body each).
// False when an operand is missing or cannot be written.
inline bool write_operands(FILE* fp, uint32_t tag, FSOBJECT* a, FSOBJECT* b) {
  if (a == nullptr || b == nullptr || a->write == nullptr || b->write == nullptr) return false;
  write_u32(fp, tag);
  return a->write(a, fp) != 0 && b->write(b, fp) != 0;
}

// Reads two operands of the same band count; false (nothing kept) otherwise.
inline bool read_operands(FILE* fp, FSOBJECT** a, FSOBJECT** b) {
  *a = read_fsobject(fp);
  *b = *a != nullptr ? read_fsobject(fp) : nullptr;
  if (*b != nullptr && (*a)->spaceDim(*a) == (*b)->spaceDim(*b)) return true;
  free_fso(*a);
  free_fso(*b);
  *a = *b = nullptr;
  return false;
}

// Reads n words with the bounded stream reader; false at the first failure.
inline bool read_words(FILE* fp, uint32_t* out, uint32_t n) {
  stream_reader r = make_stream_reader(fp);
  for (uint32_t k = 0; k < n; ++k)
    if (!sr_read_u32(&r, &out[k])) return false;
  return true;
}

// The record of a lazy object.
template <class K>
K* rec(FSOBJECT* f) {
  return static_cast<K*>(f->underlying);
}

// Slots every lazy kind fills alike. K provides: start(K*) when not started
// (idempotent), expand(K*, state), do_reset(K*), clear_kind(K*),
// release_kind(K*, owner), destroy_kind(K*), write_body(FSOBJECT*, FILE*),
// read_body(FSOBJECT*, FILE*), band_count(K*).
template <class K>
struct lazy_slots_of {
  static uint32_t space_dim(FSOBJECT* f) { return K::band_count(rec<K>(f)); }
  static uint32_t state_type(FSOBJECT* f, uint32_t s) {
    K* k = rec<K>(f);
    K::start(k);
    FSOBJECT* c = k->cache;
    return s < c->nb_states ? c->stateType(c, s) : 0;
  }
  static uint32_t size_trans(FSOBJECT* f) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->sizeTransX(c);
  }
  static fso_trans_buf* get_trans(FSOBJECT* f) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->getTransX(c);
  }
  static void free_trans(FSOBJECT* f, fso_trans_buf* b) {
    FSOBJECT* c = rec<K>(f)->cache;
    c->freeTransX(c, b);
  }
  static fso_trans_buf* first_trans(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
    K* k = rec<K>(f);
    K::start(k);
    FSOBJECT* c = k->cache;
    if (s >= c->nb_states) return nullptr;
    if (s < k->expanded.size() && k->expanded[s] == 0) {
      k->expanded[s] = 1;
      K::expand(k, s);
      c = k->cache;
    }
    return c->firstTransX(c, b, s);
  }
  static fso_trans_buf* next_trans(FSOBJECT* f, fso_trans_buf* b) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->nextTransX(c, b);
  }
  static uint32_t labels(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->labelsX(c, out, b);
  }
  static uint32_t label(FSOBJECT* f, fso_trans_buf* b, uint32_t band) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->labelX(c, b, band);
  }
  static uint32_t arrival(FSOBJECT* f, fso_trans_buf* b) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->arrStateX(c, b);
  }
  static void reset(FSOBJECT* f) {
    K* k = rec<K>(f);
    if (reset_due(k->reset_type, k->bound, k->cache->nb_states)) K::do_reset(k);
  }
  static alph_o* get_alph(FSOBJECT* f, uint32_t band) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->getAlph(c, band);
  }
  static fso_props* props(FSOBJECT* f) {
    FSOBJECT* c = rec<K>(f)->cache;
    return c->props(c);
  }
  static void clear(FSOBJECT* f) {
    if (f->underlying != nullptr) K::clear_kind(rec<K>(f));
  }
  static void release(FSOBJECT* f, int32_t owner) {
    release_fso_default(f, owner,
                        [](void* k, int32_t o) { K::release_kind(static_cast<K*>(k), o); });
  }
  static void destroy(FSOBJECT* f) {
    if (f->underlying != nullptr) K::destroy_kind(rec<K>(f));
    f->underlying = nullptr;
    free_fso_surface_default(f);
  }
  // The body, then a checked flush: a full disk is a failure.
  static int write(FSOBJECT* f, FILE* fp) { return K::write_body(f, fp) && flush_checked_file(fp); }
};

template <class K>
constexpr fso_slots lazy_slots() {
  using L = lazy_slots_of<K>;
  return fso_slots{
      .spaceDim = L::space_dim,
      .stateType = L::state_type,
      .sizeTransX = L::size_trans,
      .getTransX = L::get_trans,
      .freeTransX = L::free_trans,
      .firstTransX = L::first_trans,
      .nextTransX = L::next_trans,
      .labelsX = L::labels,
      .labelX = L::label,
      .arrStateX = L::arrival,
      .reset = L::reset,
      .getAlph = L::get_alph,
      .write = L::write,
      .read = K::read_body,
      .clear = L::clear,
      .destroy = L::destroy,
      .release = L::release,
      .props = L::props,
  };
}

// The release rule of a lazy record: destroyed when its count is below 2,
// else one count fewer for a matching owner.
template <class K>
void release_record(K* k, int32_t owner) {
  if (k == nullptr) return;
  if (k->refcount < 2)
    K::destroy_kind(k);
  else if (owner == k->owner)
    --k->refcount;
}

// Wraps a record: a new object of `tag` with the kind's slots, taking one
// reference on the record when its owner is 0.
template <class K>
FSOBJECT* wrap(K* k, uint32_t tag, const fso_slots& slots) {
  if (k == nullptr) return nullptr;
  FSOBJECT* f = new_fsobject_with_slots(nullptr, tag, slots);
  return attach_fso_kind(f, k);
}

// wrap, freeing the record when no object can be made for it.
template <class K>
FSOBJECT* wrap_or_free(K* k, uint32_t tag, const fso_slots& slots) {
  FSOBJECT* f = wrap(k, tag, slots);
  if (f == nullptr && k != nullptr) K::destroy_kind(k);
  return f;
}

}  // namespace fso_lazy
