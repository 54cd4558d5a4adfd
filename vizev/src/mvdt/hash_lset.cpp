// hash_lset: numbering of integer sequences by filtered open addressing over
// one shared element store.
#include "mvdt/hash_lset.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "mvdt/lset_filter_impl.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// Trace flag: process-wide, read and set from any thread.
std::atomic<int> g_verbose_hash_lset{0};

using lset_filter::kImageWrapper;
using lset_filter::set_bit;
using lset_filter::test_bit;

// Largest capacity and store a file may ask for: ids stay below MV_NONE, and
// the store is addressed by u32 words.
constexpr uint32_t kMaxCapacity = MV_NONE;
constexpr uint32_t kMaxStore = 1u << 30;
// A file's capacity and store size are the tables its reader makes before
// it reads a sequence: each may exceed the bytes that follow by at most
// this many (a builder sizes its tables ahead of what it puts in them),
// so that a short file cannot make the reader ask for gigabytes.
constexpr uint64_t kSizeSlack = 1u << 16;

constexpr char kBadFile[] = "The file is of incorrect type.";

struct seq_hashes {
  uint32_t a, b, c;  // hashes A, B, C before the modulo
  uint32_t k;        // elements before MV_END
};

inline seq_hashes hash_all(const uint32_t* s) {
  uint32_t a = 27, b = 53, c = 5, k = 0;
  for (uint32_t x; (x = s[k]) != MV_END; ++k) {
    a = 3u * a + x;
    b = 5u * b + x;
    c = 62342347u * c + x;
  }
  return {a, b, c, k};
}

inline bool same_sequence(const uint32_t* p, const uint32_t* q) {
  for (;; ++p, ++q) {
    if (*p != *q) return false;
    if (*p == MV_END) return true;
  }
}

void free_members(hash_lset* t) {
  if (t->sequences) mem_free(t->sequences[0]);
  mem_free(t->sequences);
  t->sequences = nullptr;
  lset_filter::free_filter_part(t);
}

// Allocates the members of an empty table into *t (refcount and owner are
// left alone). Returns false, with everything freed, when memory is short.
bool init_members(hash_lset* t, uint32_t capacity, uint32_t store_size) {
  t->capacity = capacity;
  t->count = 0;
  t->store_size = store_size;
  t->store_used = 0;
  t->sequences = static_cast<uint32_t**>(mem_calloc(uint64_t{capacity} * sizeof(uint32_t*)));
  if (t->sequences) t->sequences[0] = static_cast<uint32_t*>(mem_alloc(uint64_t{store_size} * 4));
  if (!t->sequences || !t->sequences[0] ||
      !lset_filter::init_filter_part(t, 8, 2 * uint64_t{capacity} + 1, MV_NONE)) {
    free_members(t);
    return false;
  }
  return true;
}

// Moves the store to a new one of `size` words, every sequence copied in id
// order, packed, with its MV_END; the old store is freed.
bool grow_store(hash_lset* t, uint32_t size) {
  if (g_verbose_hash_lset.load(std::memory_order_relaxed))
    p_diag("Augments the size of f[0] from %d to %d.\n", static_cast<int>(t->store_size),
           static_cast<int>(size));
  auto* store = static_cast<uint32_t*>(mem_alloc(uint64_t{size} * 4));
  if (!store) return false;
  uint32_t* old = t->sequences[0];
  uint32_t pos = 0;
  for (uint32_t i = 0; i < t->count; ++i) {
    const uint32_t* s = t->sequences[i];
    uint32_t* d = store + pos;
    uint32_t k = 0;
    while ((d[k] = s[k]) != MV_END) ++k;
    t->sequences[i] = d;
    pos += k + 1;
  }
  t->sequences[0] = store;
  t->store_size = size;
  mem_free(old);
  return true;
}

// Makes room in the store for a sequence of k elements and its MV_END.
bool ensure_store(hash_lset* t, uint32_t k) {
  if (t->store_size > uint64_t{t->store_used} + k) return true;
  uint64_t want = uint64_t{t->store_used} + k + 1;
  uint64_t twice = 2 * uint64_t{t->store_size};
  uint64_t size = want > twice ? want : twice;
  if (size > UINT32_MAX) {
    if (want > UINT32_MAX) return false;
    size = UINT32_MAX;
  }
  return grow_store(t, static_cast<uint32_t>(size));
}

// Adds s (known absent) at slot j as id count. Returns MV_NONE when the
// table is full (growth failed earlier) or the store cannot grow.
uint32_t add_at(hash_lset* t, const uint32_t* s, uint32_t k, uint32_t j) {
  if (t->count >= t->capacity || !ensure_store(t, k)) return MV_NONE;
  const uint32_t id = t->count;
  t->used_slots[id] = j;
  t->used_slots[id + 1] = MV_END;
  t->filter->slots[j] = id;
  uint32_t* d = t->sequences[0] + t->store_used;
  std::memcpy(d, s, (uint64_t{k} + 1) * 4);
  t->sequences[id] = d;
  t->store_used += k + 1;
  t->count = id + 1;
  return id;
}

// Finds s or adds it without doubling. *added tells which.
uint32_t lookup_core(const hash_lset* t, const uint32_t* s, const seq_hashes& h);

uint32_t find_core(hash_lset* t, const uint32_t* s, const seq_hashes& h, bool* added) {
  *added = false;
  // A full table (its doubling failed) only answers: setting filter bits
  // for a sequence it cannot add would overrun touched_words.
  if (t->count >= t->capacity) return lookup_core(t, s, h);
  hash_lset_filter* f = t->filter;
  const uint32_t n = f->nb_slots;
  bool is_new = false;
  uint32_t xa = h.a % n;
  const uint32_t xb = h.b % n;
  // A sequence the filter calls new is added: make room first, so that a
  // failed add never leaves filter bits (and touched words) behind.
  if ((!test_bit(f->bits, xa) || !test_bit(f->bits, xb)) && !ensure_store(t, h.k)) return MV_NONE;
  if (!test_bit(f->bits, xa)) {
    set_bit(t, xa);
    set_bit(t, xb);
    is_new = true;
  } else {
    if (!test_bit(f->bits, xb)) {
      set_bit(t, xb);
      is_new = true;
    }
  }
  uint32_t j = h.c % n;
  for (uint32_t probes = 0; probes < n; ++probes) {
    uint32_t id = f->slots[j];
    if (id == MV_NONE) {
      uint32_t r = add_at(t, s, h.k, j);
      *added = r != MV_NONE;
      return r;
    }
    if (!is_new && same_sequence(t->sequences[id], s)) return id;
    j = j + 1 == n ? 0 : j + 1;
  }
  return MV_NONE;
}

bool double_table(hash_lset* t) {
  if (t->capacity > kMaxCapacity / 2 + 1) return false;
  const uint32_t m = 2 * t->capacity;
  if (g_verbose_hash_lset.load(std::memory_order_relaxed))
    p_diag("Doubles the maximum number of elements in lset from %d to %d\n",
           static_cast<int>(t->capacity), static_cast<int>(m));
  hash_lset fresh{};
  if (!init_members(&fresh, m, t->store_size)) return false;
  bool added;
  for (uint32_t i = 0; i < t->count; ++i) {
    const uint32_t* s = t->sequences[i];
    if (find_core(&fresh, s, hash_all(s), &added) != i) {
      free_members(&fresh);
      return false;
    }
  }
  free_members(t);
  t->capacity = fresh.capacity;
  t->count = fresh.count;
  t->store_size = fresh.store_size;
  t->store_used = fresh.store_used;
  t->sequences = fresh.sequences;
  t->filter = fresh.filter;
  t->used_slots = fresh.used_slots;
  t->touched_words = fresh.touched_words;
  t->touched_count = fresh.touched_count;
  return true;
}

uint32_t lookup_core(const hash_lset* t, const uint32_t* s, const seq_hashes& h) {
  const hash_lset_filter* f = t->filter;
  const uint32_t n = f->nb_slots;
  if (!test_bit(f->bits, h.a % n) || !test_bit(f->bits, h.b % n)) return MV_NONE;
  uint32_t j = h.c % n;
  for (uint32_t probes = 0; probes < n; ++probes) {
    uint32_t id = f->slots[j];
    if (id == MV_NONE) return MV_NONE;
    if (id < t->count && same_sequence(t->sequences[id], s)) return id;
    j = j + 1 == n ? 0 : j + 1;
  }
  return MV_NONE;
}

}  // namespace

uint32_t hash_a_sequence_lset(const uint32_t* s) { return hash_all(s).a; }
uint32_t hash_b_sequence_lset(const uint32_t* s) { return hash_all(s).b; }
uint32_t hash_sequence_lset(const uint32_t* s) { return hash_all(s).c; }

void set_verbose_hash_lset(int flag) {
  g_verbose_hash_lset.store(flag ? 1 : 0, std::memory_order_relaxed);
}

hash_lset* new_hash_lset(uint32_t capacity, uint32_t store_size) {
  if (capacity == 0 || store_size == 0) return nullptr;
  auto* t = static_cast<hash_lset*>(mem_calloc(sizeof(hash_lset)));
  if (!t) return nullptr;
  if (!init_members(t, capacity, store_size)) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

uint32_t find_hash_lset(hash_lset* t, const uint32_t* s) {
  const seq_hashes h = hash_all(s);
  if (t->wrap_flags & kImageWrapper) {
    uint32_t id = lookup_core(t, s, h);
    if (id == MV_NONE) P_THROWF(MV_ERROR, "A mapped hash_lset is read-only.");
    return id;
  }
  bool added;
  uint32_t id = find_core(t, s, h, &added);
  if (added && t->count >= t->capacity - 1) double_table(t);
  return id;
}

uint32_t lookup_hash_lset(const hash_lset* t, const uint32_t* s) {
  return lookup_core(t, s, hash_all(s));
}

const uint32_t* sequence_of_id_hash_lset(const hash_lset* t, uint32_t id) {
  return id < t->count ? t->sequences[id] : nullptr;
}

int32_t* get_hash_lset(d_int* out, const hash_lset* t, uint32_t id) {
  if (id >= t->count) return nullptr;
  const uint32_t* s = t->sequences[id];
  uint32_t k = 0;
  while (s[k] != MV_END) ++k;
  if (!resize_d_int(out, k + 1)) return nullptr;
  std::memcpy(out->data, s, (uint64_t{k} + 1) * 4);
  return out->data;
}

void clear_hash_lset(hash_lset* t) {
  if (t->wrap_flags & kImageWrapper) return;
  lset_filter::clear_filter_part(t, MV_NONE);
  t->store_used = 0;
  t->count = 0;
}

void release_hash_lset(hash_lset* t, int32_t owner) {
  lset_filter::release_table(t, owner, free_hash_lset);
}

void free_hash_lset(hash_lset* t) {
  if (!t) return;
  if (t->wrap_flags & kImageWrapper) {
    lset_filter::free_wrapper(t, t->sequences);
    return;
  }
  free_members(t);
  mem_free(t);
}

int write_hash_lset(FILE* f, const hash_lset* t) {
  write_two_u32(f, BIN_OLD_HEADER, HASH_LSET_TYPE);
  write_u32(f, t->capacity);
  write_u32(f, t->store_size);
  write_u32(f, t->count);
  for (uint32_t i = 0; i < t->count; ++i) {
    const uint32_t* s = t->sequences[i];
    uint32_t k = 0;
    while (s[k] != MV_END) ++k;
    write_u32(f, k);
    for (uint32_t e = 0; e < k; ++e) write_u32(f, s[e]);
  }
  return ferror(f) ? 0 : 1;
}

hash_lset* read_hash_lset(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t first, type, capacity, store_size, count;
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &type) || type != HASH_LSET_TYPE ||
      !sr_read_u32(&r, &capacity) || !sr_read_u32(&r, &store_size) || !sr_read_u32(&r, &count) ||
      capacity == 0 || capacity > kMaxCapacity || store_size == 0 || store_size > kMaxStore ||
      count >= kMaxCapacity || !sr_check_count(&r, count, 4) ||
      capacity > sr_remaining(&r) + kSizeSlack || store_size > sr_remaining(&r) + kSizeSlack) {
    P_THROWF(MV_ERROR, "%s", kBadFile);
    return nullptr;
  }
  std::unique_ptr<hash_lset, free_fn<free_hash_lset>> t(new_hash_lset(capacity, store_size));
  if (!t) return nullptr;
  std::unique_ptr<d_int, free_fn<free_d_int>> buf(new_d_int(64));
  if (!buf) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t k;
    if (!sr_read_u32(&r, &k) || k >= kMaxStore || !sr_check_count(&r, k, 4) ||
        !resize_d_int(buf.get(), k + 1)) {
      P_THROWF(MV_ERROR, "%s", kBadFile);
      return nullptr;
    }
    auto* s = reinterpret_cast<uint32_t*>(buf->data);
    bool ok = true;
    for (uint32_t e = 0; e < k && ok; ++e) ok = sr_read_u32(&r, &s[e]) && s[e] != MV_END;
    s[k] = MV_END;
    // A repeated sequence would not get its own id back.
    if (!ok || find_hash_lset(t.get(), s) != i) {
      P_THROWF(MV_ERROR, "%s", kBadFile);
      return nullptr;
    }
  }
  return t.release();
}

int verify_hash_lset(const hash_lset* t) {
  if (!t || !t->sequences || !lset_filter::verify_filter_part(t, MV_NONE) ||
      t->store_used > t->store_size)
    return 0;
  const uint32_t* store = t->sequences[0];
  uint64_t pos = 0;
  for (uint32_t i = 0; i < t->count; ++i) {
    if (t->sequences[i] != store + pos) return 0;  // packed in id order
    const uint32_t* s = t->sequences[i];
    uint32_t k = 0;
    while (pos + k < t->store_used && s[k] != MV_END) ++k;
    if (pos + k >= t->store_used) return 0;
    pos += k + 1;
    if (lookup_hash_lset(t, s) != i) return 0;
  }
  return pos == t->store_used ? 1 : 0;
}

// ---- memory images ----

namespace {

// The image: the record, the sequence array (word positions in the store),
// the store, then the filter part.
constexpr uint64_t touched_capacity(const hash_lset* t) { return 2 * uint64_t{t->capacity} + 1; }

// Lays the image out in buf (zero-filled here), pointer fields holding
// base + the piece's offset.
uint64_t layout(char* buf, uint64_t base, const hash_lset* t) {
  std::memset(buf, 0, size_hash_lset_image(t));
  auto* rec = reinterpret_cast<hash_lset*>(buf);
  *rec = *t;
  rec->wrap_flags = 0;
  uint64_t off = align8(sizeof(hash_lset));
  auto* array = reinterpret_cast<uint64_t*>(buf + off);
  const uint32_t* store = t->sequences[0];
  for (uint32_t i = 0; i < t->count; ++i) array[i] = static_cast<uint64_t>(t->sequences[i] - store);
  rec->sequences = image_address<uint32_t*>(base, off);
  off += align8(uint64_t{t->capacity} * 8);
  std::memcpy(buf + off, store, uint64_t{t->store_used} * 4);
  off += align8(uint64_t{t->store_size} * 4);
  return lset_filter::lay_out_filter_part(buf, base, off, rec, t, touched_capacity(t));
}

}  // namespace

uint64_t size_hash_lset_image(const hash_lset* t) {
  return align8(sizeof(hash_lset)) + align8(uint64_t{t->capacity} * 8) +
         align8(uint64_t{t->store_size} * 4) +
         lset_filter::filter_part_size(t, touched_capacity(t));
}

uint64_t copy_hash_lset_image(void* target, const hash_lset* t) {
  return layout(static_cast<char*>(target), reinterpret_cast<uint64_t>(target), t);
}

uint64_t write_hash_lset_image(FILE* f, const hash_lset* t) {
  return write_laid_out_image(
      f, size_hash_lset_image(t),
      [](char* buf, uint64_t base, const void* o) {
        return layout(buf, base, static_cast<const hash_lset*>(o));
      },
      t);
}

hash_lset* offset_pointers_hash_lset_with_plmr(const void* record, const image_reloc* r,
                                               plmr* pool) {
  auto refuse = []() -> hash_lset* {
    image_refuse();
    return nullptr;
  };
  if (!image_check(r, record, sizeof(hash_lset), 8)) return refuse();
  hash_lset rec;
  std::memcpy(&rec, record, sizeof rec);
  if (rec.capacity == 0 || rec.count > rec.capacity || rec.store_size == 0 ||
      rec.store_used > rec.store_size || rec.touched_count > 2 * uint64_t{rec.capacity})
    return refuse();
  const void* ap = nullptr;
  const void* fp = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(rec.sequences), rec.capacity, 8, 8, &ap) ||
      !image_rebase(r, reinterpret_cast<uint64_t>(rec.filter), 1, sizeof(hash_lset_filter), 8,
                    &fp) ||
      !ap || !fp)
    return refuse();
  // The store follows the sequence array.
  const uint32_t* store = reinterpret_cast<const uint32_t*>(static_cast<const char*>(ap) +
                                                            align8(uint64_t{rec.capacity} * 8));
  hash_lset_filter filter;
  std::memcpy(&filter, fp, sizeof filter);
  if (filter.nb_slots == 0 || filter.nb_words != filter.nb_slots / 8 + 1 ||
      !image_check(r, store, uint64_t{rec.store_size} * 4, 4))
    return refuse();
  // Every sequence starts inside the used store, and the used store ends
  // with MV_END, so no comparison can run past it.
  if (rec.count && (rec.store_used == 0 || store[rec.store_used - 1] != MV_END)) return refuse();
  lset_filter::mapped_filter_part<hash_lset_filter> part;
  if (!lset_filter::map_filter_part(r, rec, filter, &part)) return refuse();
  const uint64_t* positions = static_cast<const uint64_t*>(ap);
  for (uint32_t i = 0; i < rec.count; ++i)
    if (positions[i] >= rec.store_used) return refuse();
  hash_lset* t;
  hash_lset_filter* nf;
  void* own;
  if (!lset_filter::new_wrapper_records(pool, uint64_t{rec.capacity} * sizeof(uint32_t*), &t, &nf,
                                        &own))
    return nullptr;
  auto* seqs = static_cast<uint32_t**>(own);
  uint32_t* mstore = const_cast<uint32_t*>(store);
  seqs[0] = mstore;
  for (uint32_t i = 0; i < rec.count; ++i) seqs[i] = mstore + positions[i];
  lset_filter::fill_wrapper(t, nf, rec, part, pool);
  t->sequences = seqs;
  return t;
}

hash_lset* offset_pointers_hash_lset(const void* record, const image_reloc* r) {
  return offset_pointers_hash_lset_with_plmr(record, r, nullptr);
}
