// Two-level lookup tables: see lltab.h and doc/formats/lltab.md.
#include "mvuni/lltab.h"

#include <bit>
#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

static_assert(std::endian::native == std::endian::little, "stored words are read in place");

namespace {

// One block covers the 256 values of a low byte, and a directory has one entry for each high byte.
// Stores grow by whole blocks, and the entries that refer to them hold start offsets, not
// pointers, so a store may move when it grows.
constexpr uint32_t kPage = 256;
// This is capacity only: the used counts start at 0, and three whole blocks (768 entries) fit
// before a store must grow.
constexpr uint32_t kInitialCapacity = 1000;

// A d_int of n entries all equal to v (capacity at least `capacity`).
d_int* filled_d_int(uint32_t n, uint32_t capacity, int32_t v) {
  d_int* a = new_d_int(capacity > n ? capacity : n);
  if (!a) return nullptr;
  for (uint32_t i = 0; i < n; i++) a->data[i] = v;
  return a;
}

// Grows a block store by one block of 256 entries equal to v; returns the
// block's start, or LLTAB_ABSENT when the store cannot grow.
uint32_t add_block(d_int* store, uint32_t* used, int32_t v) {
  // The first test keeps *used + kPage from wrapping. *used advances only after the space is
  // there, so a failure leaves the count as it was.
  if (*used > UINT32_MAX - kPage || !reserve_d_int(store, *used + kPage)) return LLTAB_ABSENT;
  uint32_t start = *used;
  for (uint32_t i = 0; i < kPage; i++) store->data[start + i] = v;
  *used += kPage;
  return start;
}

int write_words(FILE* f, const d_int* a, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) write_u32(f, static_cast<uint32_t>(a->data[i]));
  // The error flag of a stream stays set, so this also reports a failure of words written before
  // this call.
  return !std::ferror(f);
}

// Reads a count-prefixed array of i32 into a new d_int (null on failure).
d_int* read_words(stream_reader* r, uint32_t* count) {
  if (!sr_read_u32(r, count) || !sr_check_count(r, *count, 4)) return nullptr;
  // An empty array still gets room for one entry, so a null result stands for failure alone.
  d_int* a = new_d_int(*count ? *count : 1);
  if (!a) return nullptr;
  if (!sr_read_bytes(r, a->data, static_cast<size_t>(*count) * 4)) {
    free_d_int(a);
    return nullptr;
  }
  return a;
}

// Every entry of the n-entry index is absent or the start of a whole block
// inside a store of `target_used` entries.
bool blocks_ok(const d_int* index, uint32_t n, uint32_t target_used) {
  for (uint32_t i = 0; i < n; i++) {
    uint32_t v = static_cast<uint32_t>(index->data[i]);
    if (v == LLTAB_ABSENT) continue;
    // The size is tested first because the subtraction would wrap for a store below 256 entries.
    // With 512 entries in use, a start of 256 passes and 257 fails, as its last entry would be
    // 512.
    if (target_used < kPage || v > target_used - kPage) return false;
  }
  return true;
}

bool header_ok(stream_reader* r, uint32_t type) {
  uint32_t t = 0, version = 0;
  // Both header errors are raised before the callers allocate a record, so they return without
  // anything to free.
  if (!sr_read_u32(r, &t) || t != type) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return false;
  }
  if (!sr_read_u32(r, &version) || version != LLTAB_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return false;
  }
  return true;
}

}  // namespace

lltab* new_lltab() {
  auto* t = static_cast<lltab*>(mem_calloc(sizeof(lltab)));
  if (!t) return nullptr;
  t->directory = filled_d_int(kPage, kPage, static_cast<int32_t>(LLTAB_ABSENT));
  t->pages = new_d_int(kInitialCapacity);
  if (!t->directory || !t->pages) {
    // The zeroed record has owner 0 and count 0, so this call matches the owner and frees at once,
    // including whichever array was made.
    free_lltab(t, 0);
    return nullptr;
  }
  return t;
}

uint32_t get_lltab(uint32_t code, const lltab* table) {
  // Bits above the low 16 are dropped, so 0x10041 and 0x0041 reach the same entry.
  uint32_t h = (code >> 8) & 0xFF, l = code & 0xFF;
  uint32_t page = static_cast<uint32_t>(table->directory->data[h]);
  // The default applies to a code whose whole page is absent. In a page that exists, an entry not
  // yet set gives LLTAB_ABSENT, the fill value used by set_lltab.
  if (page == LLTAB_ABSENT) return table->default_value;
  return static_cast<uint32_t>(table->pages->data[page + l]);
}

int set_lltab(lltab* table, uint32_t code, uint32_t value) {
  uint32_t h = (code >> 8) & 0xFF, l = code & 0xFF;
  uint32_t page = static_cast<uint32_t>(table->directory->data[h]);
  if (page == LLTAB_ABSENT) {
    // On an empty table, code 0x0141 gets a block at 0, so directory entry 1 becomes 0 and the
    // value goes to pages entry 0x41. The next new page starts at 256.
    page = add_block(table->pages, &table->used, static_cast<int32_t>(LLTAB_ABSENT));
    if (page == LLTAB_ABSENT) return 0;
    // The directory is changed only once the block exists, so a failed growth leaves lookups as
    // they were.
    table->directory->data[h] = static_cast<int32_t>(page);
  }
  table->pages->data[page + l] = static_cast<int32_t>(value);
  return 1;
}

lltab* read_lltab(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  if (!header_ok(&r, LLTAB_TYPE)) return nullptr;
  auto* t = static_cast<lltab*>(mem_calloc(sizeof(lltab)));
  if (!t) return nullptr;
  uint32_t dir_n = kPage;
  bool ok = sr_read_u32(&r, &t->reserved1) && sr_read_u32(&r, &t->default_value) &&
            sr_read_u32(&r, &t->reserved2);
  if (ok) {
    t->directory = new_d_int(kPage);
    // The directory is stored without a count, unlike the pages array, because its size is fixed
    // at 256.
    ok = t->directory && sr_read_bytes(&r, t->directory->data, kPage * 4);
  }
  if (ok) ok = (t->pages = read_words(&r, &t->used)) != nullptr;
  // get_lltab and set_lltab index without bounds checks; they rely on this test for tables that
  // come from a stream.
  if (ok) ok = t->used % kPage == 0 && blocks_ok(t->directory, dir_n, t->used);
  if (!ok) {
    free_lltab(t, 0);
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  return t;
}

int write_lltab(FILE* stream, const lltab* table) {
  write_u32(stream, LLTAB_TYPE);
  write_u32(stream, LLTAB_VERSION);
  write_u32(stream, table->reserved1);
  write_u32(stream, table->default_value);
  write_u32(stream, table->reserved2);
  write_words(stream, table->directory, kPage);
  write_u32(stream, table->used);
  return write_words(stream, table->pages, table->used);
}

void free_lltab(lltab* table, int32_t owner) {
  if (!table || table->owner != owner) return;
  // Counts 0 and 1 both mean a single holder, so a new record is freed by the first matching call.
  if (table->refcount > 1) {
    table->refcount--;
    return;
  }
  free_d_int(table->directory);
  free_d_int(table->pages);
  mem_free(table);
}

ddim_lltab* new_ddim_lltab() {
  auto* t = static_cast<ddim_lltab*>(mem_calloc(sizeof(ddim_lltab)));
  if (!t) return nullptr;
  t->dir1_size = kPage;
  t->dir1 = filled_d_int(kPage, kPage, static_cast<int32_t>(LLTAB_ABSENT));
  t->pages1 = new_d_int(kInitialCapacity);
  t->dir2 = new_d_int(kInitialCapacity);
  t->values = new_d_ustring(kInitialCapacity);
  if (!t->dir1 || !t->pages1 || !t->dir2 || !t->values) {
    free_ddim_lltab(t, 0);
    return nullptr;
  }
  return t;
}

// The lookup goes through four levels: high and low byte of first, then high and low byte of
// second. The first three hold block starts, and an absent one at any of them ends the search with
// 0.
uint16_t get_ddim_lltab(uint32_t first, uint32_t second, const ddim_lltab* table) {
  uint32_t b = static_cast<uint32_t>(table->dir1->data[(first >> 8) & 0xFF]);
  if (b == LLTAB_ABSENT) return 0;
  b = static_cast<uint32_t>(table->pages1->data[b + (first & 0xFF)]);
  if (b == LLTAB_ABSENT) return 0;
  b = static_cast<uint32_t>(table->dir2->data[b + ((second >> 8) & 0xFF)]);
  if (b == LLTAB_ABSENT) return 0;
  return table->values->buf[b + (second & 0xFF)];
}

// On an empty table, the pair 0x0041, 0x0162 creates a block at 0 in each store: dir1[0],
// pages1[0x41] and dir2[1] become 0, and the value goes to values[0x62].
int set_ddim_lltab(ddim_lltab* table, uint32_t first, uint32_t second, uint32_t value) {
  const auto absent = static_cast<int32_t>(LLTAB_ABSENT);
  // This pointer stays valid across add_block because dir1 does not grow here. The deeper levels
  // are indexed afresh each time, since their stores may move.
  int32_t* slot = &table->dir1->data[(first >> 8) & 0xFF];
  if (*slot == absent) {
    uint32_t b = add_block(table->pages1, &table->used1, absent);
    if (b == LLTAB_ABSENT) return 0;
    *slot = static_cast<int32_t>(b);
  }
  uint32_t b1 = static_cast<uint32_t>(*slot) + (first & 0xFF);
  if (table->pages1->data[b1] == absent) {
    uint32_t b = add_block(table->dir2, &table->used2, absent);
    // The pages1 block added above stays linked after this failure; its entries are absent, so
    // lookups there still give 0 and a later call can use it.
    if (b == LLTAB_ABSENT) return 0;
    table->pages1->data[b1] = static_cast<int32_t>(b);
  }
  uint32_t b2 = static_cast<uint32_t>(table->pages1->data[b1]) + ((second >> 8) & 0xFF);
  if (table->dir2->data[b2] == absent) {
    uint32_t start = table->used_values;
    // The block needs 257 places, one of them spare after the values, and this keeps the sum from
    // wrapping.
    if (start > UINT32_MAX - kPage - 1) return 0;
    d_ustring* v = table->values;
    if (v->capacity < start + kPage + 1) {
      // Doubling keeps growth rare: at start 768 with capacity 1000, 1025 places are needed and
      // 2000 are requested.
      uint32_t want = 2 * v->capacity > start + kPage + 1 ? 2 * v->capacity : start + kPage + 1;
      if (!resize_d_ustring(v, want)) return 0;
    }
    // Zero is also the answer for an absent block, so pairs in this block that were not set read
    // the same as before.
    std::memset(v->buf + start, 0, kPage * sizeof(uint16_t));
    table->used_values += kPage;
    v->length = table->used_values;
    table->dir2->data[b2] = static_cast<int32_t>(start);
  }
  table->values->buf[static_cast<uint32_t>(table->dir2->data[b2]) + (second & 0xFF)] =
      static_cast<uint16_t>(value);
  return 1;
}

ddim_lltab* read_ddim_lltab(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  if (!header_ok(&r, DDIM_LLTAB_TYPE)) return nullptr;
  auto* t = static_cast<ddim_lltab*>(mem_calloc(sizeof(ddim_lltab)));
  if (!t) return nullptr;
  // The array is stored in the record before its size is judged, so the cleanup below frees it
  // even when the size is wrong.
  bool ok = (t->dir1 = read_words(&r, &t->dir1_size)) != nullptr && t->dir1_size == kPage;
  if (ok) ok = (t->pages1 = read_words(&r, &t->used1)) != nullptr;
  if (ok) ok = (t->dir2 = read_words(&r, &t->used2)) != nullptr;
  if (ok) {
    // The last test keeps used_values + 1 from wrapping to 0 in the allocation below.
    ok = sr_read_u32(&r, &t->used_values) && sr_check_count(&r, t->used_values, 2) &&
         t->used_values < UINT32_MAX;
    if (ok) ok = (t->values = new_d_ustring(t->used_values + 1)) != nullptr;
    if (ok) ok = sr_read_bytes(&r, t->values->buf, static_cast<size_t>(t->used_values) * 2);
    if (ok) t->values->length = t->used_values;
  }
  // Each level is checked against the used size of the next one, so this must wait until all four
  // are read. Afterwards get_ddim_lltab can add any low byte to a stored start and stay inside the
  // store.
  if (ok)
    ok = t->used1 % kPage == 0 && t->used2 % kPage == 0 && t->used_values % kPage == 0 &&
         blocks_ok(t->dir1, kPage, t->used1) && blocks_ok(t->pages1, t->used1, t->used2) &&
         blocks_ok(t->dir2, t->used2, t->used_values);
  if (!ok) {
    free_ddim_lltab(t, 0);
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  return t;
}

int write_ddim_lltab(FILE* stream, const ddim_lltab* table) {
  write_u32(stream, DDIM_LLTAB_TYPE);
  write_u32(stream, LLTAB_VERSION);
  // Each array goes out behind its count, in the order read_ddim_lltab expects, with dir1 counted
  // too.
  write_u32(stream, table->dir1_size);
  write_words(stream, table->dir1, table->dir1_size);
  write_u32(stream, table->used1);
  write_words(stream, table->pages1, table->used1);
  write_u32(stream, table->used2);
  write_words(stream, table->dir2, table->used2);
  write_u32(stream, table->used_values);
  // Only the used values are written; the spare place after them is not, and the reader allocates
  // it again.
  for (uint32_t i = 0; i < table->used_values; i++) write_u16(stream, table->values->buf[i]);
  return !std::ferror(stream);
}

void free_ddim_lltab(ddim_lltab* table, int32_t owner) {
  if (!table || table->owner != owner) return;
  if (table->refcount > 1) {
    table->refcount--;
    return;
  }
  free_d_int(table->dir1);
  free_d_int(table->pages1);
  free_d_int(table->dir2);
  free_d_ustring(table->values);
  mem_free(table);
}
