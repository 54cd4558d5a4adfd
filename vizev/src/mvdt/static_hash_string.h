// static_hash_string: the read-only, compact form of a hash_string.
//
// Three flat arrays and no pointers between entries: per bucket the start of
// its list in `pairs` (or MV_NONE), the (key offset, value) pairs of every
// list each ended by MV_END, and a pool of NUL-terminated key texts. Built
// from a hash_string (same bucket count and hash), written and read
// (type code 2987832, version 2 written, 1 and 2 read;
// doc/formats/static_hash_string.md), and mapped as a memory image. Never
// modified after it is built.
//
// Every reader (file and image) checks the structure before the object is
// used: each head starts a list, each list is ended inside `pairs`, each key
// offset lies in the key pool, which ends with a NUL.
//
// Thread-safety: read-only after construction; lookups may run on several
// threads at once.
#ifndef MVDT_STATIC_HASH_STRING_H
#define MVDT_STATIC_HASH_STRING_H

#include <cstdint>
#include <cstdio>

#include "mvstd/base.h"

struct hash_string;
struct d_string;
struct plmr;
struct image_reloc;

// Type code and versions.
//   v1: ends after the key pool.
//   v2: adds the values part (1, length, bytes; or MV_NONE) (current).
inline constexpr uint32_t STATIC_HASH_STRING_TYPE = 2987832;
inline constexpr uint32_t STATIC_HASH_STRING_VERSION = 2;
inline constexpr uint32_t STATIC_HASH_STRING_MIN_VERSION = 1;

struct static_hash_string {
  int32_t refcount;  // 0 at creation
  int32_t owner;     // -1 for an image
  uint32_t count;    // number of keys
  uint32_t nb_buckets;
  uint32_t* heads;  // nb_buckets words: list start in pairs, or MV_NONE
  uint32_t* pairs;  // pairs_len words
  uint32_t pairs_len;
  uint32_t keys_len;  // bytes of keys
  char* keys;         // NUL-terminated key texts
  char* values;       // optional value texts (has_values)
  uint32_t values_len;
  uint32_t has_values;  // 1 when a value pool is present (possibly empty)
  uint32_t* reverse;    // optional: reverse_count key offsets, by id
  uint32_t reverse_count;
  uint32_t wrapper;    // 0 owned arrays; 1 image wrapper on the heap; 2 in a pool
  uint64_t mod_magic;  // fast remainder by nb_buckets
  uint64_t base;       // image layout address (images only)
};
static_assert(sizeof(static_hash_string) == 96);

// An empty, zeroed record. Null when memory ran out.
static_hash_string* new_static_hash_string();
// Nothing when owner differs from the stored owner; else frees everything
// when refcount <= 1 (an image wrapper frees only its heap record), and
// otherwise decrements refcount.
void free_static_hash_string(static_hash_string* s, int32_t owner);

// The static form of a table of text keys: same count, bucket count and
// hash; a copy of the value store when the table has one; a reverse array
// by id (ids of the reverse store when the table has one, else the order of
// layout). Null when memory ran out. Caller owns the result.
static_hash_string* hash_string_to_static(const hash_string* t);

// The key's value, or MV_NONE (also for a null key); matching pairs whose
// value is MV_NONE are passed over.
uint32_t find_static_hash_string(const char* key, const static_hash_string* s);
// The value (an offset) with out set to its text; MV_NONE at once when the
// static has no values or the key is absent (out untouched).
uint32_t get_value_static_hash_string(d_string* out, const char* key, const static_hash_string* s);
// 0 with out set to the key of id; MV_NONE when there is no reverse array
// (every static read from a file) or id is out of range.
uint32_t string_of_id_static_hash_string(d_string* out, uint32_t id, const static_hash_string* s);
// callback(key, strlen(key), value, user) over all pairs in bucket order,
// stopping at a 0 result; returns the last result (1 when nothing was
// called).
using static_hash_string_callback = int (*)(const char* key, uint32_t len, uint32_t value,
                                            void* user);
int foreach_static_hash_string(const static_hash_string* s, static_hash_string_callback callback,
                               void* user);
// A new hash_string (no value store) of a's non-empty keys, then b's (b wins
// on common keys). Null when memory ran out.
hash_string* merge_static_hash_strings(const static_hash_string* a, const static_hash_string* b);

// Writes version 2. Returns 1, or 0 when the stream reported an error.
int write_static_hash_string(FILE* fp, const static_hash_string* s);
// Reads versions 1 and 2. Null after raising code 0 "Unknown file type."
// (wrong magic, or a truncated or inconsistent body),
// "STATIC_HASH_STRING version 3 not yet implemented\n" or "Unknown version.".
static_hash_string* read_static_hash_string(FILE* fp);
// Opens path (binary), checks that its second word is the type code and
// reads it. Null after raising "Unable to open %s." or "Unknown version in
// %s." (or read_static_hash_string's messages); the file is closed.
static_hash_string* load_static_hash_string(const char* path);

// ---- memory images (mvstd/mmap_image.h) ----
uint64_t size_static_hash_string_image(const static_hash_string* s);
// Lays the image out at target; stores target's address as its base.
uint64_t copy_static_hash_string_image(void* target, const static_hash_string* s);
// Writes the image at the stream's position (a multiple of 8); base 0.
uint64_t write_static_hash_string_image(FILE* fp, const static_hash_string* s);
// A wrapper (owner -1) whose arrays are the image's, after checking every
// pointer and the structure. Null after raising IMAGE_INVALID_MESSAGE. The
// heap form is released with free_static_hash_string(s, -1); the pool form
// goes with the pool.
static_hash_string* offset_pointers_static_hash_string(const void* record, const image_reloc* r);
static_hash_string* offset_pointers_static_hash_string_with_plmr(const void* record,
                                                                 const image_reloc* r, plmr* pool);

// Checks the structure (pairs holds lists ended by MV_END and nothing else,
// each head starts a list no other head names, key offsets inside the
// NUL-terminated key pool, reverse offsets, values).
// Returns 1 when sound, else 0.
int verify_static_hash_string(const static_hash_string* s);

#endif  // MVDT_STATIC_HASH_STRING_H
