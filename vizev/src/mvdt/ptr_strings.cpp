// Sparse array of d_string slots.
#include "mvdt/ptr_strings.h"

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

// Stores text in a sparse array of d_string slots that are created on demand and then reused. All
// stores, including those of append_ptr_strings, go through set_n_ptr_strings, which raises
// highest; clearing, appending and releasing walk from 0 to highest and skip null slots. The
// record itself comes from the heap even when the slots live in a pool, so release frees it
// separately.
ptr_strings* make(uint32_t capacity, plmr* pool, int owned) {
  ptr_strings* p = static_cast<ptr_strings*>(mem_calloc(sizeof(ptr_strings)));
  if (!p) return nullptr;
  p->pool = pool;
  p->pool_owned = owned;
  p->slots = pool ? new_d_ptr_in_plmr(capacity, pool) : new_d_ptr(capacity);
  if (!p->slots) {
    mem_free(p);
    return nullptr;
  }
  return p;
}

d_string* slot(const ptr_strings* p, uint32_t index) {
  return static_cast<d_string*>(get_d_ptr(p->slots, index));
}

}  // namespace

ptr_strings* new_ptr_strings(uint32_t capacity) { return make(capacity, nullptr, 0); }

ptr_strings* new_ptr_strings_in_plmr(uint32_t capacity, plmr* pool) {
  if (pool) return make(capacity, pool, 0);
  plmr* own = new_plmr(8192);
  if (!own) return nullptr;
  ptr_strings* p = make(capacity, own, 1);
  // A failed make frees its record but not the pool, so the new pool must be freed here.
  if (!p) free_plmr(own);
  return p;
}

const char* set_ptr_strings(ptr_strings* p, uint32_t index, const char* text) {
  return set_n_ptr_strings(p, index, text, std::strlen(text));
}

const char* set_n_ptr_strings(ptr_strings* p, uint32_t index, const char* text, uint64_t length) {
  d_string* s = slot(p, index);
  if (!s) {
    s = p->pool ? new_d_string_in_plmr(length + 10, p->pool) : new_d_string(length + 10);
    if (!s) return nullptr;
    if (!set_d_ptr(p->slots, index, s)) {
      // No slot refers to the string yet, so a heap string would leak; one from the pool goes with
      // the pool.
      if (!p->pool) free_d_string(s);
      return nullptr;
    }
  }
  // Raised before the resize that may fail, because a slot created above must already lie within
  // the range that release walks.
  if (index > p->highest) p->highest = index;
  if (s->capacity < length + 1 && !resize_d_string(s, length + 1)) return nullptr;
  // The text may overlap the slot's own buffer, for example when a tail of the stored text is
  // stored again.
  std::memmove(s->buf, text, length);
  s->buf[length] = 0;
  s->length = length;
  return s->buf;
}

const char* get_ptr_strings(const ptr_strings* p, uint32_t index) {
  d_string* s = slot(p, index);
  return s ? s->buf : nullptr;
}

void clear_ptr_strings(ptr_strings* p) {
  for (uint32_t k = 0; k <= p->highest; k++)
    if (d_string* s = slot(p, k)) clear_d_string(s);
}

uint32_t append_ptr_strings(ptr_strings* p, const ptr_strings* other) {
  // A highest of 0 means either nothing set or only slot 0 set, so slot 0 decides: next is 0 or 1.
  // With highest 4 it is 5.
  uint64_t next = (p->highest > 0 || slot(p, 0)) ? static_cast<uint64_t>(p->highest) + 1 : 0;
  uint64_t need = next + other->highest + 1;
  // Grows once for the worst case, in which no string is skipped: next 5 and other->highest 2 need
  // 8 slots. The result can be ignored because a store that fails ends the loop below.
  if (need <= UINT32_MAX && p->slots->capacity < need)
    resize_d_ptr(p->slots, static_cast<uint32_t>(need));
  uint32_t added = 0;
  for (uint32_t k = 0; k <= other->highest; k++) {
    d_string* s = slot(other, k);
    if (!s || s->buf[0] == 0) continue;
    if (next > UINT32_MAX) break;
    if (!set_n_ptr_strings(p, static_cast<uint32_t>(next), s->buf, std::strlen(s->buf))) break;
    next++;
    added++;
  }
  return added;
}

void release_ptr_strings(ptr_strings* p, int32_t owner) {
  if (!p || owner != p->owner) return;
  // Counts 0 and 1 both mean the last holder, since a new record starts at 0.
  if (p->refcount >= 2) {
    ref_drop(p->refcount);
    return;
  }
  if (!p->pool) {
    for (uint32_t k = 0; k <= p->highest; k++)
      if (d_string* s = slot(p, k)) free_d_string(s);
    free_d_ptr(p->slots);
  } else if (p->pool_owned) {
    free_plmr(p->pool);
  }
  mem_free(p);
}
