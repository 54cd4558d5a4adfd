// g_hash_long: a hash_long that is frozen into a static_hash_long.
#include "mvdt/g_hash_long.h"

#include <cstring>
#include <memory>

#include "mvdt/hash_long.h"
#include "mvdt/static_hash_long.h"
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

struct holder_deleter {
  void operator()(g_hash_long* g) const { free_g_hash_long(g, g->owner); }
};
using holder_own = std::unique_ptr<g_hash_long, holder_deleter>;

const uint64_t kZeros = 0;

}  // namespace

g_hash_long* new_g_hash_long(uint32_t size) {
  auto* g = static_cast<g_hash_long*>(mem_calloc(sizeof(g_hash_long)));
  if (!g) return nullptr;
  g->dynamic = new_hash_long(size);
  if (!g->dynamic) {
    mem_free(g);
    return nullptr;
  }
  return g;
}

uint32_t add_g_hash_long(g_hash_long* g, uint32_t key, uint32_t value) {
  if (!g->dynamic) {
    p_throw(MV_ERROR, "try to use hash int32_t after freeze!!!\n");
    return MV_NONE;
  }
  return add_hash_long(g->dynamic, key, value);
}

uint32_t find_g_hash_long(uint32_t key, const g_hash_long* g) {
  if (g->frozen) return find_static_hash_long(key, g->frozen);
  if (g->dynamic) return find_hash_long(key, g->dynamic);
  return MV_NONE;
}

void freeze_g_hash_long(g_hash_long* g) {
  if (!g->dynamic || g->frozen) return;
  static_hash_long* s = hash_long_to_static(g->dynamic);
  if (!s) return;  // stays open (the memory handler returned)
  g->frozen = s;
  free_hash_long(g->dynamic);
  g->dynamic = nullptr;
}

uint32_t nb_buckets_g_hash_long(const g_hash_long* g) {
  if (g->frozen) return nb_buckets_static_hash_long(g->frozen);
  if (g->dynamic) return nb_buckets_hash_long(g->dynamic);
  return 0;
}

int write_g_hash_long(FILE* f, g_hash_long* g) {
  freeze_g_hash_long(g);
  write_u32(f, G_HASH_LONG_MAGIC);
  write_u32(f, G_HASH_LONG_VERSION);
  int ok = 1;
  if (g->dynamic) {
    write_u32(f, HASH_LONG_MAGIC);
    ok = write_hash_long(f, g->dynamic);
  } else {
    write_u32(f, MV_NONE);
  }
  if (g->frozen) {
    write_u32(f, STATIC_HASH_LONG_MAGIC);
    ok = write_static_hash_long(f, g->frozen) && ok;
  } else {
    write_u32(f, MV_NONE);
  }
  return ok && !ferror(f) ? 1 : 0;
}

g_hash_long* read_g_hash_long(FILE* f) {
  uint32_t magic = read_u32(f);
  if (magic != G_HASH_LONG_MAGIC) {
    p_throw(MV_ERROR, "Unknown file type.");
    return nullptr;
  }
  if (read_u32(f) != G_HASH_LONG_VERSION) {
    p_throw(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  holder_own g(static_cast<g_hash_long*>(mem_calloc(sizeof(g_hash_long))));
  if (!g) return nullptr;
  if (read_u32(f) == HASH_LONG_MAGIC) {
    g->dynamic = read_hash_long(f);
    if (!g->dynamic) return nullptr;
  }
  if (read_u32(f) == STATIC_HASH_LONG_MAGIC) {
    g->frozen = read_static_hash_long(f);
    if (!g->frozen) return nullptr;
    ref_take(g->frozen->refcount);
  }
  return g.release();
}

g_hash_long* load_g_hash_long(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  uint32_t first;
  if (read_two_u32(f, &first) != G_HASH_LONG_MAGIC) {
    fclose_file(f);
    P_THROWF(MV_ERROR, "Unknown version in %s.", path);
    return nullptr;
  }
  g_hash_long* g = read_g_hash_long(f);
  fclose_file(f);
  return g;
}

namespace {

void free_holder(g_hash_long* g, int32_t frozen_owner) {
  free_hash_long(g->dynamic);
  free_static_hash_long(g->frozen, frozen_owner);
  if (!(g->wrap_flags & kWrapperInPool)) mem_free(g);  // a pool wrapper goes with its pool
}

}  // namespace

void free_g_hash_long(g_hash_long* g, int32_t owner) {
  if (!g || (owner != g->owner && g->owner != -1)) return;
  if (g->refcount <= 1)
    free_holder(g, owner);
  else
    ref_drop(g->refcount);
}

void release_g_hash_long(g_hash_long* g) {
  if (!g) return;
  if (g->refcount <= 1)
    free_holder(g, 0);
  else
    ref_drop(g->refcount);
}

// ---- memory images ----

uint64_t size_g_hash_long_image(g_hash_long* g) {
  freeze_g_hash_long(g);
  uint64_t n = align8(sizeof(g_hash_long));
  if (g->frozen) n += size_static_hash_long_image(g->frozen);
  return n;
}

uint64_t copy_g_hash_long_image(void* target, g_hash_long* g) {
  freeze_g_hash_long(g);
  auto* rec = static_cast<g_hash_long*>(target);
  std::memcpy(rec, g, sizeof *g);
  rec->dynamic = nullptr;
  rec->wrap_flags = 0;
  rec->reserved = 0;
  uint64_t pos = align8(sizeof *g);
  if (g->frozen) {
    char* at = static_cast<char*>(target) + pos;
    rec->frozen = reinterpret_cast<static_hash_long*>(at);
    pos += copy_static_hash_long_image(at, g->frozen);
  }
  return pos;
}

uint64_t write_g_hash_long_image(FILE* f, g_hash_long* g) {
  freeze_g_hash_long(g);
  const long at = std::ftell(f);
  if (at < 0 || at % 8 != 0) return 0;
  g_hash_long rec = *g;
  rec.dynamic = nullptr;
  rec.wrap_flags = 0;
  rec.reserved = 0;
  const uint64_t member_at = static_cast<uint64_t>(at) + align8(sizeof rec);
  rec.frozen = g->frozen ? reinterpret_cast<static_hash_long*>(member_at) : nullptr;
  if (std::fwrite(&rec, sizeof rec, 1, f) != 1) return 0;
  uint64_t n = align8(sizeof rec);
  if (n > sizeof rec && std::fwrite(&kZeros, 1, n - sizeof rec, f) != n - sizeof rec) return 0;
  if (g->frozen) {
    uint64_t m = write_static_hash_long_image(f, g->frozen);
    if (!m) return 0;
    n += m;
  }
  return n;
}

g_hash_long* offset_pointers_g_hash_long_with_plmr(const void* record, const image_reloc* r,
                                                   plmr* pool) {
  if (!image_check(r, record, sizeof(g_hash_long), 8)) {
    image_refuse();
    return nullptr;
  }
  g_hash_long rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* member = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(rec.frozen), 1, sizeof(static_hash_long), 8,
                    &member)) {
    image_refuse();
    return nullptr;
  }
  static_hash_long* frozen = nullptr;
  if (member) {
    frozen = offset_pointers_static_hash_long_with_plmr(member, r, pool);
    if (!frozen) return nullptr;
  }
  auto* g = static_cast<g_hash_long*>(pool ? plmr_alloc(pool, sizeof rec) : mem_alloc(sizeof rec));
  if (!g) {
    free_static_hash_long(frozen, -1);
    return nullptr;
  }
  *g = g_hash_long{};
  g->owner = -1;
  g->frozen = frozen;
  g->wrap_flags = kImageWrapper | (pool ? kWrapperInPool : 0);
  return g;
}

g_hash_long* offset_pointers_g_hash_long(const void* record, const image_reloc* r) {
  return offset_pointers_g_hash_long_with_plmr(record, r, nullptr);
}
