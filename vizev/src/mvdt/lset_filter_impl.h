// Steps shared by the two tables that number keys by filtered open
// addressing, hash_lset and pair_lset (internal to their sources).
//
// Both records carry refcount, owner, capacity and count first and filter,
// used_slots, touched_words, touched_count and wrap_flags after their own
// members, and both filters are {nb_slots, nb_words, slots, bits} of 32-bit
// words. Their images end with the same filter part: the filter record, its
// slots, its bits, the used slots (capacity + 1 words) and the touched words
// (a number of words each table fixes), every block rounded to 8 bytes.
#ifndef MVDT_LSET_FILTER_IMPL_H
#define MVDT_LSET_FILTER_IMPL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/ref_count.h"

namespace lset_filter {

inline constexpr uint32_t kImageWrapper = 1;   // wrap_flags: made from a memory image
inline constexpr uint32_t kWrapperInPool = 2;  // wrap_flags: wrapper records from a pool

inline bool test_bit(const uint32_t* bits, uint32_t x) { return (bits[x >> 4] >> (x & 15)) & 1u; }

// Slots of a table of `capacity` keys: rint(1.4 x capacity).
inline uint32_t slots_for(uint32_t capacity) {
  return static_cast<uint32_t>(std::lrint(1.4 * static_cast<double>(capacity)));
}

// Allocates the filter part of an empty table of t->capacity keys: the
// filter of slots_for(capacity) slots, each `empty`, and nb_slots /
// slots_per_word + 1 zero words; used_slots (capacity + 1 words) and
// touched_words (touched_capacity words), both empty. False when memory is
// short (whatever was had stays in t for free_filter_part).
template <class Table, class Slot>
bool init_filter_part(Table* t, uint32_t slots_per_word, uint64_t touched_capacity, Slot empty) {
  using Filter = std::remove_pointer_t<decltype(t->filter)>;
  t->touched_count = 0;
  t->filter = static_cast<Filter*>(mem_calloc(sizeof(Filter)));
  t->used_slots = static_cast<uint32_t*>(mem_alloc((uint64_t{t->capacity} + 1) * 4));
  t->touched_words = static_cast<uint32_t*>(mem_alloc(touched_capacity * 4));
  if (!t->filter || !t->used_slots || !t->touched_words) return false;
  Filter* f = t->filter;
  f->nb_slots = slots_for(t->capacity);
  f->nb_words = f->nb_slots / slots_per_word + 1;
  f->slots = static_cast<Slot*>(mem_alloc(uint64_t{f->nb_slots} * 4));
  f->bits = static_cast<uint32_t*>(mem_calloc(uint64_t{f->nb_words} * 4));
  if (!f->slots || !f->bits) return false;
  for (uint32_t j = 0; j < f->nb_slots; ++j) f->slots[j] = empty;
  t->used_slots[0] = MV_END;
  t->touched_words[0] = MV_END;
  return true;
}

// Empties the slots that received an id and the filter words that received
// a bit, and the lists of both.
template <class Table, class Slot>
void clear_filter_part(Table* t, Slot empty) {
  for (const uint32_t* p = t->used_slots; *p != MV_END; ++p) t->filter->slots[*p] = empty;
  for (const uint32_t* p = t->touched_words; *p != MV_END; ++p) t->filter->bits[*p] = 0;
  t->used_slots[0] = MV_END;
  t->touched_words[0] = MV_END;
  t->touched_count = 0;
}

// Checks the filter part against the ids: both lists are ended, exactly
// count slots hold an id (each below count), and id i sits in slot
// used_slots[i]. True when every check holds.
template <class Table, class Slot>
bool verify_filter_part(const Table* t, Slot empty) {
  if (!t->filter || !t->used_slots || !t->touched_words) return false;
  const auto* f = t->filter;
  if (t->count > t->capacity || f->nb_slots == 0) return false;
  if (t->used_slots[t->count] != MV_END || t->touched_words[t->touched_count] != MV_END)
    return false;
  uint32_t occupied = 0;
  for (uint32_t j = 0; j < f->nb_slots; ++j) {
    if (f->slots[j] == empty) continue;
    if (static_cast<uint32_t>(f->slots[j]) >= t->count) return false;
    ++occupied;
  }
  if (occupied != t->count) return false;
  for (uint32_t i = 0; i < t->count; ++i)
    if (t->used_slots[i] >= f->nb_slots || static_cast<uint32_t>(f->slots[t->used_slots[i]]) != i)
      return false;
  return true;
}

// Sets filter bit x and records its word in touched_words.
template <class Table>
void set_bit(Table* t, uint32_t x) {
  uint32_t w = x >> 4;
  t->filter->bits[w] |= 1u << (x & 15);
  t->touched_words[t->touched_count++] = w;
  t->touched_words[t->touched_count] = MV_END;
}

// Frees the filter, used slots and touched words of a table built in memory
// and sets their members to null.
template <class Table>
void free_filter_part(Table* t) {
  if (t->filter) {
    mem_free(t->filter->slots);
    mem_free(t->filter->bits);
    mem_free(t->filter);
  }
  mem_free(t->used_slots);
  mem_free(t->touched_words);
  t->filter = nullptr;
  t->used_slots = nullptr;
  t->touched_words = nullptr;
}

// The reference-count rule: count 1 or less frees the table (with free_table),
// else the count drops when owner matches. Null is left alone.
template <class Table>
void release_table(Table* t, int32_t owner, void (*free_table)(Table*)) {
  if (t && ref_release_shared(t->refcount, t->owner, owner)) free_table(t);
}

// Frees an image wrapper's records: the record, its filter and the table's
// own wrapper record `own`, unless they came from a pool (they go with it).
template <class Table>
void free_wrapper(Table* t, void* own) {
  if (t->wrap_flags & kWrapperInPool) return;
  mem_free(own);
  mem_free(t->filter);
  mem_free(t);
}

// ---- images ----

// Bytes of the filter part of t's image.
template <class Table>
uint64_t filter_part_size(const Table* t, uint64_t touched_capacity) {
  using Filter = std::remove_pointer_t<decltype(t->filter)>;
  return align8(sizeof(Filter)) + align8(uint64_t{t->filter->nb_slots} * 4) +
         align8(uint64_t{t->filter->nb_words} * 4) + align8((uint64_t{t->capacity} + 1) * 4) +
         align8(touched_capacity * 4);
}

// Lays the filter part of t out at buf + off (zero-filled), pointing rec's
// filter, used_slots and touched_words (and the copied filter's slots and
// bits) at base + their offsets. Returns the offset after the part.
template <class Table>
uint64_t lay_out_filter_part(char* buf, uint64_t base, uint64_t off, Table* rec, const Table* t,
                             uint64_t touched_capacity) {
  using Filter = std::remove_pointer_t<decltype(t->filter)>;
  using Slot = std::remove_pointer_t<decltype(t->filter->slots)>;
  const Filter* f = t->filter;
  auto* filter = reinterpret_cast<Filter*>(buf + off);
  *filter = *f;
  rec->filter = image_address<Filter>(base, off);
  off += align8(sizeof(Filter));
  std::memcpy(buf + off, f->slots, uint64_t{f->nb_slots} * 4);
  filter->slots = image_address<Slot>(base, off);
  off += align8(uint64_t{f->nb_slots} * 4);
  std::memcpy(buf + off, f->bits, uint64_t{f->nb_words} * 4);
  filter->bits = image_address<uint32_t>(base, off);
  off += align8(uint64_t{f->nb_words} * 4);
  std::memcpy(buf + off, t->used_slots, (uint64_t{t->count} + 1) * 4);
  rec->used_slots = image_address<uint32_t>(base, off);
  off += align8((uint64_t{t->capacity} + 1) * 4);
  std::memcpy(buf + off, t->touched_words, (uint64_t{t->touched_count} + 1) * 4);
  rec->touched_words = image_address<uint32_t>(base, off);
  off += align8(touched_capacity * 4);
  return off;
}

// The filter part of an image record, rebased: the filter (slots and bits
// pointing into the image), the used slots and the touched words.
template <class Filter>
struct mapped_filter_part {
  Filter filter;
  uint32_t* used;
  uint32_t* touched;
};

// Rebases the words of the filter part of the image record rec, whose
// filter (already rebased and copied) is `filter`. False when one fails a
// check. REQUIRES: rec.count and rec.touched_count were checked against
// the capacity.
template <class Table, class Filter>
bool map_filter_part(const image_reloc* r, const Table& rec, const Filter& filter,
                     mapped_filter_part<Filter>* out) {
  using Slot = std::remove_pointer_t<decltype(filter.slots)>;
  bool ok = true;
  out->filter = filter;
  out->filter.slots = reinterpret_cast<Slot*>(
      const_cast<uint32_t*>(image_rebase_words(r, filter.slots, filter.nb_slots, &ok)));
  out->filter.bits =
      const_cast<uint32_t*>(image_rebase_words(r, filter.bits, filter.nb_words, &ok));
  out->used =
      const_cast<uint32_t*>(image_rebase_words(r, rec.used_slots, uint64_t{rec.count} + 1, &ok));
  out->touched = const_cast<uint32_t*>(
      image_rebase_words(r, rec.touched_words, uint64_t{rec.touched_count} + 1, &ok));
  return ok;
}

// Takes a wrapper's records from the pool (the heap when null): the table,
// its filter and `own_size` bytes for the table's own record. False, with
// whatever was taken from the heap freed, when memory is short.
template <class Table, class Filter>
bool new_wrapper_records(plmr* pool, uint64_t own_size, Table** t, Filter** f, void** own) {
  *t = static_cast<Table*>(new_image_record(pool, sizeof(Table)));
  *f = static_cast<Filter*>(new_image_record(pool, sizeof(Filter)));
  *own = new_image_record(pool, own_size);
  if (*t && *f && *own) return true;
  if (!pool) {
    mem_free(*t);
    mem_free(*f);
    mem_free(*own);
  }
  return false;
}

// Fills a wrapper: a copy of the image record rec with count 0, owner -1,
// the mapped filter part (its filter copied into the wrapper's filter record
// f) and the wrapper flags.
template <class Table, class Filter>
void fill_wrapper(Table* t, Filter* f, const Table& rec, const mapped_filter_part<Filter>& part,
                  plmr* pool) {
  *f = part.filter;
  *t = rec;
  t->refcount = 0;
  t->owner = -1;
  t->filter = f;
  t->used_slots = part.used;
  t->touched_words = part.touched;
  t->wrap_flags = kImageWrapper | (pool ? kWrapperInPool : 0);
}

}  // namespace lset_filter

#endif  // MVDT_LSET_FILTER_IMPL_H
