// Open-then-frozen string table holder.
#include "mvdt/g_hash_string.h"

#include <cstring>

#include "mvdt/g_hash_impl.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

// A holder has no field of its own telling where its record lives: a pool
// wrapper is known by its frozen member, which a pool wrapper always has
// (an empty one when the image has none).
constexpr uint32_t kFrozenInPool = 2;  // static_hash_string::wrapper

// Binds the open and frozen string tables to the shared g_hash templates, so most functions below
// are one call with string_holder as the parameter. A holder is filled through dynamic; freezing,
// which writing and imaging also cause, moves the content to frozen and leaves dynamic null. Code
// that changes dynamic therefore asks refuse_frozen first, while lookups take a holder in either
// state. The image hooks read the frozen member's wrapper field to tell whether a holder lives in
// a pool.
struct string_holder {
  using holder = g_hash_string;
  using open = hash_string;
  using frozen = static_hash_string;
  using key = const char*;
  static constexpr uint32_t magic = G_HASH_STRING_MAGIC;
  // With 0 the file has no version word: the tag of the dynamic part follows the magic directly.
  static constexpr uint32_t version = 0;
  static constexpr uint32_t open_tag = HASH_STRING_TYPE;
  static constexpr uint32_t frozen_tag = STATIC_HASH_STRING_TYPE;
  static constexpr const char* bad_magic = "it is not the generic hash string\n";
  static constexpr const char* after_freeze = "try to use hash string after freeze!!!\n";
  static constexpr bool holder_refs_frozen = false;

  static uint32_t find_open(const char* k, const hash_string* t) { return find_hash_string(k, t); }
  static uint32_t find_frozen(const char* k, const static_hash_string* s) {
    return find_static_hash_string(k, s);
  }
  static constexpr auto to_frozen = hash_string_to_static;
  static constexpr auto free_open = free_hash_string;
  static constexpr auto free_frozen = free_static_hash_string;
  static constexpr auto write_open = write_hash_string;
  static constexpr auto write_frozen = write_static_hash_string;
  static constexpr auto read_open = read_hash_string;
  static constexpr auto read_frozen = read_static_hash_string;
  static constexpr auto size_frozen_image = size_static_hash_string_image;
  static constexpr auto copy_frozen_image = copy_static_hash_string_image;
  static constexpr auto write_frozen_image = write_static_hash_string_image;
  static constexpr auto wrap_frozen = offset_pointers_static_hash_string_with_plmr;
  static bool in_pool(const g_hash_string* h) {
    // A holder without a frozen member counts as not in a pool, which is why mark_wrapper must
    // give a pool wrapper one.
    return h->frozen && h->frozen->wrapper == kFrozenInPool;
  }
  // Nothing to reset: the record has no wrapper field such as wrap_flags in g_hash_long.
  static void clear_image_fields(g_hash_string*) {}
  // Returns false only when the pool cannot supply the empty table; without a pool, or with a
  // frozen member present, the holder stays as it is.
  static bool mark_wrapper(g_hash_string* h, plmr* pool) {
    if (!pool || h->frozen) return true;
    auto* empty = static_cast<static_hash_string*>(plmr_alloc(pool, sizeof(static_hash_string)));
    if (!empty) return false;
    std::memset(empty, 0, sizeof *empty);
    empty->owner = -1;
    empty->wrapper = kFrozenInPool;
    h->frozen = empty;
    return true;
  }
};

}  // namespace

g_hash_string* new_g_hash_string(uint32_t size, int with_values) {
  return g_hash::adopt<string_holder>(new_hash_string(size, with_values));
}

uint32_t find_g_hash_string(const char* key, const g_hash_string* h) {
  return g_hash::find<string_holder>(key, h);
}

int64_t add_g_hash_string(g_hash_string* h, const char* key, uint32_t value) {
  // A frozen holder has a null dynamic member, so this test must come before the add.
  if (g_hash::refuse_frozen<string_holder>(h)) return -1;
  return add_hash_string(h->dynamic, key, value);
}

int64_t set_value_g_hash_string(g_hash_string* h, const char* key, const char* text) {
  if (g_hash::refuse_frozen<string_holder>(h)) return -1;
  return set_value_hash_string(h->dynamic, key, text);
}

int freeze_g_hash_string(g_hash_string* h) { return g_hash::freeze<string_holder>(h) ? 1 : 0; }

int write_g_hash_string(FILE* fp, g_hash_string* h) { return g_hash::write<string_holder>(fp, h); }

g_hash_string* read_g_hash_string(FILE* fp) { return g_hash::read<string_holder>(fp); }

g_hash_string* merge_g_hash_string(const g_hash_string* a, const g_hash_string* b) {
  hash_string* merged = nullptr;
  // Only members of the same state are combined. Two frozen inputs also give a hash_string, so
  // either way the result is open and takes further adds. One open and one frozen input give a
  // zeroed holder with neither member.
  if (a->dynamic && b->dynamic)
    merged = concat_hash_strings(a->dynamic, b->dynamic);
  else if (a->frozen && b->frozen)
    merged = merge_static_hash_strings(a->frozen, b->frozen);
  else
    return static_cast<g_hash_string*>(mem_calloc(sizeof(g_hash_string)));
  return g_hash::adopt<string_holder>(merged);
}

void free_g_hash_string(g_hash_string* h, int32_t owner) {
  // The release test covers both the owner match and the count. The same owner is handed on
  // because the frozen member is released under it too.
  if (h && ref_release_owned(h->refcount, h->owner, owner))
    g_hash::free_holder<string_holder>(h, owner);
}

uint64_t size_g_hash_string_image(g_hash_string* h) { return g_hash::size_image<string_holder>(h); }

uint64_t copy_g_hash_string_image(void* target, g_hash_string* h) {
  return g_hash::copy_image<string_holder>(target, h);
}

uint64_t write_g_hash_string_image(FILE* fp, g_hash_string* h) {
  return g_hash::write_image<string_holder>(fp, h);
}

g_hash_string* offset_pointers_g_hash_string(const void* record, const image_reloc* r) {
  // With a null pool, mark_wrapper leaves a missing frozen member null.
  return g_hash::wrap<string_holder>(record, r, nullptr);
}

g_hash_string* offset_pointers_g_hash_string_with_plmr(const void* record, const image_reloc* r,
                                                       plmr* pool) {
  return g_hash::wrap<string_holder>(record, r, pool);
}
