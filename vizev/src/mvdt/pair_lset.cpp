// pair_lset: numbering of (u32, u32) pairs by filtered open addressing.
#include "mvdt/pair_lset.h"

#include <atomic>
#include <cstring>

#include "mvdt/lset_filter_impl.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// Trace flag: process-wide, read and set from any thread.
std::atomic<int> g_verbose_pair_lset{0};

using lset_filter::kImageWrapper;
using lset_filter::set_bit;
using lset_filter::test_bit;

// The sums wrap modulo 2^32, which is intended. With 140 slots (capacity 100), pair (1, 2) gives
// h1 = 869, filter bit 29; h2 = 31437, bit 77; h3 = 2645, first slot 125. Memory images store
// slots and bits placed by these formulas, so changing a multiplier would make lookups miss pairs
// in existing images.
inline uint32_t h1(uint32_t a, uint32_t b) { return 3u * a + 433u * b; }
inline uint32_t h2(uint32_t a, uint32_t b) { return 20011u * a + 5713u * b; }
inline uint32_t h3(uint32_t a, uint32_t b) { return 67u * a + 1289u * b; }

// Frees the members a table owns (not the record).
void free_members(pair_lset* t) {
  if (t->pairs) {
    mem_free(t->pairs->firsts);
    mem_free(t->pairs->seconds);
    mem_free(t->pairs);
  }
  t->pairs = nullptr;
  lset_filter::free_filter_part(t);
}

// Allocates the members of an empty table of `capacity` pairs into *t (whose
// refcount and owner are left alone). Returns false (members freed) when
// memory cannot be had.
bool init_members(pair_lset* t, uint32_t capacity) {
  t->capacity = capacity;
  t->count = 0;
  t->pairs = static_cast<pair_lset_pairs*>(mem_calloc(sizeof(pair_lset_pairs)));
  if (t->pairs) {
    t->pairs->firsts = static_cast<uint32_t*>(mem_calloc(uint64_t{capacity} * 4));
    t->pairs->seconds = static_cast<uint32_t*>(mem_calloc(uint64_t{capacity} * 4));
  }
  // Each added pair sets at most two filter bits, so touched_words needs two entries per pair plus
  // room for its end mark: 202 words for capacity 100. The -1 is the empty-slot value that the
  // probe loops recognise by id < 0.
  if (!t->pairs || !t->pairs->firsts || !t->pairs->seconds ||
      !lset_filter::init_filter_part(t, 16, 2 * uint64_t{capacity} + 2, int32_t{-1})) {
    free_members(t);
    return false;
  }
  return true;
}

// The modulus is nb_slots - 1, so the last slot is visited only when h3 starts there. With 140
// slots, 138 steps to 0 and 139 steps to 1. A single slot would give a modulus of 0, hence the
// special case. Lookups and additions must share this step or pairs become unreachable.
inline uint32_t next_slot(uint32_t j, uint32_t nb_slots) {
  return nb_slots > 1 ? (j + 1) % (nb_slots - 1) : 0;
}

// Finds (a, b) or adds it without growing. *added tells which. Returns
// MV_NONE when no slot can be found (a table that could not grow).
uint32_t find_or_add_core(pair_lset* t, uint32_t a, uint32_t b, bool* added) {
  *added = false;
  // A full table (its growth failed) only answers: setting filter bits for
  // a pair it cannot add would overrun touched_words.
  if (t->count >= t->capacity) return find_pair_lset(t, a, b);
  pair_lset_filter* f = t->filter;
  const uint32_t n = f->nb_slots;
  uint32_t x1 = h1(a, b) % n;
  bool is_new = false;
  // Bits are never cleared for a single pair, so a clear bit proves the pair absent. Two set bits
  // prove nothing, since other pairs may have set them; only the comparisons below then decide.
  if (!test_bit(f->bits, x1)) {
    set_bit(t, x1);
    set_bit(t, h2(a, b) % n);
    is_new = true;
  } else {
    uint32_t x2 = h2(a, b) % n;
    if (!test_bit(f->bits, x2)) {
      set_bit(t, x2);
      is_new = true;
    }
  }
  uint32_t j = h3(a, b) % n;
  // The start slot plus a full cycle is at most n slots, so this bound reaches every slot the
  // sequence can visit and still ends when none of them is empty.
  for (uint32_t probes = 0; probes <= n; ++probes) {
    int32_t id = f->slots[j];
    if (id < 0) {
      if (t->count >= t->capacity) return MV_NONE;  // full: growth failed earlier
      const uint32_t nid = t->count;
      // used_slots is indexed by id and its end mark moves up with each addition. The last
      // possible id, capacity - 1, puts the mark at index capacity, which is why the array holds
      // capacity + 1 words.
      t->used_slots[nid] = j;
      t->used_slots[nid + 1] = MV_END;
      f->slots[j] = static_cast<int32_t>(nid);
      t->pairs->firsts[nid] = a;
      t->pairs->seconds[nid] = b;
      t->count = nid + 1;
      *added = true;
      return nid;
    }
    // A pair the filter proved new skips the comparison and just steps over occupied slots to the
    // first empty one.
    if (!is_new && t->pairs->firsts[id] == a && t->pairs->seconds[id] == b)
      return static_cast<uint32_t>(id);
    j = next_slot(j, n);
  }
  return MV_NONE;
}

// Grows the table to capacity m (ids kept). Returns false when memory cannot
// be had; the table is then unchanged.
bool grow(pair_lset* t, uint32_t m) {
  if (g_verbose_pair_lset.load(std::memory_order_relaxed))
    p_diag("Augments the maximum number of elements in lset from %d to %d\n",
           static_cast<int>(t->capacity), static_cast<int>(m));
  if (m < t->capacity) return true;
  // The larger table is built aside, so a failed allocation leaves *t as it was.
  pair_lset fresh{};
  if (!init_members(&fresh, m)) return false;
  bool added;
  // The stored pairs are distinct and go in by ascending id into an empty table, so each gets its
  // old id back. Slots and filter bits have to be recomputed because they depend on nb_slots.
  for (uint32_t i = 0; i < t->count; ++i)
    find_or_add_core(&fresh, t->pairs->firsts[i], t->pairs->seconds[i], &added);
  // The old arrays are freed only after their pairs were copied. The record itself stays, with its
  // refcount and owner, so holders of t are unaffected, but pointers taken earlier into firsts or
  // seconds are dead after growth.
  free_members(t);
  t->capacity = fresh.capacity;
  t->count = fresh.count;
  t->pairs = fresh.pairs;
  t->filter = fresh.filter;
  t->used_slots = fresh.used_slots;
  t->touched_words = fresh.touched_words;
  t->touched_count = fresh.touched_count;
  return true;
}

}  // namespace

uint32_t hash1_pair_lset(uint32_t a, uint32_t b, uint32_t n) { return h1(a, b) % n; }
uint32_t hash2_pair_lset(uint32_t a, uint32_t b, uint32_t n) { return h2(a, b) % n; }
uint32_t hash3_pair_lset(uint32_t a, uint32_t b, uint32_t n) { return h3(a, b) % n; }

void set_verbose_pair_lset(int flag) {
  g_verbose_pair_lset.store(flag ? 1 : 0, std::memory_order_relaxed);
}

pair_lset* new_pair_lset(uint32_t capacity) {
  if (capacity < 2) capacity = 2;
  auto* t = static_cast<pair_lset*>(mem_calloc(sizeof(pair_lset)));
  if (!t) return nullptr;
  if (!init_members(t, capacity)) {
    mem_free(t);
    return nullptr;
  }
  return t;
}

uint32_t find_or_add_pair_lset(pair_lset* t, uint32_t a, uint32_t b) {
  if (t->wrap_flags & kImageWrapper) {
    P_THROWF(MV_ERROR, "A mapped pair_lset is read-only.");
    return MV_NONE;
  }
  bool added;
  uint32_t id = find_or_add_core(t, a, b, &added);
  // With capacity 100 the 99th new pair triggers growth to 200. If that fails, the pair just added
  // stays valid and the 100th tries again; once 100 pairs are held, only known pairs get an id.
  // The id survives growth, so it can be returned as computed.
  if (added && t->count >= t->capacity - 1) {
    // Doubling would overflow 32 bits here, so the table keeps its size and fills up.
    if (t->capacity > UINT32_MAX / 2) return id;
    grow(t, 2 * t->capacity);
  }
  return id;
}

uint32_t find_pair_lset(const pair_lset* t, uint32_t a, uint32_t b) {
  const pair_lset_filter* f = t->filter;
  const uint32_t n = f->nb_slots;
  if (!test_bit(f->bits, h1(a, b) % n) || !test_bit(f->bits, h2(a, b) % n)) return MV_NONE;
  uint32_t j = h3(a, b) % n;
  for (uint32_t probes = 0; probes <= n; ++probes) {
    int32_t id = f->slots[j];
    // Pairs are never removed one at a time, so a probe sequence has no gaps and an empty slot
    // proves absence.
    if (id < 0) return MV_NONE;
    // An id at or beyond count is stepped over instead of being used as an index.
    if (static_cast<uint32_t>(id) < t->count && t->pairs->firsts[id] == a &&
        t->pairs->seconds[id] == b)
      return static_cast<uint32_t>(id);
    j = next_slot(j, n);
  }
  return MV_NONE;
}

void get_pair_lset(uint32_t* a, uint32_t* b, uint32_t id, const pair_lset* t) {
  if (id >= t->count) {
    *a = MV_NONE;
    *b = MV_NONE;
    return;
  }
  *a = t->pairs->firsts[id];
  *b = t->pairs->seconds[id];
}

void clear_pair_lset(pair_lset* t) {
  if (t->wrap_flags & kImageWrapper) return;
  // Entries from count on are still zero from allocation, so only the first count need wiping.
  // Both lengths read count, which is why it is reset last.
  std::memset(t->pairs->firsts, 0, uint64_t{t->count} * 4);
  std::memset(t->pairs->seconds, 0, uint64_t{t->count} * 4);
  lset_filter::clear_filter_part(t, int32_t{-1});
  t->count = 0;
}

void release_pair_lset(pair_lset* t, int32_t owner) {
  lset_filter::release_table(t, owner, free_pair_lset);
}

void free_pair_lset(pair_lset* t) {
  if (!t) return;
  // A wrapper's firsts and seconds point into the image, so free_members must not see them; only
  // the wrapper's own records are handed over.
  if (t->wrap_flags & kImageWrapper) {
    lset_filter::free_wrapper(t, t->pairs);
    return;
  }
  free_members(t);
  mem_free(t);
}

int check_pair_lset(const pair_lset*) { return 1; }

int verify_pair_lset(const pair_lset* t) {
  if (!t || !t->pairs || !lset_filter::verify_filter_part(t, int32_t{-1})) return 0;
  // Looking up each stored pair must return its own id. This also exposes duplicates: the same
  // pair at ids 3 and 7 would yield a single id for both.
  for (uint32_t i = 0; i < t->count; ++i)
    if (find_pair_lset(t, t->pairs->firsts[i], t->pairs->seconds[i]) != i) return 0;
  return 1;
}

// ---- memory images ----

namespace {

// The image: the record, the pairs record, the firsts and the seconds
// (capacity words each), then the filter part.
constexpr uint64_t touched_capacity(const pair_lset* t) { return 2 * uint64_t{t->capacity} + 2; }

// Lays the image out in buf (zero-filled here), pointer fields holding
// base + the piece's offset.
uint64_t layout(char* buf, uint64_t base, const pair_lset* t) {
  // Zeroing first keeps the alignment gaps between pieces free of stray bytes.
  std::memset(buf, 0, size_pair_lset_image(t));
  const uint64_t words = align8(uint64_t{t->capacity} * 4);
  auto* rec = reinterpret_cast<pair_lset*>(buf);
  *rec = *t;
  // The flags describe what a wrapper in this process owns, which means nothing inside an image.
  rec->wrap_flags = 0;
  uint64_t off = align8(sizeof(pair_lset));
  auto* pairs = reinterpret_cast<pair_lset_pairs*>(buf + off);
  // base is the target address for an in-memory copy and the file position for a written image.
  // With capacity 100 the pairs record sits at offset 56, firsts at 72, seconds at 472 and the
  // filter part at 872.
  rec->pairs = image_address<pair_lset_pairs>(base, off);
  off += align8(sizeof(pair_lset_pairs));
  std::memcpy(buf + off, t->pairs->firsts, uint64_t{t->capacity} * 4);
  pairs->firsts = image_address<uint32_t>(base, off);
  off += words;
  std::memcpy(buf + off, t->pairs->seconds, uint64_t{t->capacity} * 4);
  pairs->seconds = image_address<uint32_t>(base, off);
  off += words;
  return lset_filter::lay_out_filter_part(buf, base, off, rec, t, touched_capacity(t));
}

}  // namespace

// layout zero-fills exactly this many bytes and writes its pieces within them, so a piece added
// there must be counted here too.
uint64_t size_pair_lset_image(const pair_lset* t) {
  return align8(sizeof(pair_lset)) + align8(sizeof(pair_lset_pairs)) +
         2 * align8(uint64_t{t->capacity} * 4) +
         lset_filter::filter_part_size(t, touched_capacity(t));
}

uint64_t copy_pair_lset_image(void* target, const pair_lset* t) {
  return layout(static_cast<char*>(target), reinterpret_cast<uint64_t>(target), t);
}

uint64_t write_pair_lset_image(FILE* f, const pair_lset* t) {
  return write_laid_out_image(
      f, size_pair_lset_image(t),
      [](char* buf, uint64_t base, const void* o) {
        return layout(buf, base, static_cast<const pair_lset*>(o));
      },
      t);
}

pair_lset* offset_pointers_pair_lset_with_plmr(const void* record, const image_reloc* r,
                                               plmr* pool) {
  auto refuse = []() -> pair_lset* {
    image_refuse();
    return nullptr;
  };
  if (!image_check(r, record, sizeof(pair_lset), 8)) return refuse();
  pair_lset rec;
  // The records are copied to locals, so the checks and the later use see the same values and the
  // image itself is not modified.
  std::memcpy(&rec, record, sizeof rec);
  const void* pp = nullptr;
  const void* fp = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(rec.pairs), 1, sizeof(pair_lset_pairs), 8, &pp) ||
      !image_rebase(r, reinterpret_cast<uint64_t>(rec.filter), 1, sizeof(pair_lset_filter), 8,
                    &fp) ||
      !pp || !fp)
    return refuse();
  pair_lset_pairs pairs;
  pair_lset_filter filter;
  std::memcpy(&pairs, pp, sizeof pairs);
  std::memcpy(&filter, fp, sizeof filter);
  // Lookups take hashes modulo nb_slots, so it must not be 0, and nb_words must cover each slot
  // number: 140 slots need 140 / 16 + 1 = 9 words. The touched_count limit leaves room for the end
  // mark, computed in 64 bits so that a large capacity cannot wrap.
  if (rec.capacity < 2 || rec.count > rec.capacity || filter.nb_slots == 0 ||
      filter.nb_words != filter.nb_slots / 16 + 1 ||
      rec.touched_count > 2 * uint64_t{rec.capacity} + 1)
    return refuse();
  bool ok = true;
  const uint32_t* firsts = image_rebase_words(r, pairs.firsts, rec.capacity, &ok);
  const uint32_t* seconds = image_rebase_words(r, pairs.seconds, rec.capacity, &ok);
  lset_filter::mapped_filter_part<pair_lset_filter> part;
  if (!lset_filter::map_filter_part(r, rec, filter, &part) || !ok) return refuse();
  pair_lset* t;
  pair_lset_filter* nf;
  void* own;
  // Records are allocated only after every check has passed, so a refusal has nothing to release.
  if (!lset_filter::new_wrapper_records(pool, sizeof(pair_lset_pairs), &t, &nf, &own))
    return nullptr;
  auto* np = static_cast<pair_lset_pairs*>(own);
  // The casts only fit the field types: find_or_add_pair_lset and clear_pair_lset turn wrappers
  // away before writing.
  np->firsts = const_cast<uint32_t*>(firsts);
  np->seconds = const_cast<uint32_t*>(seconds);
  lset_filter::fill_wrapper(t, nf, rec, part, pool);
  t->pairs = np;
  return t;
}

pair_lset* offset_pointers_pair_lset(const void* record, const image_reloc* r) {
  return offset_pointers_pair_lset_with_plmr(record, r, nullptr);
}
