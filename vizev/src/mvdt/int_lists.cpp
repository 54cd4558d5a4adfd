// Key -> newest-first list of fixed-size records.
#include "mvdt/int_lists.h"

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Appends each record to one byte store behind a 4-byte link to the previous record of the same
// key. first holds the offset of a key's newest entry and counts says how many links to follow, so
// reading ends by count and not by a marker. Adding calls open_key first, which makes every key up
// to the new one exist with count 0. Offsets are used instead of pointers, so the links stay valid
// when the store grows.
int open_key(int_lists* l, uint32_t k) {
  if (k < l->key_count) return 1;
  // Asks for room for twice the key, or k + 1 where doubling is too small or does not fit: key 150
  // asks for 300, key 0 for 1.
  uint64_t want = 2 * static_cast<uint64_t>(k);
  uint32_t w = want > UINT32_MAX || want < static_cast<uint64_t>(k) + 1
                   ? k + 1
                   : static_cast<uint32_t>(want);
  if (!resize_d_int(l->first, w) || !resize_d_int(l->counts, w)) return 0;
  // first is left unset for the new keys; it is only relied on once the count is above 0.
  for (uint32_t j = l->key_count; j <= k; j++) l->counts->data[j] = 0;
  l->key_count = k + 1;
  return 1;
}

bool entry_ok(const int_lists* l, int64_t off) {
  // The 64-bit sum cannot wrap, and the -1 that ends a chain is refused by the sign test.
  return off >= 0 && static_cast<uint64_t>(off) + 4 + l->record_size <= l->used;
}

}  // namespace

int_lists* new_int_lists(uint32_t record_size) {
  int_lists* l = static_cast<int_lists*>(mem_calloc(sizeof(int_lists)));
  if (!l) return nullptr;
  l->record_size = record_size;
  l->first = new_d_int(100);
  l->counts = new_d_int(100);
  l->store = new_d_string(1000);
  if (!l->first || !l->counts || !l->store) {
    free_int_lists(l);
    return nullptr;
  }
  return l;
}

int add_int_lists(int_lists* l, uint32_t key, const void* record) {
  if (!open_key(l, key)) return 0;
  uint64_t need = static_cast<uint64_t>(l->used) + l->record_size + 4;
  // Offsets are stored as signed 32-bit numbers, which limits the store to INT32_MAX bytes.
  if (need > INT32_MAX) return mem_throw(MV_MEMORY, "Unable to allocate a record list store"), 0;
  if (need >= l->store->capacity &&
      !resize_d_string(l->store, 2 * (static_cast<uint64_t>(l->used) + l->record_size) + 8))
    return 0;
  int32_t next = l->counts->data[key] > 0 ? l->first->data[key] : -1;
  char* e = l->store->buf + l->used;
  // memcpy is needed because a record size that is no multiple of 4 leaves later links unaligned.
  std::memcpy(e, &next, 4);
  std::memcpy(e + 4, record, l->record_size);
  l->first->data[key] = static_cast<int32_t>(l->used);
  l->used += l->record_size + 4;
  l->counts->data[key]++;
  return 1;
}

uint32_t get_int_lists(d_string* out, uint32_t key, const int_lists* l, d_string*) {
  if (key >= l->key_count) return 0;
  uint32_t n = static_cast<uint32_t>(l->counts->data[key]);
  uint64_t bytes = static_cast<uint64_t>(n) * l->record_size;
  if (out->capacity < bytes + 1 && !resize_d_string(out, bytes + 1)) return 0;
  out->length = bytes;
  int64_t off = l->first->data[key];
  for (uint32_t k = 0; k < n; k++) {
    if (!entry_ok(l, off)) return k;
    std::memcpy(out->buf + static_cast<uint64_t>(k) * l->record_size, l->store->buf + off + 4,
                l->record_size);
    int32_t next;
    std::memcpy(&next, l->store->buf + off, 4);
    off = next;
  }
  return n;
}

int32_t read_entry_int_lists(void* record, int32_t offset, const int_lists* l) {
  if (!entry_ok(l, offset)) {
    p_throw(MV_ERROR, "Bad offset in a record list");
    return -1;
  }
  std::memcpy(record, l->store->buf + offset + 4, l->record_size);
  int32_t next;
  std::memcpy(&next, l->store->buf + offset, 4);
  return next;
}

void clear_int_lists(int_lists* l) {
  l->key_count = 0;
  l->used = 0;
  // The storage is kept; open_key zeroes the counts again as keys return.
  l->counts->data[0] = 0;
}

void free_int_lists(int_lists* l) {
  if (!l) return;
  if (l->first) free_d_int(l->first);
  if (l->counts) free_d_int(l->counts);
  if (l->store) free_d_string(l->store);
  mem_free(l);
}
