// Open-then-frozen string table holder.
#include "mvdt/g_hash_string.h"

#include <cstring>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t kNone = 100000000u;
constexpr uint32_t kDynamicTag = 8389273u;
constexpr uint32_t kFrozenTag = 2987832u;

g_hash_string* new_holder() {
  return static_cast<g_hash_string*>(mem_calloc(sizeof(g_hash_string)));
}

bool refuse_frozen(const g_hash_string* h) {
  if (h->dynamic) return false;
  p_throw(MV_ERROR, "try to use hash string after freeze!!!\n");
  return true;
}

g_hash_string* wrap(const void* record, const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(g_hash_string), 8)) return image_refuse(), nullptr;
  g_hash_string rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* frozen = nullptr;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.frozen), 1, sizeof(static_hash_string), 8,
                    &frozen))
    return image_refuse(), nullptr;
  static_hash_string* s = nullptr;
  if (frozen) {
    s = pool ? offset_pointers_static_hash_string_with_plmr(frozen, r, pool)
             : offset_pointers_static_hash_string(frozen, r);
    if (!s) return nullptr;
  }
  g_hash_string* h =
      pool ? static_cast<g_hash_string*>(plmr_alloc(pool, sizeof(g_hash_string))) : new_holder();
  if (!h) {
    if (s && !pool) free_static_hash_string(s, -1);
    return nullptr;
  }
  h->refcount = 0;
  h->owner = -1;
  h->dynamic = nullptr;
  h->frozen = s;
  return h;
}

}  // namespace

g_hash_string* new_g_hash_string(uint32_t size, int with_values) {
  g_hash_string* h = new_holder();
  if (!h) return nullptr;
  h->dynamic = new_hash_string(size, with_values);
  if (!h->dynamic) {
    mem_free(h);
    return nullptr;
  }
  return h;
}

uint32_t find_g_hash_string(const char* key, const g_hash_string* h) {
  if (h->frozen) return find_static_hash_string(key, h->frozen);
  if (h->dynamic) return find_hash_string(key, h->dynamic);
  return kNone;
}

int64_t add_g_hash_string(g_hash_string* h, const char* key, uint32_t value) {
  if (refuse_frozen(h)) return -1;
  return add_hash_string(h->dynamic, key, value);
}

int64_t set_value_g_hash_string(g_hash_string* h, const char* key, const char* text) {
  if (refuse_frozen(h)) return -1;
  return set_value_hash_string(h->dynamic, key, text);
}

int freeze_g_hash_string(g_hash_string* h) {
  if (!h->dynamic || h->frozen) return 1;
  h->frozen = hash_string_to_static(h->dynamic);
  if (!h->frozen) return 0;
  free_hash_string(h->dynamic);
  h->dynamic = nullptr;
  return 1;
}

int write_g_hash_string(FILE* fp, g_hash_string* h) {
  if (!freeze_g_hash_string(h)) return 0;
  write_u32(fp, G_HASH_STRING_MAGIC);
  if (h->dynamic) {
    write_u32(fp, kDynamicTag);
    if (!write_hash_string(fp, h->dynamic)) return 0;
  } else {
    write_u32(fp, kNone);
  }
  if (h->frozen) {
    write_u32(fp, kFrozenTag);
    if (!write_static_hash_string(fp, h->frozen)) return 0;
  } else {
    write_u32(fp, kNone);
  }
  return std::ferror(fp) ? 0 : 1;
}

g_hash_string* read_g_hash_string(FILE* fp) {
  stream_reader r = make_stream_reader(fp);
  uint32_t word;
  if (!sr_read_u32(&r, &word) || word != G_HASH_STRING_MAGIC) {
    p_throw(MV_ERROR, "it is not the generic hash string\n");
    return nullptr;
  }
  g_hash_string* h = new_holder();
  if (!h) return nullptr;
  bool ok = sr_read_u32(&r, &word);
  if (ok && word == kDynamicTag) ok = (h->dynamic = read_hash_string(fp)) != nullptr;
  if (ok) {
    r = make_stream_reader(fp);
    ok = sr_read_u32(&r, &word);
  }
  if (ok && word == kFrozenTag) ok = (h->frozen = read_static_hash_string(fp)) != nullptr;
  if (!ok) {
    free_g_hash_string(h, 0);
    return nullptr;
  }
  return h;
}

g_hash_string* merge_g_hash_string(const g_hash_string* a, const g_hash_string* b) {
  g_hash_string* h = new_holder();
  if (!h) return nullptr;
  if (a->dynamic && b->dynamic)
    h->dynamic = concat_hash_strings(a->dynamic, b->dynamic);
  else if (a->frozen && b->frozen)
    h->dynamic = merge_static_hash_strings(a->frozen, b->frozen);
  else
    return h;
  if (!h->dynamic) {
    mem_free(h);
    return nullptr;
  }
  return h;
}

void free_g_hash_string(g_hash_string* h, int32_t owner) {
  if (!h || owner != h->owner) return;
  if (h->refcount > 1) {
    ref_drop(h->refcount);
    return;
  }
  if (h->dynamic) free_hash_string(h->dynamic);
  if (h->frozen) free_static_hash_string(h->frozen, owner);
  mem_free(h);
}

uint64_t size_g_hash_string_image(g_hash_string* h) {
  freeze_g_hash_string(h);
  return sizeof(g_hash_string) + (h->frozen ? size_static_hash_string_image(h->frozen) : 0);
}

uint64_t copy_g_hash_string_image(void* target, g_hash_string* h) {
  freeze_g_hash_string(h);
  char* t = static_cast<char*>(target);
  g_hash_string rec = *h;
  rec.dynamic = nullptr;
  uint64_t n = sizeof rec;
  if (h->frozen) {
    rec.frozen = reinterpret_cast<static_hash_string*>(t + n);
    n += copy_static_hash_string_image(t + n, h->frozen);
  }
  std::memcpy(t, &rec, sizeof rec);
  return n;
}

uint64_t write_g_hash_string_image(FILE* fp, g_hash_string* h) {
  freeze_g_hash_string(h);
  long pos = std::ftell(fp);
  if (pos < 0 || pos % 8 != 0) return 0;
  g_hash_string rec = *h;
  rec.dynamic = nullptr;
  if (h->frozen)
    rec.frozen = reinterpret_cast<static_hash_string*>(static_cast<uintptr_t>(pos) + sizeof rec);
  if (std::fwrite(&rec, sizeof rec, 1, fp) != 1) return 0;
  uint64_t n = sizeof rec;
  if (h->frozen) {
    uint64_t m = write_static_hash_string_image(fp, h->frozen);
    if (!m) return 0;
    n += m;
  }
  return n;
}

g_hash_string* offset_pointers_g_hash_string(const void* record, const image_reloc* r) {
  return wrap(record, r, nullptr);
}

g_hash_string* offset_pointers_g_hash_string_with_plmr(const void* record, const image_reloc* r,
                                                       plmr* pool) {
  return wrap(record, r, pool);
}
