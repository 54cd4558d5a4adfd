// hash_string: the engine's chained hash table from strings to numbers.
//
// Keys are zero-terminated texts, byte strings of a given length, or
// (int, text) pairs; values are unsigned integers of at most 99,999,999 so
// that the sentinels MV_NONE (100000000) and MV_END (100000001) never collide
// with a stored value. A table may also keep the reverse mapping from id to
// key (alphabets print the text of an id) and a store of string values.
//
// The bucket count is next_prime(requested size) (mvstd/os_util.h) and never
// changes: chains simply grow, new nodes go to the head of their chain.
// Nodes and key copies come from two pools (default), or from two
// segment_pools in segment mode, whose memory is fixed.
//
// Ids: find_or_add_hash_string gives a new key the next id, which is the
// count of keys added since creation or the last clear. Removing a key does
// not make its id free again: ids are never handed out twice (count drops,
// the next id does not).
//
// Stored forms: the binary file form (type code 8389273, version 3 written,
// 2 and 3 read; doc/formats/hash_string.md) and a relocatable memory image
// (mvstd/mmap_image.h). A table made from an image has owner -1, answers
// lookups, walks, printing and conversion, and refuses every change.
//
// Errors: code 0 through p_throw ("number is too big") or p_throw_at (the
// others); each function states what it returns when the handler returns.
//
// Thread-safety: no locks. A table nobody modifies may be searched from
// several threads; every modifying call needs exclusive access.
#ifndef MVDT_HASH_STRING_H
#define MVDT_HASH_STRING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mvstd/base.h"

struct plmr;
struct d_string;
struct d_int;
struct segment_pool;
struct image_reloc;

// File form type code (the magic word) and versions.
//   v2: each key is followed by one extra stored byte (read only).
//   v3: keys stored as exactly len bytes (current).
inline constexpr uint32_t HASH_STRING_TYPE = 8389273;
inline constexpr uint32_t HASH_STRING_VERSION = 3;
inline constexpr uint32_t HASH_STRING_MIN_VERSION = 2;
// HASH_MAX_VALUE (mvstd/base.h) is the largest value stored silently.

struct hs_node {
  const char* key;  // len bytes followed by a NUL that is not counted
  uint32_t len;     // bytes compared (the NUL included for text keys)
  uint32_t value;
  hs_node* next;
};
static_assert(sizeof(hs_node) == 24);

struct hash_string {
  int32_t refcount;             // 0 at creation
  int32_t owner;                // 0 at creation; -1 for a table made from an image
  plmr* pool;                   // pool the table lives in (null: heap table)
  uint32_t count;               // number of entries
  uint32_t nb_buckets;          // fixed for the table's life
  hs_node** buckets;            // nb_buckets chain heads
  uint32_t* used_buckets;       // buckets that have held a node, then MV_END
  uint32_t used_count;          // entries before the terminator
  uint32_t used_capacity;       // words of used_buckets
  plmr* node_pool;              // pool mode
  plmr* key_pool;               // pool mode
  segment_pool* node_segments;  // segment mode
  segment_pool* key_segments;   // segment mode
  d_string* values;             // optional string values, NUL-separated
  uint32_t values_len;          // bytes of values in use
  uint32_t reverse_len;         // bytes of reverse_keys in use
  d_int* reverse_offsets;       // optional: entry i = offset of the key of id i
  d_string* reverse_keys;       // keys by id, NUL-separated
  uint32_t next_id;             // id of the next new key (find_or_add)
  uint32_t reserved;            // zero
  uint64_t mod_magic;           // fast remainder by nb_buckets
  uint64_t base;                // image layout address (images only)
  plmr* image_pool;             // pool owned by a table wrapped on the heap
};
static_assert(sizeof(hash_string) == 144);

// ---- creation and life ----

// A new heap table of next_prime(size) buckets, with a value store when
// with_values is nonzero. Null when memory ran out (after the memory
// handler returned). Release with release_hash_string or free_hash_string.
hash_string* new_hash_string(uint32_t size, int with_values);
// The same with record, buckets and pools inside `pool` (heap table when
// pool is null); it goes with the pool, and free_hash_string releases
// nothing of it.
hash_string* new_hash_string_in_plmr(uint32_t size, int with_values, plmr* pool);
// Segment mode: nodes from a segment pool of nb_buckets x 48 bytes, keys
// from one of key_bytes_per_bucket x nb_buckets bytes with the size classes
// key_size_classes (ended by MV_END). An add that finds no room fails with
// -1. Null (after raising code 0) when the arena size exceeds 2^31 - 1.
hash_string* new_hash_string_segmented(uint32_t size, int with_values,
                                       const uint32_t* key_size_classes,
                                       uint32_t key_bytes_per_bucket);
// Nothing when owner differs from the stored owner (unless that is -1);
// else frees the table when refcount <= 1, otherwise decrements it.
void release_hash_string(hash_string* t, int32_t owner);
// Frees the table whatever its counts. A table made from an image frees only
// what its wrapper allocated. Null is ignored.
void free_hash_string(hash_string* t);
// Empties the table: count, next id, values and reverse store restart at 0;
// bucket array and pool memory are kept for reuse.
void clear_hash_string(hash_string* t);
// Gives the table a reverse store (id -> key) when it has none. Only keys
// added afterwards through the text-key calls are recorded.
void enable_reverse_hash_string(hash_string* t);
uint32_t count_hash_string(const hash_string* t);

// ---- bucket functions (the stored hash; all arithmetic unsigned 32-bit) ----
uint32_t hash_string_bucket(const char* key, uint32_t nb_buckets);
uint32_t hash_len_string_bucket(const void* bytes, uint32_t len, uint32_t nb_buckets);
uint32_t hash_int_key_bucket(int32_t n, const char* key, uint32_t nb_buckets);

// ---- zero-terminated text keys ----

// Adds key -> value, or sets the value of the first node holding key.
// Returns the count after the call, or -1 when segment memory ran out or
// the table comes from an image. Raises "number is too big" for a value
// above HASH_MAX_VALUE and stores it anyway. REQUIRES: key != nullptr.
int64_t add_hash_string(hash_string* t, const char* key, uint32_t value);
// The value of key, or MV_NONE (also for a null or empty key). A matching
// node whose value is MV_NONE is passed over.
uint32_t find_hash_string(const char* key, const hash_string* t);
// The key's value; when absent adds it with the next id and returns that.
// MV_NONE when the add failed.
uint32_t find_or_add_hash_string(const char* key, hash_string* t);
// Sets the value of every node holding key; adds nothing. Returns 1.
int set_hash_string(hash_string* t, const char* key, uint32_t value);
// Unlinks the first node holding key. Returns the count after the call.
uint32_t remove_hash_string(hash_string* t, const char* key);
// Sets out to the key of id and returns 1; MV_NONE (out untouched) when the
// table has no reverse store or the id was never given.
uint32_t string_of_id_hash_string(d_string* out, uint32_t id, const hash_string* t);
// The first id whose recorded key equals key (linear scan of the reverse
// store); MV_NONE without reverse store, for a null or empty key, or when
// the table is empty.
uint32_t id_of_string_hash_string(const char* key, const hash_string* t);

// ---- byte keys (compared over exactly len bytes) ----
int64_t add_len_hash_string(hash_string* t, const void* bytes, uint32_t len, uint32_t value);
uint32_t find_len_hash_string(const void* bytes, uint32_t len, const hash_string* t);
uint32_t find_or_add_len_hash_string(const void* bytes, uint32_t len, hash_string* t);
int set_len_hash_string(hash_string* t, const void* bytes, uint32_t len, uint32_t value);
// Unlinks every matching node. Returns the count after the call.
uint32_t remove_len_hash_string(hash_string* t, const void* bytes, uint32_t len);

// ---- (int, zero-terminated text) keys ----
int64_t add_int_key_hash_string(hash_string* t, int32_t n, const char* key, uint32_t value);
uint32_t find_int_key_hash_string(int32_t n, const char* key, const hash_string* t);
int set_int_key_hash_string(hash_string* t, int32_t n, const char* key, uint32_t value);
uint32_t remove_int_key_hash_string(hash_string* t, int32_t n, const char* key);

// ---- string values (tables made with a value store) ----
// The value of such a key is the offset of its text in the store.

// Stores text as the key's value (in place when the old text is at least as
// long, else appended). Returns the count, or -1 when the table has no value
// store or memory ran out.
int64_t set_value_hash_string(hash_string* t, const char* key, const char* text);
// The key's offset, out set to its text; MV_NONE and out emptied when absent.
uint32_t get_value_hash_string(d_string* out, const char* key, const hash_string* t);
int64_t set_value_int_key_hash_string(hash_string* t, int32_t n, const char* key, const char* text);
// As get_value_hash_string; out is left untouched when the key is absent.
uint32_t get_value_int_key_hash_string(d_string* out, int32_t n, const char* key,
                                       const hash_string* t);

// ---- whole tables ----

// callback(key, len, value, user) for every node (len as stored), buckets in
// index order, chains head first; stops at the first call returning 0.
using hash_string_callback = int (*)(const char* key, uint32_t len, uint32_t value, void* user);
void foreach_hash_string(const hash_string* t, hash_string_callback callback, void* user);
// "HASH_STRING\n", "%d elements.\n", then "%s :%d\n" per node.
void print_hash_string(FILE* fp, const hash_string* t);
void display_hash_string(const hash_string* t);
// A new table (requested size count) with every (key, value); a value store
// (empty) when the source has one. Null when memory ran out.
hash_string* dup_hash_string(const hash_string* t);
// Clears target, then adds every (key, value) of source.
void copy_hash_string(hash_string* target, const hash_string* source);
// A new table holding a's entries, then b's with value + count(a).
hash_string* concat_hash_strings(const hash_string* a, const hash_string* b);
// A new table (requested size 14057) holding every line of the text file
// with value 1; null after raising "Unable to open %s." with the path.
hash_string* build_membership_from_file_hash_string(const char* path);
// Adds the file's lines not yet present with value 1; raises "Unable to
// open %s." and leaves the table unchanged when the file cannot be opened.
void add_from_file_hash_string(hash_string* t, const char* path);

// ---- binary form ----

// Writes version 3. Returns 1, or 0 when the stream reported an error.
int write_hash_string(FILE* fp, const hash_string* t);
// Reads versions 2 and 3. Null after raising "Incorrect file type" (wrong
// magic, or a truncated or inconsistent body) or "Unknown version".
hash_string* read_hash_string(FILE* fp);
// Reads the form at fp's position as read_hash_string does, with its checks
// and errors, without building the table: visit(bucket, key, len, value,
// user) for each node in stored order (key: the node's len bytes as
// stored, not NUL-terminated), then the reverse store is checked and
// passed over. Sets *nb_buckets (when not null) and returns 1, or 0 after
// raising what read_hash_string raises (visit may have been called).
using hash_string_entry_visitor = void (*)(uint32_t bucket, const char* key, uint32_t len,
                                           uint32_t value, void* user);
int walk_stored_hash_string(FILE* fp, hash_string_entry_visitor visit, void* user,
                            uint32_t* nb_buckets);
// Version 3 into memory at *cursor, which advances. REQUIRES: room for
// serialized_size_hash_string(t) bytes.
void swrite_hash_string(uint8_t** cursor, const hash_string* t);
uint64_t serialized_size_hash_string(const hash_string* t);
// Reads version 3 from at most `size` bytes at *cursor, which advances past
// the table. Null after raising as read_hash_string.
hash_string* sread_hash_string(const uint8_t** cursor, size_t size);

// ---- memory images (mvstd/mmap_image.h) ----
uint64_t size_hash_string_image(const hash_string* t);
// Lays the image out at target and stores target's address as its base.
uint64_t copy_hash_string_image(void* target, const hash_string* t);
// Writes the image at the stream's position (a multiple of 8); base 0.
uint64_t write_hash_string_image(FILE* fp, const hash_string* t);
// A table answering lookups over the image record at `record`: a new record,
// bucket array and node records (from the pool, or from a pool of its own
// for the heap form) leading to the key bytes in the image. Every pointer is
// checked; null after raising IMAGE_INVALID_MESSAGE when one is out of
// bounds, misaligned, or a chain is longer than the table's count.
hash_string* offset_pointers_hash_string(const void* record, const image_reloc* r);
hash_string* offset_pointers_hash_string_with_plmr(const void* record, const image_reloc* r,
                                                   plmr* pool);

// Checks the table's structure (chains in their buckets, counts, used
// list, reverse offsets). Returns 1 when sound, else 0. For tests.
int verify_hash_string(const hash_string* t);

#endif  // MVDT_HASH_STRING_H
