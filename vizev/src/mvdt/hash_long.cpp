// hash_long: chained hash table from u32 to u32 with pooled cells.
#include "mvdt/hash_long.h"

#include <memory>

#include "mvdt/hash_source_impl.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

// Stores each pair as two linked cells, key then value, so a chain reads key, value, key, value
// and walks over pairs step by next->next. Cells come from a pool and are given back only all at
// once, by clearing or freeing the table. Buckets that receive a first pair are noted in a used
// list, which lets clear_hash_long reset those alone. The file and memory forms share one writer
// and one decoder, with MV_NONE as the end mark, so a table holding that number as key or value
// cannot be written.
constexpr char kTooBig[] = "number is too big";
constexpr char kCannotWrite[] = "Cannot write 100000000 in a hash_long.";

// Appends bucket b to the used list, doubling it when fewer than two free
// words remain.
bool push_used(hash_long* t, uint32_t b) {
  uint64_t used = static_cast<uint64_t>(t->used_end - t->used_buckets);
  // One word is set aside for the end mark. With capacity 3, the first push finds 2 free words and
  // fits; the second finds 1 and doubles the list to 6.
  if (t->used_capacity - used - 1 < 2) {
    uint64_t cap = 2 * uint64_t{t->used_capacity};
    if (cap > UINT32_MAX) return false;
    auto* list = static_cast<uint32_t*>(mem_alloc(cap * 4));
    if (!list) return false;
    // The bound includes used itself, so the end mark is copied too. The old list is freed only
    // after this, and a failed allocation leaves it intact.
    for (uint64_t i = 0; i <= used; ++i) list[i] = t->used_buckets[i];
    mem_free(t->used_buckets);
    t->used_buckets = list;
    t->used_end = list + used;
    t->used_capacity = static_cast<uint32_t>(cap);
  }
  *t->used_end++ = b;
  *t->used_end = MV_END;
  return true;
}

// A table record with nb_buckets empty chains, a used list of used_capacity
// words and a cell pool of first block pool_block bytes.
hash_long* make_table(uint32_t nb_buckets, uint32_t used_capacity, uint32_t pool_block) {
  auto* t = static_cast<hash_long*>(mem_calloc(sizeof(hash_long)));
  if (!t) return nullptr;
  t->nb_buckets = nb_buckets;
  t->buckets = static_cast<hash_long_cell**>(mem_calloc(uint64_t{nb_buckets} * sizeof(void*)));
  // At least 3 words keep the subtraction in push_used from wrapping and leave room for the end
  // mark.
  t->used_capacity = used_capacity < 3 ? 3 : used_capacity;
  t->used_buckets = static_cast<uint32_t*>(mem_alloc(uint64_t{t->used_capacity} * 4));
  t->cell_pool = new_plmr(pool_block);
  if (!t->buckets || !t->used_buckets || !t->cell_pool) {
    // free_hash_long must cope with a half-built table because of this call.
    free_hash_long(t);
    return nullptr;
  }
  t->used_end = t->used_buckets;
  *t->used_end = MV_END;
  return t;
}

hash_long_cell* new_cell(hash_long* t, uint32_t n, hash_long_cell* next) {
  auto* c = static_cast<hash_long_cell*>(plmr_alloc(t->cell_pool, sizeof(hash_long_cell)));
  if (!c) return nullptr;
  c->n = n;
  c->next = next;
  return c;
}

// Steps cell by cell, not pair by pair, so keys and values are both checked.
bool writable(const hash_long* t) {
  for (uint32_t b = 0; b < t->nb_buckets; ++b)
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next)
      if (c->n == MV_NONE) return false;
  return true;
}

template <class Out>
void write_words(Out& out, const hash_long* t) {
  out(HASH_LONG_MAGIC);
  out(HASH_LONG_VERSION);
  out(t->count);
  out(t->nb_buckets);
  // Each non-empty bucket is written as its index, its pairs and MV_NONE; one more MV_NONE ends
  // the table. With 7 buckets, the single pair 1 -> 5 gives 4, 1, 5, MV_NONE, MV_NONE after the
  // header.
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (!t->buckets[b]) continue;
    out(b);
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next) out(c->n);
    out(MV_NONE);
  }
  out(MV_NONE);
}

}  // namespace

uint32_t bucket_hash_long(uint32_t key, uint32_t nb_buckets) {
  // The product wraps at 32 bits before the remainder is taken. With 7 buckets, keys 1 and 8 both
  // fall in bucket 4. nb_buckets must not be 0. Stored files depend on this formula, as decode
  // refuses a key found in another bucket.
  return (key * 62342347u) % nb_buckets;
}

hash_long* new_hash_long(uint32_t size) {
  uint32_t n = next_prime(size);
  return make_table(n, n, n);
}

uint32_t add_hash_long(hash_long* t, uint32_t key, uint32_t value) {
  if (value > HASH_MAX_VALUE) p_throw(MV_ERROR, kTooBig);
  const uint32_t b = bucket_hash_long(key, t->nb_buckets);
  for (hash_long_cell* c = t->buckets[b]; c; c = c->next->next) {
    if (c->n == key) {
      // An existing key gets its new value in place, so the count returned is unchanged.
      c->next->n = value;
      return t->count;
    }
  }
  // Built back to front: the value cell points at the old chain and the key cell at the value
  // cell. The bucket head is changed last, so running out of memory leaves the chain as it was.
  hash_long_cell* v = new_cell(t, value, t->buckets[b]);
  hash_long_cell* k = v ? new_cell(t, key, v) : nullptr;
  if (!k) return MV_NONE;
  // A bucket emptied by remove_hash_long is still listed and gets listed again here;
  // clear_hash_long then just resets it twice.
  if (!t->buckets[b] && !push_used(t, b)) return MV_NONE;
  t->buckets[b] = k;
  return ++t->count;
}

uint32_t find_hash_long(uint32_t key, const hash_long* t) {
  for (const hash_long_cell* c = t->buckets[bucket_hash_long(key, t->nb_buckets)]; c;
       c = c->next->next) {
    // A match whose value is MV_NONE ends the walk only if it is the last pair; otherwise the
    // search goes on to later pairs.
    if (c->n == key && (c->next->n != MV_NONE || !c->next->next)) return c->next->n;
  }
  return MV_NONE;
}

// Changes existing pairs only: an absent key is not added, and the result is 1 all the same.
int set_hash_long(hash_long* t, uint32_t key, uint32_t value) {
  if (value > HASH_MAX_VALUE) p_throw(MV_ERROR, kTooBig);
  for (hash_long_cell* c = t->buckets[bucket_hash_long(key, t->nb_buckets)]; c; c = c->next->next)
    if (c->n == key) c->next->n = value;
  return 1;
}

uint32_t remove_hash_long(hash_long* t, uint32_t key) {
  // link is the pointer that leads to the current pair, so the first pair needs no special case.
  // After an unlink it stays put and the pair that moved up is tested next. The cells remain in
  // the pool.
  hash_long_cell** link = &t->buckets[bucket_hash_long(key, t->nb_buckets)];
  while (*link) {
    hash_long_cell* c = *link;
    if (c->n == key) {
      *link = c->next->next;
      t->count--;
    } else {
      link = &c->next->next;
    }
  }
  return t->count;
}

void clear_hash_long(hash_long* t) {
  // The cost follows the buckets used, not the table size. It relies on every non-empty bucket
  // being listed: one left out would keep pointing at cells the pool reset has given up.
  for (const uint32_t* p = t->used_buckets; p != t->used_end; ++p) t->buckets[*p] = nullptr;
  reset_plmr(t->cell_pool);
  t->used_end = t->used_buckets;
  *t->used_end = MV_END;
  t->count = 0;
}

void release_hash_long(hash_long* t, int32_t owner) {
  if (t && ref_release_owned(t->refcount, t->owner, owner)) free_hash_long(t);
}

// Ignores refcount and owner; release_hash_long is the counted way. Cells go with the pool.
void free_hash_long(hash_long* t) {
  if (!t) return;
  mem_free(t->buckets);
  mem_free(t->used_buckets);
  if (t->cell_pool) free_plmr(t->cell_pool);
  mem_free(t);
}

uint32_t count_hash_long(const hash_long* t) { return t->count; }
uint32_t nb_buckets_hash_long(const hash_long* t) { return t ? t->nb_buckets : 0; }

hash_long* dup_hash_long(const hash_long* t) {
  // Sized by the number of pairs, not by the source's buckets, so pairs may come out in another
  // order. The smart pointer frees the partial copy when an add fails.
  std::unique_ptr<hash_long, free_fn<free_hash_long>> d(new_hash_long(t->count));
  if (!d) return nullptr;
  for (uint32_t b = 0; b < t->nb_buckets; ++b)
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next->next)
      if (add_hash_long(d.get(), c->n, c->next->n) == MV_NONE) return nullptr;
  return d.release();
}

// Numbers are printed as signed, so a key of 4294967295 shows as -1.
void print_hash_long(FILE* f, const hash_long* t) {
  std::fprintf(f, "HASH_LONG\n");
  std::fprintf(f, "%d elements.\n", static_cast<int>(t->count));
  for (uint32_t b = 0; b < t->nb_buckets; ++b)
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next->next)
      std::fprintf(f, "%d :%d\n", static_cast<int>(c->n), static_cast<int>(c->next->n));
}

void display_hash_long(const hash_long* t) { print_hash_long(stdout, t); }

int write_hash_long(FILE* f, const hash_long* t) {
  // Checked before the first word goes out, so a refused table leaves the file untouched.
  if (!writable(t)) {
    p_throw(MV_ERROR, kCannotWrite);
    return 0;
  }
  auto out = [f](uint32_t w) { write_u32(f, w); };
  write_words(out, t);
  return ferror(f) ? 0 : 1;
}

uint64_t serialized_size_hash_long(const hash_long* t) {
  // Four header words and the final MV_NONE. Each used bucket adds 8 bytes for its index and end
  // mark, each pair 8 more, so one pair makes 36. Must be kept in step with write_words.
  uint64_t n = 16 + 4;
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (!t->buckets[b]) continue;
    n += 8;
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next->next) n += 8;
  }
  return n;
}

// No buffer length is passed: the caller must provide serialized_size_hash_long(t) bytes at
// *cursor.
int swrite_hash_long(uint8_t** cursor, const hash_long* t) {
  if (!writable(t)) {
    p_throw(MV_ERROR, kCannotWrite);
    return 0;
  }
  auto out = [cursor](uint32_t w) { put_u32(cursor, w); };
  write_words(out, t);
  return 1;
}

namespace {

// Decodes a hash_long file form (magic included) from the word source in.
template <class S>
hash_long* decode(S& in) {
  uint32_t version = 0;
  if (!check_typed_header([&in](uint32_t* w) { return in.u32(w); }, HASH_LONG_MAGIC,
                          HASH_LONG_VERSION, HASH_LONG_VERSION, &version))
    return nullptr;
  auto refuse = []() -> hash_long* {
    raise_incorrect_file_type(HASH_LONG_MAGIC);
    return nullptr;
  };
  uint32_t count, nb_buckets;
  // Each pair takes at least two words after the header.
  if (!in.u32(&count) || !in.u32(&nb_buckets) || nb_buckets == 0 || !in.fits(count, 8) ||
      nb_buckets > stored_table_bucket_limit(count))
    return refuse();
  // Allocated only after count and nb_buckets have passed the limits above, so a damaged header
  // cannot ask for a huge table.
  std::unique_ptr<hash_long, free_fn<free_hash_long>> t(make_table(nb_buckets, 1000, 100000));
  if (!t) return nullptr;
  uint64_t pairs = 0;
  uint64_t next_bucket = 0;  // bucket indices must ascend
  for (;;) {
    uint32_t b;
    if (!in.u32(&b)) return refuse();
    if (b == MV_NONE) break;
    // After bucket 4, next_bucket is 5, so a repeated or lower index is refused and no chain is
    // overwritten.
    if (b < next_bucket || b >= nb_buckets) return refuse();
    next_bucket = uint64_t{b} + 1;
    // Pairs are appended, unlike in add_hash_long, so chains keep the stored order and writing the
    // table again gives the same words.
    hash_long_cell** tail = &t->buckets[b];
    for (;;) {
      uint32_t key, value;
      if (!in.u32(&key)) return refuse();
      if (key == MV_NONE) break;
      // A key in the wrong bucket would never be found by a lookup, so it is refused here.
      if (!in.u32(&value) || value == MV_NONE || bucket_hash_long(key, nb_buckets) != b)
        return refuse();
      hash_long_cell* v = new_cell(t.get(), value, nullptr);
      hash_long_cell* k = v ? new_cell(t.get(), key, v) : nullptr;
      if (!k) return nullptr;
      *tail = k;
      tail = &v->next;
      ++pairs;
    }
    if (!t->buckets[b]) return refuse();  // an announced bucket holds a pair
    if (!push_used(t.get(), b)) return nullptr;
  }
  if (pairs != count) return refuse();
  t->count = count;
  return t.release();
}

}  // namespace

hash_long* read_hash_long(FILE* f) {
  hash_source::stream in{make_stream_reader(f)};
  return decode(in);
}

hash_long* sread_hash_long(const uint8_t** cursor, const uint8_t* end) {
  hash_source::memory in{make_byte_reader(*cursor, static_cast<size_t>(end - *cursor))};
  // The cursor moves to where decoding stopped even when the result is null.
  hash_long* t = decode(in);
  *cursor = in.r.pos;
  return t;
}

int verify_hash_long(const hash_long* t) {
  if (!t || t->nb_buckets == 0 || !t->buckets) return 0;
  uint64_t pairs = 0;
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (!t->buckets[b]) continue;
    bool listed = false;
    // Listed buckets that are now empty are accepted, since removal leaves them in the list; a
    // non-empty bucket that is not listed fails. The list is scanned for each non-empty bucket,
    // which is slow on large tables.
    for (const uint32_t* p = t->used_buckets; p != t->used_end; ++p) listed |= *p == b;
    if (!listed || *t->used_end != MV_END) return 0;
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next->next) {
      // Testing c->next here also guards the loop's own step, which reads c->next->next.
      if (!c->next || bucket_hash_long(c->n, t->nb_buckets) != b) return 0;
      ++pairs;
    }
  }
  return pairs == t->count ? 1 : 0;
}
