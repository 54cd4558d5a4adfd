// Key -> list of byte strings in one store.
#include "mvdt/int_multimap.h"

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Keys from the key count up to k start empty; the key count becomes k + 1.
int open_key(int_multimap* m, uint32_t k) {
  if (k < m->key_count) return 1;
  // Doubling keeps resizes rare as keys rise: key 100 makes room for 200. Key 0 would give 0, so
  // the room is raised to at least k + 1.
  uint64_t want = 2 * static_cast<uint64_t>(k);
  if (want > UINT32_MAX) want = static_cast<uint64_t>(k) + 1;
  uint32_t w = static_cast<uint32_t>(
      want < static_cast<uint64_t>(k) + 1 ? static_cast<uint64_t>(k) + 1 : want);
  if (!resize_d_int(m->first, w) || !resize_d_int(m->counts, w)) return 0;
  if (m->in_order && !resize_d_int(m->last, w)) return 0;
  for (uint32_t j = m->key_count; j <= k; j++) {
    // In the newest-first form only the count marks a key as empty and first stays unset, so
    // readers must look at counts before they follow first.
    m->counts->data[j] = 0;
    if (m->in_order) m->first->data[j] = 0;
  }
  m->key_count = k + 1;
  return 1;
}

int32_t load_i32(const char* p) {
  int32_t v;
  // Values of any length leave entries at unaligned offsets, so the word is copied and not read
  // through an int pointer.
  std::memcpy(&v, p, 4);
  return v;
}

// Checks the 8-byte header before reading the length from it, then the end of the value, in 64
// bits so that a huge length cannot wrap. With used 20 and offset 8, lengths up to 4 pass.
bool entry_ok(const int_multimap* m, int64_t off, uint32_t* len) {
  if (off < 0 || static_cast<uint64_t>(off) + 8 > m->used) return false;
  std::memcpy(len, m->store->buf + off + 4, 4);
  return static_cast<uint64_t>(off) + 8 + *len <= m->used;
}

int copy_out(d_string* out, const char* bytes, uint32_t len) {
  if (out->capacity < static_cast<uint64_t>(len) + 1 &&
      !resize_d_string(out, static_cast<uint64_t>(len) + 1))
    return 0;
  std::memcpy(out->buf, bytes, len);
  out->buf[len] = 0;
  out->length = len;
  return 1;
}

bool refuse_in_order(const int_multimap* m) {
  if (!m->in_order) return false;
  p_throw(MV_ERROR, "not implemented yet!\n");
  return true;
}

}  // namespace

int_multimap* new_int_multimap(int in_order) {
  // Zeroed memory lets free_int_multimap skip the parts not yet made when an allocation below
  // fails.
  int_multimap* m = static_cast<int_multimap*>(mem_calloc(sizeof(int_multimap)));
  if (!m) return nullptr;
  m->in_order = in_order ? 1 : 0;
  m->first = new_d_int(100);
  m->counts = new_d_int(100);
  m->last = new_d_int(100);
  m->store = new_d_string(1000);
  if (!m->first || !m->counts || !m->last || !m->store) {
    free_int_multimap(m);
    return nullptr;
  }
  m->used = m->in_order ? 1 : 0;
  return m;
}

int add_int_multimap(int_multimap* m, uint32_t key, uint32_t length, const void* bytes) {
  if (!open_key(m, key)) return 0;
  uint64_t need = static_cast<uint64_t>(m->used) + length + 8;
  // Offsets are kept as signed 32-bit integers, so the store may not grow past INT32_MAX.
  if (need > INT32_MAX) return mem_throw(MV_MEMORY, "Unable to allocate a keyed value store"), 0;
  // At used 990 and length 20 the need is 1018, so a capacity of 1000 becomes 2 x 1010 + 8 = 2028.
  if (need >= m->store->capacity &&
      !resize_d_string(m->store, 2 * (static_cast<uint64_t>(m->used) + length) + 8))
    return 0;
  // Taken after the resize, which may move the buffer.
  char* e = m->store->buf + m->used;
  const int32_t at = static_cast<int32_t>(m->used);
  int32_t next = -1;
  int32_t& count = m->counts->data[key];
  if (!m->in_order) {
    // Values of lengths 2 and 1 added to an empty map: the first lies at 0 with next -1, the
    // second at 10 with next 0, and first becomes 10.
    if (count > 0) next = m->first->data[key];
    m->first->data[key] = at;
  } else {
    // Links the old tail to the new entry; last holds a usable offset only once the count is above
    // 0.
    if (count > 0)
      std::memcpy(m->store->buf + m->last->data[key], &at, 4);
    else
      m->first->data[key] = at;
    m->last->data[key] = at;
  }
  std::memcpy(e, &next, 4);
  std::memcpy(e + 4, &length, 4);
  if (length) std::memcpy(e + 8, bytes, length);
  m->used += length + 8;
  count++;
  return 1;
}

uint32_t count_int_multimap(uint32_t key, const int_multimap* m) {
  return key < m->key_count ? static_cast<uint32_t>(m->counts->data[key]) : 0;
}

uint32_t get_int_multimap(d_string* out, uint32_t key, uint32_t i, const int_multimap* m) {
  if (refuse_in_order(m)) return 0;
  if (key >= m->key_count || i >= static_cast<uint32_t>(m->counts->data[key])) return 0;
  int64_t off = m->first->data[key];
  uint32_t len = 0;
  for (uint32_t k = 0;; k++) {
    // The check comes before the stop at i, so len belongs to the i-th value and no link is
    // followed from an unchecked entry.
    if (!entry_ok(m, off, &len)) return 0;
    if (k == i) break;
    off = load_i32(m->store->buf + off);
  }
  return copy_out(out, m->store->buf + off + 8, len) ? len : 0;
}

uint32_t get_all_int_multimap(d_strings* out, uint32_t key, const int_multimap* m,
                              d_string* scratch) {
  if (refuse_in_order(m)) return 0;
  if (key >= m->key_count) return 0;
  d_string* tmp = scratch ? scratch : new_d_string(100);
  if (!tmp) return 0;
  uint32_t n = static_cast<uint32_t>(m->counts->data[key]), got = 0;
  int64_t off = m->first->data[key];
  for (uint32_t k = 0; k < n; k++) {
    uint32_t len;
    // A bad entry or a failed copy ends the list early; the result then counts just the texts
    // already stored.
    if (!entry_ok(m, off, &len) || !copy_out(tmp, m->store->buf + off + 8, len)) break;
    if (!set_d_strings(out, got, tmp->buf)) break;
    got++;
    off = load_i32(m->store->buf + off);
  }
  if (!scratch) free_d_string(tmp);
  return got;
}

int32_t get_entry_text_table(d_string* out, uint32_t* length, int32_t offset,
                             const int_multimap* m) {
  *length = 0;
  // -1 is the next offset of the last entry in a chain, so a caller can feed each result back in
  // until the chain ends.
  if (offset == -1) return 0;
  uint32_t len;
  if (!entry_ok(m, offset, &len)) {
    p_throw(MV_ERROR, "Bad offset in a keyed value list");
    return 0;
  }
  if (!copy_out(out, m->store->buf + offset + 8, len)) return 0;
  *length = len;
  return load_i32(m->store->buf + offset);
}

void clear_int_multimap(int_multimap* m) {
  // open_key zeroes the counts again as keys come back, so the arrays and the store keep their
  // capacity here.
  m->key_count = 0;
  m->used = 0;
  m->counts->data[0] = 0;
  if (m->in_order) {
    zero_d_int(m->first);
    m->used = 1;
  }
}

void free_int_multimap(int_multimap* m) {
  if (!m) return;
  if (m->first) free_d_int(m->first);
  if (m->counts) free_d_int(m->counts);
  if (m->last) free_d_int(m->last);
  if (m->store) free_d_string(m->store);
  mem_free(m);
}
