// hash_alph: extendable copy of an alphabet, and its alph_o kind.
#include "mvdt/hash_alph.h"

#include <cstring>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Keeps a growing text-to-id alphabet in two parts of the same layout, base and extension, and
// offers it as an alph_o. In a part, the table maps a text to its id, while offsets and keys give
// the text back by its position. The two directions agree only if ids are handed out in order, the
// extension going on where the base stops. extendable_copy_alph_o fills the base, then sets
// extending, after which find_or_add puts new texts in the extension.
bool init_part(hash_alph_part* p) {
  p->table = new_hash_string(1237, 0);
  p->offsets = new_d_int(1000);
  p->keys = new_d_string(1000);
  p->count = 0;
  p->len = 0;
  return p->table && p->offsets && p->keys;
}

void free_part(hash_alph_part* p) {
  free_hash_string(p->table);
  free_d_int(p->offsets);
  free_d_string(p->keys);
}

// The result points into keys, so it is stale once an add grows that buffer.
const char* text_of(const hash_alph_part* p, uint32_t i) {
  if (i >= p->count || i >= p->offsets->capacity) return nullptr;
  uint32_t off = static_cast<uint32_t>(p->offsets->data[i]);
  return off < p->len ? p->keys->buf + off : nullptr;
}

}  // namespace

hash_alph* new_hash_alph() {
  auto* ha = static_cast<hash_alph*>(mem_calloc(sizeof(hash_alph)));
  if (ha == nullptr) return nullptr;
  // When the base fails, ext still holds the nulls from mem_calloc, so free_part is also given
  // members that were never made.
  if (!init_part(&ha->base) || !init_part(&ha->ext)) {
    free_part(&ha->base);
    free_part(&ha->ext);
    mem_free(ha);
    return nullptr;
  }
  return ha;
}

uint32_t find_hash_alph(const char* text, const hash_alph* ha) {
  uint32_t id = find_hash_string(text, ha->base.table);
  if (id != MV_NONE) return id;
  return find_hash_string(text, ha->ext.table);
}

void add_elt_hash_alph(hash_alph* ha, const char* text, uint32_t id) {
  if (ha->locked) {
    P_THROWF(MV_ERROR, "Operation not permitted, alphabet locked.");
    return;
  }
  hash_alph_part* p = ha->extending ? &ha->ext : &ha->base;
  uint64_t n = std::strlen(text) + 1;
  // The extra byte is for the closing NUL written after the text's own. With len 0 and "abc", n is
  // 4 and need is 5; len becomes 4 and buf[4] is set to 0.
  uint64_t need = uint64_t{p->len} + n + 1;
  if (need > UINT32_MAX) return;
  if (p->keys->capacity < need && !grow_d_string(p->keys, need, 2.0f)) return;
  // The steps that can fail come before count and len move, so after a failure the next add reuses
  // the same offset slot and bytes.
  if (set_d_int(p->offsets, p->count, static_cast<int32_t>(p->len)) == nullptr) return;
  if (add_hash_string(p->table, text, id) < 0) return;
  std::memcpy(p->keys->buf + p->len, text, n);
  p->len += static_cast<uint32_t>(n);
  p->keys->buf[p->len] = '\0';
  set_length_d_string(p->keys, p->len);
  ++p->count;
}

uint32_t string_of_id_hash_alph(d_string* out, uint32_t id, const hash_alph* ha) {
  uint32_t nbase = ha->base.table->count;
  // With 3 base symbols, id 4 is text 1 of the extension.
  const char* t = id < nbase ? text_of(&ha->base, id) : text_of(&ha->ext, id - nbase);
  if (t == nullptr) {
    clear_d_string(out);
    return MV_NONE;
  }
  copy_d_string(out, t);
  return 0;
}

void clear_ext_hash_alph(hash_alph* ha) {
  clear_hash_string(ha->ext.table);
  // Old offsets and bytes stay in place: text_of rejects them by count, and later adds write over
  // them.
  ha->ext.count = 0;
  ha->ext.len = 0;
}

void free_hash_alph(hash_alph* ha, int32_t owner) {
  if (ha == nullptr || !ref_release_owned(ha->refcount, ha->owner, owner)) return;
  free_part(&ha->base);
  free_part(&ha->ext);
  mem_free(ha);
}

// ---- alph_o kind ----

namespace {

hash_alph* ha_of(alph_o* a) { return static_cast<hash_alph*>(a->impl); }

uint32_t ha_size(alph_o* a) { return ha_of(a)->base.count + ha_of(a)->ext.count; }
uint32_t ha_find(alph_o* a, const char* text) { return find_hash_alph(text, ha_of(a)); }
uint32_t ha_find_or_add(alph_o* a, const char* text) {
  uint32_t id = find_hash_alph(text, ha_of(a));
  if (id != MV_NONE) return id;
  // The total count is the next free id: 3 base and 2 extension symbols give 5, which is text 2 of
  // the extension. It must be read before the add raises it.
  id = ha_size(a);
  add_elt_hash_alph(ha_of(a), text, id);
  return id;
}
uint32_t ha_string_of_id(alph_o* a, d_string* out, uint32_t id) {
  return string_of_id_hash_alph(out, id, ha_of(a));
}
void ha_release(alph_o* a, int32_t owner) {
  if (!ref_release_shared(a->refcount, a->owner, owner)) return;
  free_hash_alph(ha_of(a), owner);
  mem_free(a);
}
void ha_free(alph_o* a) {
  // Whatever the counts: the copy is released as its last holder would.
  hash_alph* ha = ha_of(a);
  // A count of 0 and the copy's own owner pass both tests in free_hash_alph, so any other pointer
  // to ha is dead afterwards.
  ha->refcount = 0;
  free_hash_alph(ha, ha->owner);
  mem_free(a);
}

}  // namespace

constexpr alph_slots kHashAlphSlots = {
    .size = ha_size,
    .find_or_add = ha_find_or_add,
    .find = ha_find,
    .string_of_id = ha_string_of_id,
    .release = ha_release,
    .free = ha_free,
};

alph_o* new_alph_o_of_hash_alph(hash_alph* ha) {
  alph_o* a = new_alph_o_with_slots(ALPH_TAG_HASH_ALPH, ha, kHashAlphSlots);
  if (a == nullptr) return nullptr;
  // Taken only once the wrapper exists, so a caller that gets null still has to free ha itself.
  if (ha->owner == 0) ref_take(ha->refcount);
  return a;
}

alph_o* extendable_copy_alph_o(alph_o* a) {
  hash_alph* ha = new_hash_alph();
  if (ha == nullptr) return nullptr;
  d_string* text = new_d_string(100);
  if (text == nullptr) {
    free_hash_alph(ha, 0);
    return nullptr;
  }
  uint32_t n = a->size(a);
  for (uint32_t id = 0; id < n; ++id) {
    // Keeps the previous symbol's text from being added again should string_of_id write nothing.
    clear_d_string(text);
    a->string_of_id(a, text, id);
    add_elt_hash_alph(ha, text->buf, id);
  }
  free_d_string(text);
  // Set only after the copy loop; any sooner, the copied symbols would land in the extension and
  // clear_ext_hash_alph would drop them.
  ha->extending = 1;
  alph_o* c = new_alph_o_of_hash_alph(ha);
  if (c == nullptr) {
    free_hash_alph(ha, 0);
    return nullptr;
  }
  c->source = a;
  return c;
}
