// The holder shared by g_hash_long and g_hash_string (internal to their
// sources): one table that is open (a modifiable member) while it is filled
// and frozen (a compact read-only member) afterwards.
//
// Both holders begin with refcount, owner, dynamic and frozen; their file
// forms are the holder's magic (and, for some, a version), then the dynamic
// part (the open table's own magic as a tag and its whole file form, or
// 100000000), then the frozen part (likewise); their memory images are the
// holder record (a multiple of 8 bytes) followed by the frozen member's
// image. A holder type describes itself through a traits struct T:
//   holder, open, frozen, key    the record types and the lookup key type
//   magic, version (0: none), open_tag, frozen_tag
//   bad_magic, bad_version (with a version), after_freeze   messages
//                                (code 0)
//   holder_refs_frozen           a frozen member read from a file gets the
//                                holder's reference (refcount + 1)
//   find_open, find_frozen, to_frozen, free_open, free_frozen,
//   write_open, write_frozen, read_open, read_frozen,
//   size_frozen_image, copy_frozen_image, write_frozen_image, wrap_frozen
//   in_pool(holder)              the holder record came from a pool
//   clear_image_fields(record)   zeroes what the image record does not keep
//   mark_wrapper(holder, pool)   records how a wrapper was made; false when
//                                memory is short
#ifndef MVDT_G_HASH_IMPL_H
#define MVDT_G_HASH_IMPL_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace g_hash {

template <class T>
using holder_t = typename T::holder;

// An open holder over `dynamic` (which it takes); null, with dynamic freed,
// when either is missing.
template <class T>
holder_t<T>* adopt(typename T::open* dynamic) {
  if (!dynamic) return nullptr;
  auto* h = static_cast<holder_t<T>*>(mem_calloc(sizeof(holder_t<T>)));
  if (!h) {
    T::free_open(dynamic);
    return nullptr;
  }
  h->dynamic = dynamic;
  return h;
}

// The frozen member's answer when there is one, else the open member's, else
// MV_NONE.
template <class T>
uint32_t find(typename T::key key, const holder_t<T>* h) {
  if (h->frozen) return T::find_frozen(key, h->frozen);
  if (h->dynamic) return T::find_open(key, h->dynamic);
  return MV_NONE;
}

// True (after raising after_freeze) when the holder has no open member.
template <class T>
bool refuse_frozen(const holder_t<T>* h) {
  if (h->dynamic) return false;
  p_throw(MV_ERROR, T::after_freeze);
  return true;
}

// Replaces the open member by its frozen form when there is an open member
// and no frozen one. False when the conversion ran out of memory (the holder
// stays open).
template <class T>
bool freeze(holder_t<T>* h) {
  if (!h->dynamic || h->frozen) return true;
  typename T::frozen* s = T::to_frozen(h->dynamic);
  if (!s) return false;
  h->frozen = s;
  T::free_open(h->dynamic);
  h->dynamic = nullptr;
  return true;
}

// Freezes, then writes the file form. 1, or 0 when freezing or a write
// failed.
template <class T>
int write(FILE* f, holder_t<T>* h) {
  if (!freeze<T>(h)) return 0;
  write_u32(f, T::magic);
  if constexpr (T::version != 0) write_u32(f, T::version);
  if (h->dynamic) {
    write_u32(f, T::open_tag);
    if (!T::write_open(f, h->dynamic)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  if (h->frozen) {
    write_u32(f, T::frozen_tag);
    if (!T::write_frozen(f, h->frozen)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  return std::ferror(f) ? 0 : 1;
}

// Frees what the holder owns: the open member, the frozen member released
// with frozen_owner, and the record unless it lives in a pool.
template <class T>
void free_holder(holder_t<T>* h, int32_t frozen_owner) {
  const bool in_pool = T::in_pool(h);  // may be told by the frozen member
  if (h->dynamic) T::free_open(h->dynamic);
  if (h->frozen) T::free_frozen(h->frozen, frozen_owner);
  if (!in_pool) mem_free(h);
}

// Reads the file form. A wrong magic and a file that ends before a part's
// tag raise bad_magic, a wrong version bad_version; a member the member
// reader refuses has raised its own message. A tag other than the member's
// leaves that member null.
template <class T>
holder_t<T>* read(FILE* f) {
  sticky_file_reader in{f};
  if (in.u32() != T::magic || !in.ok) {
    p_throw(MV_ERROR, T::bad_magic);
    return nullptr;
  }
  if constexpr (T::version != 0) {
    if (in.u32() != T::version || !in.ok) {
      p_throw(MV_ERROR, T::bad_version);
      return nullptr;
    }
  }
  auto drop = [](holder_t<T>* h) { free_holder<T>(h, h->owner); };
  std::unique_ptr<holder_t<T>, decltype(drop)> h(
      static_cast<holder_t<T>*>(mem_calloc(sizeof(holder_t<T>))), drop);
  if (!h) return nullptr;
  const uint32_t open_tag = in.u32();
  if (in.ok && open_tag == T::open_tag && !(h->dynamic = T::read_open(f))) return nullptr;
  const uint32_t frozen_tag = in.u32();
  if (!in.ok) {
    p_throw(MV_ERROR, T::bad_magic);
    return nullptr;
  }
  if (frozen_tag == T::frozen_tag) {
    if (!(h->frozen = T::read_frozen(f))) return nullptr;
    if constexpr (T::holder_refs_frozen) ref_take(h->frozen->refcount);
  }
  return h.release();
}

// ---- memory images ----

static_assert(sizeof(void*) == 8);

template <class T>
uint64_t size_image(holder_t<T>* h) {
  static_assert(sizeof(holder_t<T>) % 8 == 0);
  freeze<T>(h);
  return sizeof(holder_t<T>) + (h->frozen ? T::size_frozen_image(h->frozen) : 0);
}

// The image record of h: a copy without the open member, whose frozen
// pointer is `frozen_at` (0 without a frozen member).
template <class T>
holder_t<T> image_record(const holder_t<T>* h, uint64_t frozen_at) {
  holder_t<T> rec = *h;
  rec.dynamic = nullptr;
  rec.frozen = h->frozen ? reinterpret_cast<typename T::frozen*>(frozen_at) : nullptr;
  T::clear_image_fields(&rec);
  return rec;
}

template <class T>
uint64_t copy_image(void* target, holder_t<T>* h) {
  freeze<T>(h);
  char* at = static_cast<char*>(target);
  const holder_t<T> rec = image_record<T>(h, reinterpret_cast<uintptr_t>(at + sizeof(holder_t<T>)));
  std::memcpy(at, &rec, sizeof rec);
  uint64_t n = sizeof rec;
  if (h->frozen) n += T::copy_frozen_image(at + n, h->frozen);
  return n;
}

template <class T>
uint64_t write_image(FILE* f, holder_t<T>* h) {
  freeze<T>(h);
  const long at = std::ftell(f);
  if (at < 0 || at % 8 != 0) return 0;
  const holder_t<T> rec = image_record<T>(h, static_cast<uint64_t>(at) + sizeof(holder_t<T>));
  if (std::fwrite(&rec, sizeof rec, 1, f) != 1) return 0;
  uint64_t n = sizeof rec;
  if (h->frozen) {
    const uint64_t m = T::write_frozen_image(f, h->frozen);
    if (!m) return 0;
    n += m;
  }
  return n;
}

// A read-only holder (owner -1) over the image record at `record`, its
// frozen member wrapped from the image; the records come from the pool (the
// heap when null). Null after raising IMAGE_INVALID_MESSAGE when a check
// fails, or when memory is short.
template <class T>
holder_t<T>* wrap(const void* record, const image_reloc* r, plmr* pool) {
  if (!image_check(r, record, sizeof(holder_t<T>), 8)) return image_refuse(), nullptr;
  holder_t<T> rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* member = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(rec.frozen), 1, sizeof(typename T::frozen), 8,
                    &member))
    return image_refuse(), nullptr;
  typename T::frozen* frozen = nullptr;
  if (member && !(frozen = T::wrap_frozen(member, r, pool))) return nullptr;
  auto* h = static_cast<holder_t<T>*>(new_image_record(pool, sizeof(holder_t<T>)));
  if (h) {
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    h->owner = -1;
    h->frozen = frozen;
  }
  if (!h || !T::mark_wrapper(h, pool)) {
    if (frozen) T::free_frozen(frozen, -1);
    if (h && !pool) mem_free(h);
    return nullptr;
  }
  return h;
}

}  // namespace g_hash

#endif  // MVDT_G_HASH_IMPL_H
