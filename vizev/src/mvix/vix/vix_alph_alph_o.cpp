/*
 * Presents a term dictionary through the generic alphabet interface: a constant table of slot
 * functions, each recovering the dictionary from the adapter's impl pointer. The constructor takes
 * the dictionary count that the release and free slots later drop, so both sides must test the
 * same owner value.
 */
#include "mvix/vix/vix_alph_alph_o.h"

#include <string>

#include "mvix/vix/vix_alph.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

vix_alph* dict_of(alph_o* a) { return static_cast<vix_alph*>(a->impl); }

uint32_t va_size(alph_o* a) { return dict_of(a)->nb_terms; }
uint32_t va_lookup(alph_o* a, const char* text, int add) {
  // The lookup takes a writable buffer, so the caller's const text is copied first.
  std::string work(text);
  return lookup_vix_alph(dict_of(a), work.data(), add, 0, 1, nullptr);
}
uint32_t va_find_or_add(alph_o* a, const char* text) { return va_lookup(a, text, 1); }
uint32_t va_find(alph_o* a, const char* text) { return va_lookup(a, text, 0); }
uint32_t va_string_of_id(alph_o* a, d_string* out, uint32_t id) {
  const char* text = get_term_vix_alph(dict_of(a), id);
  copy_d_string(out, text == nullptr ? "" : text);
  return id;
}
// The count taken at creation (dictionary owner 0) is the one dropped.
void drop_dict(alph_o* a) {
  if (dict_of(a)->owner == 0) release_vix_alph(dict_of(a), 0);
}
void va_release(alph_o* a, int32_t owner) {
  if (a->refcount < 2) {
    drop_dict(a);
    mem_free(a);
  } else if (owner == a->owner) {
    ref_drop(a->refcount);
  }
}
void va_free(alph_o* a) {
  drop_dict(a);
  mem_free(a);
}

constexpr alph_slots kVixAlphSlots = {
    .size = va_size,
    .find_or_add = va_find_or_add,
    .find = va_find,
    .string_of_id = va_string_of_id,
    .release = va_release,
    .free = va_free,
};

}  // namespace

alph_o* new_vix_alph_alph_o(vix_alph* dict) {
  alph_o* a = new_alph_o_with_slots(VIX_ALPH_ALPH_O_TAG, dict, kVixAlphSlots);
  if (a == nullptr) return nullptr;
  // Taken only once the adapter exists, so a failed allocation leaves the dictionary's count as it
  // was.
  if (dict->owner == 0) ref_take(dict->refcount);
  return a;
}

compact_alph_record* new_compact_alph_o() {
  return static_cast<compact_alph_record*>(mem_calloc(sizeof(compact_alph_record)));
}
