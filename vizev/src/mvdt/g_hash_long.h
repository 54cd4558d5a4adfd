// g_hash_long: a holder of one integer table that starts as a hash_long, is
// filled, and is then frozen into a static_hash_long.
//
// It is the form that resources written to disk or to memory images carry.
// Open holders (dynamic member) take adds; frozen holders (frozen member
// only) answer lookups from the compact form. freeze_g_hash_long and
// write_g_hash_long move a holder from open to frozen; a holder read from a
// file written by the engine is frozen from the start. Adding to a frozen
// holder is misuse: it raises code 0 "try to use hash int32_t after
// freeze!!!\n" and returns MV_NONE.
//
// File form (37998, version 1): doc/formats/g_hash_long.md.
//
// Thread-safety: a frozen holder is read-only and may be read by any number
// of threads; an open one needs exclusive access for adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct hash_long;
struct static_hash_long;
struct image_reloc;
struct plmr;

inline constexpr uint32_t G_HASH_LONG_MAGIC = 37998;
// v1: dynamic part (982738 + hash_long form, or 100000000), frozen part
//     (37937 + static_hash_long form, or 100000000).
inline constexpr uint32_t G_HASH_LONG_VERSION = 1;

struct g_hash_long {
  int32_t refcount;
  int32_t owner;             // -1 for a holder made from a memory image
  hash_long* dynamic;        // the table while it can be filled; null once frozen
  static_hash_long* frozen;  // set by freezing or reading; null before
  uint32_t wrap_flags;       // image wrappers: where the wrapper record lives (0 otherwise)
  uint32_t reserved;         // 0
};
static_assert(sizeof(g_hash_long) == 32);
static_assert(offsetof(g_hash_long, dynamic) == 8 && offsetof(g_hash_long, frozen) == 16 &&
              offsetof(g_hash_long, wrap_flags) == 24);

// An open holder over new_hash_long(size); null when no memory. Release
// with free_g_hash_long or release_g_hash_long.
g_hash_long* new_g_hash_long(uint32_t size);
// add_hash_long on the dynamic member (count after the call). On a holder
// without one raises code 0 "try to use hash int32_t after freeze!!!\n" and
// returns MV_NONE.
uint32_t add_g_hash_long(g_hash_long* table, uint32_t key, uint32_t value);
// The frozen member's answer when there is one, else the dynamic member's,
// else MV_NONE.
uint32_t find_g_hash_long(uint32_t key, const g_hash_long* table);
// With a dynamic member and no frozen one: frozen = hash_long_to_static,
// the dynamic member is freed. Otherwise nothing.
void freeze_g_hash_long(g_hash_long* table);
// nb_buckets of the frozen member, else of the dynamic one, else 0.
uint32_t nb_buckets_g_hash_long(const g_hash_long* table);
// Freezes the holder, then writes the file form. Returns 1, or 0 (nothing
// written) when freezing ran out of memory, or 0 on a write error or when
// the dynamic member cannot be written.
int write_g_hash_long(FILE* f, g_hash_long* table);
// Reads the file form. Raises code 0 and returns null: "Unknown file type."
// for a wrong magic or data that ends before a part's tag, "Unknown
// version." for a version other than 1, or the member reader's message when
// a member is refused. A tag other than the member's magic leaves that
// member null. A frozen member read
// gets refcount + 1 (the holder's reference).
g_hash_long* read_g_hash_long(FILE* f);
// Opens path ("Unable to open %s."), requires the second of its first two
// words to be 37998 ("Unknown version in %s."), then read_g_hash_long. The
// file is closed in every case.
g_hash_long* load_g_hash_long(const char* path);
// Nothing when owner differs from the stored owner (a holder wrapped from an
// image, owner -1, may be released by anyone); else, when refcount <=
// 1, frees the dynamic member, releases the frozen member with the same
// owner and frees the holder; otherwise refcount - 1. Null is allowed.
void free_g_hash_long(g_hash_long* table, int32_t owner);
// The same without any owner test, releasing the frozen member with owner 0.
void release_g_hash_long(g_hash_long* table);

// ---- memory images: the holder record, then the frozen member's image ----
// Only frozen holders are put into images: size, copy and write freeze the
// holder first; the dynamic member is never part of the image.
uint64_t size_g_hash_long_image(g_hash_long* table);
uint64_t copy_g_hash_long_image(void* target, g_hash_long* table);
uint64_t write_g_hash_long_image(FILE* f, g_hash_long* table);
// A read-only holder (owner -1) wrapping the image at `record`; null after
// raising code 0 (IMAGE_INVALID_MESSAGE) when a check fails.
g_hash_long* offset_pointers_g_hash_long(const void* record, const image_reloc* r);
g_hash_long* offset_pointers_g_hash_long_with_plmr(const void* record, const image_reloc* r,
                                                   plmr* pool);
