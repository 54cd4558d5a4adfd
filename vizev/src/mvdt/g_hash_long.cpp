// g_hash_long: a hash_long that is frozen into a static_hash_long.
#include "mvdt/g_hash_long.h"

#include "mvdt/g_hash_impl.h"
#include "mvdt/hash_long.h"
#include "mvdt/static_hash_impl.h"
#include "mvdt/static_hash_long.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t kImageWrapper = 1;   // wrap_flags: made from a memory image
constexpr uint32_t kWrapperInPool = 2;  // wrap_flags: wrapper record from a pool

struct long_holder {
  using holder = g_hash_long;
  using open = hash_long;
  using frozen = static_hash_long;
  using key = uint32_t;
  static constexpr uint32_t magic = G_HASH_LONG_MAGIC;
  static constexpr uint32_t version = G_HASH_LONG_VERSION;
  static constexpr uint32_t open_tag = HASH_LONG_MAGIC;
  static constexpr uint32_t frozen_tag = STATIC_HASH_LONG_MAGIC;
  static constexpr const char* bad_magic = "Unknown file type.";
  static constexpr const char* bad_version = "Unknown version.";
  static constexpr const char* after_freeze = "try to use hash int32_t after freeze!!!\n";
  static constexpr bool holder_refs_frozen = true;

  static uint32_t find_open(uint32_t k, const hash_long* t) { return find_hash_long(k, t); }
  static uint32_t find_frozen(uint32_t k, const static_hash_long* s) {
    return find_static_hash_long(k, s);
  }
  static constexpr auto to_frozen = hash_long_to_static;
  static constexpr auto free_open = free_hash_long;
  static constexpr auto free_frozen = free_static_hash_long;
  static constexpr auto write_open = write_hash_long;
  static constexpr auto write_frozen = write_static_hash_long;
  static constexpr auto read_open = read_hash_long;
  static constexpr auto read_frozen = read_static_hash_long;
  static constexpr auto size_frozen_image = size_static_hash_long_image;
  static constexpr auto copy_frozen_image = copy_static_hash_long_image;
  static constexpr auto write_frozen_image = write_static_hash_long_image;
  static constexpr auto wrap_frozen = offset_pointers_static_hash_long_with_plmr;
  static bool in_pool(const g_hash_long* g) { return g->wrap_flags & kWrapperInPool; }
  static void clear_image_fields(g_hash_long* rec) {
    rec->wrap_flags = 0;
    rec->reserved = 0;
  }
  static bool mark_wrapper(g_hash_long* g, plmr* pool) {
    g->wrap_flags = kImageWrapper | (pool ? kWrapperInPool : 0);
    return true;
  }
};

}  // namespace

g_hash_long* new_g_hash_long(uint32_t size) {
  return g_hash::adopt<long_holder>(new_hash_long(size));
}

uint32_t add_g_hash_long(g_hash_long* g, uint32_t key, uint32_t value) {
  if (g_hash::refuse_frozen<long_holder>(g)) return MV_NONE;
  return add_hash_long(g->dynamic, key, value);
}

uint32_t find_g_hash_long(uint32_t key, const g_hash_long* g) {
  return g_hash::find<long_holder>(key, g);
}

void freeze_g_hash_long(g_hash_long* g) { g_hash::freeze<long_holder>(g); }

uint32_t nb_buckets_g_hash_long(const g_hash_long* g) {
  if (g->frozen) return nb_buckets_static_hash_long(g->frozen);
  if (g->dynamic) return nb_buckets_hash_long(g->dynamic);
  return 0;
}

int write_g_hash_long(FILE* f, g_hash_long* g) { return g_hash::write<long_holder>(f, g); }

g_hash_long* read_g_hash_long(FILE* f) { return g_hash::read<long_holder>(f); }

g_hash_long* load_g_hash_long(const char* path) {
  return static_hash::load_file(path, G_HASH_LONG_MAGIC, read_g_hash_long);
}

void free_g_hash_long(g_hash_long* g, int32_t owner) {
  // A holder wrapped from an image (owner -1) may be released by anyone.
  if (g && ref_release_owned(g->refcount, g->owner, g->owner == -1 ? -1 : owner))
    g_hash::free_holder<long_holder>(g, owner);
}

void release_g_hash_long(g_hash_long* g) {
  if (g && ref_release_owned(g->refcount, g->owner, g->owner))
    g_hash::free_holder<long_holder>(g, 0);
}

// ---- memory images ----

uint64_t size_g_hash_long_image(g_hash_long* g) { return g_hash::size_image<long_holder>(g); }

uint64_t copy_g_hash_long_image(void* target, g_hash_long* g) {
  return g_hash::copy_image<long_holder>(target, g);
}

uint64_t write_g_hash_long_image(FILE* f, g_hash_long* g) {
  return g_hash::write_image<long_holder>(f, g);
}

g_hash_long* offset_pointers_g_hash_long_with_plmr(const void* record, const image_reloc* r,
                                                   plmr* pool) {
  return g_hash::wrap<long_holder>(record, r, pool);
}

g_hash_long* offset_pointers_g_hash_long(const void* record, const image_reloc* r) {
  return offset_pointers_g_hash_long_with_plmr(record, r, nullptr);
}
