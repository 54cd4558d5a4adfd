// static_hash_long: the compact read-only form of a hash_long.
#include "mvdt/static_hash_long.h"

#include <cstring>
#include <memory>

#include "mvdt/hash_long.h"
#include "mvdt/static_hash_impl.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

// Packs a hash_long into two flat word arrays, looks keys up in them, and carries them through
// files and memory images. Built and loaded tables own their arrays, while image wrappers borrow
// them from the image; the two flags here tell free_static_hash_long which memory to give back.
// Tables from a file or an image must pass verify_static_hash_long before a caller gets them. List
// walking, file access and image copying go through the static_hash helpers, which the string
// table uses too.
constexpr uint32_t kImageWrapper = 1;   // wrap_flags: made from a memory image
constexpr uint32_t kWrapperInPool = 2;  // wrap_flags: wrapper record from a pool

using static_own = std::unique_ptr<static_hash_long, release_as_owner_fn<free_static_hash_long>>;

// Asks for at least one word, so a null result means that memory ran out and not that n was 0.
// hash_long_to_static relies on this for a table without buckets.
uint32_t* alloc_words(uint32_t n) {
  return static_cast<uint32_t*>(mem_alloc(n ? uint64_t{n} * 4 : 4));
}

}  // namespace

static_hash_long* new_static_hash_long() {
  return static_cast<static_hash_long*>(mem_calloc(sizeof(static_hash_long)));
}

// Works in two passes: the first sizes pairs, the second fills it. With (5, 7) in bucket 0,
// nothing in bucket 1 and two pairs in bucket 2, len is 3 + 5 = 8 and heads becomes 0, MV_NONE, 3.
static_hash_long* hash_long_to_static(const hash_long* t) {
  static_own s(new_static_hash_long());
  if (!s) return nullptr;
  // One terminator per non-empty bucket and two words per pair.
  uint64_t len = 0;
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (!t->buckets[b]) continue;
    ++len;
    // A pair takes two chained cells, the key and then the value, so the walk steps by two. A key
    // cell must have a value cell after it.
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next->next) len += 2;
  }
  // Positions are stored in 32 bits, so the total is summed in 64 bits and tested before it is
  // narrowed.
  if (len > UINT32_MAX) return nullptr;
  s->count = t->count;
  s->nb_buckets = t->nb_buckets;
  s->heads = alloc_words(t->nb_buckets);
  s->pairs = alloc_words(static_cast<uint32_t>(len));
  if (!s->heads || !s->pairs) return nullptr;
  uint32_t pos = 0;
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (!t->buckets[b]) {
      s->heads[b] = MV_NONE;
      continue;
    }
    s->heads[b] = pos;
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next->next) {
      s->pairs[pos++] = c->n;
      s->pairs[pos++] = c->next->n;
    }
    s->pairs[pos++] = MV_END;
  }
  s->pairs_len = pos;
  return s.release();
}

// Walks just the list of the key's bucket; the callback returns true to end the walk.
uint32_t find_static_hash_long(uint32_t key, const static_hash_long* s) {
  if (s->nb_buckets == 0 || !s->heads) return MV_NONE;
  uint32_t found = MV_NONE;
  static_hash::walk_list(s->pairs, s->pairs_len, s->heads[bucket_hash_long(key, s->nb_buckets)],
                         [&](uint32_t k, uint32_t v, uint64_t p) {
                           if (k != key) return false;
                           // A match holding MV_NONE does not end the search while another pair
                           // follows, so a later pair with the same key can still supply a value.
                           if (v == MV_NONE && static_hash::pair_follows(s->pairs, s->pairs_len, p))
                             return false;
                           found = v;
                           return true;
                         });
  return found;
}

uint32_t nb_buckets_static_hash_long(const static_hash_long* s) { return s ? s->nb_buckets : 0; }

int write_static_hash_long(FILE* f, const static_hash_long* s) {
  static_hash::write_lists(f, STATIC_HASH_LONG_MAGIC, STATIC_HASH_LONG_VERSION, s);
  // The stream's error flag stays set once a write fails, so one test at the end covers the writes
  // before it.
  return ferror(f) ? 0 : 1;
}

static_hash_long* read_static_hash_long(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t magic = 0, version = 0;
  if (!sr_read_u32(&r, &magic) || magic != STATIC_HASH_LONG_MAGIC) {
    p_throw(MV_ERROR, "Unknown file type.");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version != STATIC_HASH_LONG_VERSION) {
    p_throw(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  auto refuse = []() -> static_hash_long* {
    p_throw(MV_ERROR, "Unknown file type.");
    return nullptr;
  };
  static_own s(new_static_hash_long());
  if (!s) return nullptr;
  // A negative result returns null with no message raised here; 0 means the content was refused
  // and raises the file type message.
  const int rc = static_hash::read_lists(&r, s.get(), true);
  if (rc < 0) return nullptr;
  if (rc == 0) return refuse();
  // Runs before release(), so a table that breaks an invariant is freed by s and does not reach
  // the caller.
  if (!verify_static_hash_long(s.get())) return refuse();
  return s.release();
}

static_hash_long* load_static_hash_long(const char* path) {
  return static_hash::load_file(path, STATIC_HASH_LONG_MAGIC, read_static_hash_long);
}

void free_static_hash_long(static_hash_long* s, int32_t owner) {
  // A table made from an image (owner -1) may be released by anyone.
  if (!s || !ref_release_owned(s->refcount, s->owner, s->owner == -1 ? -1 : owner)) return;
  // An image wrapper's arrays belong to the image. A heap wrapper has wrap_flags 1 and loses only
  // its record; a pool wrapper has 1 | 2 = 3 and nothing is freed here.
  if (!(s->wrap_flags & kImageWrapper) && s->owner != -1) {
    mem_free(s->heads);
    mem_free(s->pairs);
  }
  if (!(s->wrap_flags & kWrapperInPool)) mem_free(s);
}

int verify_static_hash_long(const static_hash_long* s) {
  if (!s) return 0;
  // A table without buckets is valid as long as it claims no keys; bucket_hash_long is not called
  // for it.
  if (s->nb_buckets == 0) return s->count == 0 ? 1 : 0;
  const uint32_t nb = s->nb_buckets;
  return static_hash::check_lists(
             s->heads, nb, s->pairs, s->pairs_len, s->count,
             [nb](uint32_t key, uint32_t b) { return bucket_hash_long(key, nb) == b; })
             ? 1
             : 0;
}

// ---- memory images ----

namespace {

// The record is reserved first, then each put places an array and sets the matching pointer in the
// record. The last parameter is unused because this record has no base field.
void lay_out(image_layout& l, const static_hash_long* s, uint64_t) {
  auto* rec = static_cast<static_hash_long*>(l.reserve(sizeof *s));
  *rec = *s;
  // The flags describe where the source record lives, which says nothing about the copy in the
  // image.
  rec->wrap_flags = 0;
  l.put(&rec->heads, s->heads, uint64_t{s->nb_buckets} * 4);
  l.put(&rec->pairs, s->pairs, uint64_t{s->pairs_len} * 4);
}

}  // namespace

// Must count the same blocks as lay_out. For 3 buckets and 8 words of pairs: 40 + 16 + 32 = 88
// bytes, the 12 bytes of heads being rounded up to 16.
uint64_t size_static_hash_long_image(const static_hash_long* s) {
  uint64_t n = align8(sizeof(static_hash_long));
  if (s->heads) n += align8(uint64_t{s->nb_buckets} * 4);
  if (s->pairs) n += align8(uint64_t{s->pairs_len} * 4);
  return n;
}

uint64_t copy_static_hash_long_image(void* target, const static_hash_long* s) {
  return static_hash::copy_image<static_hash_long, lay_out>(target, s);
}

uint64_t write_static_hash_long_image(FILE* f, const static_hash_long* s) {
  return static_hash::write_image<static_hash_long, lay_out, size_static_hash_long_image>(f, s);
}

static_hash_long* offset_pointers_static_hash_long_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(static_hash_long), 8)) {
    image_refuse();
    return nullptr;
  }
  static_hash_long w;
  // Changes go to a local copy, so the image's own record stays as it was.
  std::memcpy(&w, record, sizeof w);
  const void* heads = nullptr;
  const void* pairs = nullptr;
  // The stored pointers are image positions, not usable addresses. Each is turned into an address
  // with its element count, and a non-zero count without an array is refused.
  if (!image_rebase(r, reinterpret_cast<uint64_t>(w.heads), w.nb_buckets, 4, 8, &heads) ||
      !image_rebase(r, reinterpret_cast<uint64_t>(w.pairs), w.pairs_len, 4, 8, &pairs) ||
      (w.nb_buckets && !heads) || (w.pairs_len && !pairs)) {
    image_refuse();
    return nullptr;
  }
  // The image holds the refcount and owner of the table it was made from, so the wrapper starts
  // with its own.
  w.refcount = 0;
  w.owner = -1;
  w.wrap_flags = kImageWrapper | (pool ? kWrapperInPool : 0);
  w.heads = const_cast<uint32_t*>(static_cast<const uint32_t*>(heads));
  w.pairs = const_cast<uint32_t*>(static_cast<const uint32_t*>(pairs));
  if (!w.pairs) w.pairs_len = 0;
  // Needs the rebased pointers, since it reads the arrays through w.
  if (!verify_static_hash_long(&w)) {
    image_refuse();
    return nullptr;
  }
  return static_hash::new_wrapper(w, pool);
}

static_hash_long* offset_pointers_static_hash_long(const void* record, const image_reloc* r) {
  return offset_pointers_static_hash_long_with_plmr(record, r, nullptr);
}
