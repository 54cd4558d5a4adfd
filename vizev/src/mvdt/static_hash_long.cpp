// static_hash_long: the compact read-only form of a hash_long.
#include "mvdt/static_hash_long.h"

#include <cstring>
#include <memory>

#include "mvdt/hash_long.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t kImageWrapper = 1;   // wrap_flags: made from a memory image
constexpr uint32_t kWrapperInPool = 2;  // wrap_flags: wrapper record from a pool

struct static_deleter {
  void operator()(static_hash_long* s) const { free_static_hash_long(s, s->owner); }
};
using static_own = std::unique_ptr<static_hash_long, static_deleter>;

const uint64_t kZeros = 0;

bool pad8(FILE* f, uint64_t n) {
  uint64_t pad = align8(n) - n;
  return pad == 0 || std::fwrite(&kZeros, 1, pad, f) == pad;
}

uint32_t* alloc_words(uint32_t n) {
  return static_cast<uint32_t*>(mem_alloc(n ? uint64_t{n} * 4 : 4));
}

}  // namespace

static_hash_long* new_static_hash_long() {
  return static_cast<static_hash_long*>(mem_calloc(sizeof(static_hash_long)));
}

static_hash_long* hash_long_to_static(const hash_long* t) {
  static_own s(new_static_hash_long());
  if (!s) return nullptr;
  // One terminator per non-empty bucket and two words per pair.
  uint64_t len = 0;
  for (uint32_t b = 0; b < t->nb_buckets; ++b) {
    if (!t->buckets[b]) continue;
    ++len;
    for (const hash_long_cell* c = t->buckets[b]; c; c = c->next->next) len += 2;
  }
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

uint32_t find_static_hash_long(uint32_t key, const static_hash_long* s) {
  if (s->nb_buckets == 0 || !s->heads) return MV_NONE;
  const uint32_t h = s->heads[bucket_hash_long(key, s->nb_buckets)];
  const uint32_t len = s->pairs_len;
  const uint32_t* pairs = s->pairs;
  if (h == MV_NONE) return MV_NONE;
  for (uint64_t p = h; p < len && pairs[p] != MV_END; p += 2) {
    if (p + 1 >= len) return MV_NONE;
    if (pairs[p] == key) {
      const uint32_t v = pairs[p + 1];
      const bool more = p + 2 < len && pairs[p + 2] != MV_END;
      if (v != MV_NONE || !more) return v;
    }
  }
  return MV_NONE;
}

uint32_t nb_buckets_static_hash_long(const static_hash_long* s) { return s ? s->nb_buckets : 0; }

int write_static_hash_long(FILE* f, const static_hash_long* s) {
  write_u32(f, STATIC_HASH_LONG_MAGIC);
  write_u32(f, STATIC_HASH_LONG_VERSION);
  write_u32(f, s->count);
  write_u32(f, s->nb_buckets);
  for (uint32_t b = 0; b < s->nb_buckets; ++b) write_u32(f, s->heads[b]);
  write_u32(f, s->pairs_len);
  for (uint32_t p = 0; p < s->pairs_len; ++p) write_u32(f, s->pairs[p]);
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
  uint32_t count, nb_buckets, pairs_len;
  if (!sr_read_u32(&r, &count) || !sr_read_u32(&r, &nb_buckets) ||
      !sr_check_count(&r, nb_buckets, 4))
    return refuse();
  s->count = count;
  s->nb_buckets = nb_buckets;
  s->heads = alloc_words(nb_buckets);
  if (!s->heads) return nullptr;
  if (nb_buckets && !sr_read_bytes(&r, s->heads, uint64_t{nb_buckets} * 4)) return refuse();
  if (!sr_read_u32(&r, &pairs_len) || !sr_check_count(&r, pairs_len, 4)) return refuse();
  s->pairs_len = pairs_len;
  s->pairs = alloc_words(pairs_len);
  if (!s->pairs) return nullptr;
  if (pairs_len && !sr_read_bytes(&r, s->pairs, uint64_t{pairs_len} * 4)) return refuse();
  // Words were read in memory order; the platforms served are little-endian.
  if (!verify_static_hash_long(s.get())) return refuse();
  return s.release();
}

static_hash_long* load_static_hash_long(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  uint32_t first;
  static_hash_long* s = nullptr;
  if (read_two_u32(f, &first) != STATIC_HASH_LONG_MAGIC) {
    fclose_file(f);
    P_THROWF(MV_ERROR, "Unknown version in %s.", path);
    return nullptr;
  }
  s = read_static_hash_long(f);
  fclose_file(f);
  return s;
}

void free_static_hash_long(static_hash_long* s, int32_t owner) {
  if (!s) return;
  if (owner != s->owner && s->owner != -1) return;
  if (s->refcount > 1) {
    ref_drop(s->refcount);
    return;
  }
  if (!(s->wrap_flags & kImageWrapper) && s->owner != -1) {
    mem_free(s->heads);
    mem_free(s->pairs);
  }
  if (!(s->wrap_flags & kWrapperInPool)) mem_free(s);
}

int verify_static_hash_long(const static_hash_long* s) {
  if (!s) return 0;
  if (s->nb_buckets == 0) return s->count == 0 ? 1 : 0;
  if (!s->heads || (s->pairs_len && !s->pairs)) return 0;
  const uint32_t len = s->pairs_len;
  uint64_t pairs = 0;
  for (uint32_t b = 0; b < s->nb_buckets; ++b) {
    const uint32_t h = s->heads[b];
    if (h == MV_NONE) continue;
    if (h >= len) return 0;
    uint64_t p = h;
    while (s->pairs[p] != MV_END) {
      if (p + 2 >= len) return 0;  // a pair and the terminator must follow
      if (bucket_hash_long(s->pairs[p], s->nb_buckets) != b) return 0;
      ++pairs;
      p += 2;
    }
  }
  return pairs == s->count ? 1 : 0;
}

// ---- memory images ----

uint64_t size_static_hash_long_image(const static_hash_long* s) {
  uint64_t n = align8(sizeof(static_hash_long));
  if (s->heads) n += align8(uint64_t{s->nb_buckets} * 4);
  if (s->pairs) n += align8(uint64_t{s->pairs_len} * 4);
  return n;
}

uint64_t copy_static_hash_long_image(void* target, const static_hash_long* s) {
  char* base = static_cast<char*>(target);
  auto* rec = static_cast<static_hash_long*>(target);
  std::memcpy(rec, s, sizeof *s);
  rec->wrap_flags = 0;
  uint64_t pos = align8(sizeof *s);
  if (s->heads) {
    const uint64_t n = uint64_t{s->nb_buckets} * 4;
    std::memcpy(base + pos, s->heads, n);
    std::memset(base + pos + n, 0, align8(n) - n);
    rec->heads = reinterpret_cast<uint32_t*>(base + pos);
    pos += align8(n);
  }
  if (s->pairs) {
    const uint64_t n = uint64_t{s->pairs_len} * 4;
    std::memcpy(base + pos, s->pairs, n);
    std::memset(base + pos + n, 0, align8(n) - n);
    rec->pairs = reinterpret_cast<uint32_t*>(base + pos);
    pos += align8(n);
  }
  return pos;
}

uint64_t write_static_hash_long_image(FILE* f, const static_hash_long* s) {
  const long at = std::ftell(f);
  if (at < 0 || at % 8 != 0) return 0;
  // The pieces' file positions are known in advance: patch the record copy
  // before writing it instead of mapping it back afterwards.
  static_hash_long rec = *s;
  rec.wrap_flags = 0;
  uint64_t pos = static_cast<uint64_t>(at) + align8(sizeof rec);
  const uint64_t heads_bytes = uint64_t{s->nb_buckets} * 4;
  const uint64_t pairs_bytes = uint64_t{s->pairs_len} * 4;
  if (s->heads) {
    rec.heads = reinterpret_cast<uint32_t*>(pos);
    pos += align8(heads_bytes);
  }
  if (s->pairs) rec.pairs = reinterpret_cast<uint32_t*>(pos);
  bool ok = std::fwrite(&rec, sizeof rec, 1, f) == 1 && pad8(f, sizeof rec);
  if (ok && s->heads)
    ok = (heads_bytes == 0 || std::fwrite(s->heads, 1, heads_bytes, f) == heads_bytes) &&
         pad8(f, heads_bytes);
  if (ok && s->pairs)
    ok = (pairs_bytes == 0 || std::fwrite(s->pairs, 1, pairs_bytes, f) == pairs_bytes) &&
         pad8(f, pairs_bytes);
  return ok ? size_static_hash_long_image(s) : 0;
}

static_hash_long* offset_pointers_static_hash_long_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(static_hash_long), 8)) {
    image_refuse();
    return nullptr;
  }
  static_hash_long rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* heads = nullptr;
  const void* pairs = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(rec.heads), rec.nb_buckets, 4, 8, &heads) ||
      !image_rebase(r, reinterpret_cast<uint64_t>(rec.pairs), rec.pairs_len, 4, 8, &pairs) ||
      (rec.nb_buckets && !heads) || (rec.pairs_len && !pairs)) {
    image_refuse();
    return nullptr;
  }
  auto* s =
      static_cast<static_hash_long*>(pool ? plmr_alloc(pool, sizeof rec) : mem_alloc(sizeof rec));
  if (!s) return nullptr;
  *s = rec;
  s->refcount = 0;
  s->owner = -1;
  s->wrap_flags = kImageWrapper | (pool ? kWrapperInPool : 0);
  s->heads = const_cast<uint32_t*>(static_cast<const uint32_t*>(heads));
  s->pairs = const_cast<uint32_t*>(static_cast<const uint32_t*>(pairs));
  if (!s->pairs) s->pairs_len = 0;
  return s;
}

static_hash_long* offset_pointers_static_hash_long(const void* record, const image_reloc* r) {
  return offset_pointers_static_hash_long_with_plmr(record, r, nullptr);
}
