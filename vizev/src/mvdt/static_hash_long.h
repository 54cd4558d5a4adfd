// static_hash_long: the read-only compact form of a hash_long.
//
// Two flat arrays: heads (per bucket the position in pairs where its list
// starts, or MV_NONE for an empty bucket) and pairs (for every non-empty
// bucket in index order its pairs as key, value, ..., ended by MV_END). It
// is built from a hash_long, written, loaded, and put into memory images.
// Lookups never read outside the arrays, whatever their content.
//
// File form (37937, version 1): doc/formats/static_hash_long.md.
//
// Thread-safety: read-only after construction; any number of threads may
// look up at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct hash_long;
struct image_reloc;
struct plmr;

inline constexpr uint32_t STATIC_HASH_LONG_MAGIC = 37937;
// v1: count, nb_buckets, heads, pairs_len, pairs.
inline constexpr uint32_t STATIC_HASH_LONG_VERSION = 1;

struct static_hash_long {
  int32_t refcount;
  int32_t owner;  // -1 for a table made from a memory image
  uint32_t count;
  uint32_t nb_buckets;
  uint32_t* heads;      // nb_buckets words
  uint32_t pairs_len;   // words in pairs
  uint32_t wrap_flags;  // image wrappers: where the wrapper record lives (0 in files)
  uint32_t* pairs;
};
static_assert(sizeof(static_hash_long) == 40);
static_assert(offsetof(static_hash_long, heads) == 16 &&
              offsetof(static_hash_long, pairs_len) == 24 &&
              offsetof(static_hash_long, pairs) == 32);

// An empty record (counts 0, arrays null); null when no memory.
static_hash_long* new_static_hash_long();
// The compact form of `table` (same count, nb_buckets and bucket function);
// null when no memory. Release with free_static_hash_long.
static_hash_long* hash_long_to_static(const hash_long* table);
// The value of key, or MV_NONE (same rule on MV_NONE values as
// find_hash_long). MV_NONE for a table without buckets.
uint32_t find_static_hash_long(uint32_t key, const static_hash_long* table);
// nb_buckets, 0 for a null table.
uint32_t nb_buckets_static_hash_long(const static_hash_long* table);
// Writes the form (magic and version first). Returns 1, or 0 on a write
// error.
int write_static_hash_long(FILE* f, const static_hash_long* table);
// Reads the form. Raises code 0 and returns null: "Unknown file type." for a
// wrong magic (and for a structure that does not hold: arrays longer than
// the bytes that remain, see verify_static_hash_long); "Unknown version."
// for a version other than 1.
static_hash_long* read_static_hash_long(FILE* f);
// Opens path ("Unable to open %s." when it cannot), requires the second of
// its first two words to be 37937 ("Unknown version in %s." otherwise), then
// read_static_hash_long. The file is closed in every case. Code 0, null.
static_hash_long* load_static_hash_long(const char* path);
// Nothing when owner differs from the stored owner and the stored owner is
// not -1; else, when refcount <= 1, frees the arrays (not for an image
// wrapper) and the record (not for a wrapper in a pool); otherwise refcount
// - 1. Null is allowed.
void free_static_hash_long(static_hash_long* table, int32_t owner);
// Structural check: pairs holds lists ended by MV_END and nothing else, each
// head is MV_NONE or starts a list no other head names, pair total equals
// count, keys sit in their buckets. Returns 1 when every invariant holds.
int verify_static_hash_long(const static_hash_long* table);

// ---- memory images: the record, heads, pairs; each 8-aligned ----
uint64_t size_static_hash_long_image(const static_hash_long* table);
// Lays the image out at target; returns the bytes used.
uint64_t copy_static_hash_long_image(void* target, const static_hash_long* table);
// Writes the image at the stream's position (a multiple of 8), pointers
// holding file positions. Returns the bytes written, 0 on failure.
uint64_t write_static_hash_long_image(FILE* f, const static_hash_long* table);
// A read-only wrapper (owner -1) of the image record at `record`, its arrays
// rebased and checked against the reloc's bounds and its structure verified
// (verify_static_hash_long); null after raising code 0
// (IMAGE_INVALID_MESSAGE) when a check fails. The _with_plmr form takes the
// record from the pool (heap when null).
static_hash_long* offset_pointers_static_hash_long(const void* record, const image_reloc* r);
static_hash_long* offset_pointers_static_hash_long_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool);
