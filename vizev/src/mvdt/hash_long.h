// hash_long: a modifiable chained hash table from u32 keys to u32 values.
//
// Values are limited to 99,999,999 like every hash table of the engine: a
// larger value raises "number is too big" (code 0) and is stored anyway.
// MV_NONE (100000000) means absent. The bucket count is next_prime of the
// requested size and never changes (no rehash). A pair is two cells (key,
// then value) taken from the table's plmr; a bucket's chain holds its pairs
// newest first. The buckets that ever held a pair are listed in used_buckets
// so that clearing touches only them.
//
// File form (982738, version 1): doc/formats/hash_long.md. The read-only
// compact form is static_hash_long; g_hash_long holds one of either.
//
// Thread-safety: no locks. Lookups change nothing and may run in parallel
// on a table nobody modifies; every modifying operation needs exclusive
// access.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mvstd/base.h"

struct plmr;

inline constexpr uint32_t HASH_LONG_MAGIC = 982738;
// v1: count, nb_buckets, per non-empty bucket its index and cells, ended by
//     100000000; the table ends with 100000000.
inline constexpr uint32_t HASH_LONG_VERSION = 1;
// HASH_MAX_VALUE (mvstd/base.h) is the largest value stored silently.

struct hash_long_cell {
  uint32_t n;
  hash_long_cell* next;
};

struct hash_long {
  int32_t refcount;  // 0 at creation
  int32_t owner;     // 0 at creation
  uint32_t count;    // pairs held
  uint32_t nb_buckets;
  hash_long_cell** buckets;  // nb_buckets chains, null when empty
  uint32_t* used_buckets;    // buckets that have held a pair, ended by MV_END
  uint32_t* used_end;        // the MV_END of used_buckets
  uint32_t used_capacity;    // words of used_buckets
  plmr* cell_pool;
};

// Bucket of a key: (key x 62342347 mod 2^32) mod nb_buckets.
uint32_t bucket_hash_long(uint32_t key, uint32_t nb_buckets);

// An empty table of next_prime(size) buckets; null when no memory. Release
// with free_hash_long or release_hash_long.
hash_long* new_hash_long(uint32_t size);
// Sets key to value (the first pair holding key) or adds the pair at the head
// of its chain. Returns the count after the call. A value above 99,999,999
// raises "number is too big" (code 0) and is stored anyway. Returns MV_NONE
// (nothing stored) when no cell can be had.
uint32_t add_hash_long(hash_long* table, uint32_t key, uint32_t value);
// The value of key, or MV_NONE. A pair whose value is MV_NONE is passed over
// when more pairs follow in the chain.
uint32_t find_hash_long(uint32_t key, const hash_long* table);
// Sets the value of every pair of key's bucket that holds key; adds nothing.
// Raises "number is too big" as add_hash_long. Returns 1.
int set_hash_long(hash_long* table, uint32_t key, uint32_t value);
// Unlinks every pair holding key. Returns the count after the call.
uint32_t remove_hash_long(hash_long* table, uint32_t key);
// Empties every used bucket, rewinds the cell pool, count 0.
void clear_hash_long(hash_long* table);
// Nothing when owner differs from the stored owner; else frees the table
// when refcount <= 1 and decrements refcount otherwise.
void release_hash_long(hash_long* table, int32_t owner);
// Frees buckets, used list, cell pool and record. Null is allowed.
void free_hash_long(hash_long* table);
uint32_t count_hash_long(const hash_long* table);
// nb_buckets, 0 for a null table.
uint32_t nb_buckets_hash_long(const hash_long* table);
// A new table of requested size count holding every pair; null when no
// memory.
hash_long* dup_hash_long(const hash_long* table);
// "HASH_LONG\n", "%d elements.\n", then "%d :%d\n" per pair (buckets in
// index order, chains head first).
void print_hash_long(FILE* f, const hash_long* table);
// print_hash_long on standard output.
void display_hash_long(const hash_long* table);

// Writes the file form. A key or value equal to 100000000 cannot be carried
// by it (it ends a bucket's list): raises code 0 "Cannot write 100000000 in a
// hash_long." and returns 0 without writing. Returns 1, or 0 on a write
// error.
int write_hash_long(FILE* f, const hash_long* table);
// Reads the file form. Raises code 0 and returns null: "Incorrect file type
// (%u)\n" with the word read for a wrong magic (and, with 982738, for any
// structure that does not hold: bucket count 0 or above 13845163, bucket
// indices not ascending or out of range, odd cell counts, a key in the wrong
// bucket, pair total different from count, data ending early); "Unknown
// version (%u)\n" for a version other than 1.
hash_long* read_hash_long(FILE* f);
// The bytes swrite_hash_long writes: 16, plus 8 + 8 x pairs per non-empty
// bucket, plus 4.
uint64_t serialized_size_hash_long(const hash_long* table);
// Writes the file form at *cursor (room for serialized_size_hash_long bytes)
// and advances it. Refuses 100000000 as write_hash_long (returns 0).
// Returns 1.
int swrite_hash_long(uint8_t** cursor, const hash_long* table);
// Reads the file form from *cursor, never past `end`, and advances the
// cursor past it. Failures as read_hash_long (the cursor is then left
// where the failing word ended).
hash_long* sread_hash_long(const uint8_t** cursor, const uint8_t* end);

// Structural check (tests and tools): chains, used list and count agree, every
// key sits in its bucket. Returns 1 when every invariant holds.
int verify_hash_long(const hash_long* table);
