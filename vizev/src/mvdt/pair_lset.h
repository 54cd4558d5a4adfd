// pair_lset: numbers (u32, u32) pairs in order of first appearance.
//
// Intersection, composition and application number pairs of states with it.
// Pair i is (firsts[i], seconds[i]); ids are dense (0 .. count-1), never
// change while the table lives (growth re-adds every pair in id order) and
// restart at 0 after clear_pair_lset.
//
// Lookups go through open addressing in a slot table of rint(1.4 x capacity)
// slots guarded by a bit filter: a pair whose two filter bits (hash1, hash2)
// are not both set is certainly new and is placed from slot hash3 on without
// any comparison. Probing steps from slot j to (j + 1) mod (nb_slots - 1).
// The table doubles its capacity when count reaches capacity - 1. Clearing
// walks only the slots and filter words that were used.
//
// No file form. Memory images (mvstd/image.h family): the record, the pairs
// record with firsts and seconds, the filter record with slots and bits,
// used_slots and touched_words, each on an 8-byte boundary. A table wrapped
// from an image has owner -1 and is read-only: find_pair_lset and
// get_pair_lset work on it, adding raises code 0 and returns MV_NONE.
//
// Thread-safety: no locks. Lookups (find_pair_lset, get_pair_lset) may run in
// parallel on a table nobody modifies; adding and clearing need exclusive
// access. The verbose flag is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/mem.h"

struct image_reloc;
struct plmr;

struct pair_lset_pairs {
  uint32_t* firsts;   // capacity words
  uint32_t* seconds;  // capacity words
};
static_assert(sizeof(pair_lset_pairs) == 16);

struct pair_lset_filter {
  uint32_t nb_slots;  // rint(1.4 x capacity)
  uint32_t nb_words;  // nb_slots / 16 + 1 filter words
  int32_t* slots;     // -1 when empty, else a pair id
  uint32_t* bits;     // bit x is bit (x mod 16) of word x / 16
};
static_assert(sizeof(pair_lset_filter) == 24);

struct pair_lset {
  int32_t refcount;
  int32_t owner;      // -1 for a table wrapped from a memory image
  uint32_t capacity;  // pairs taken before the table doubles
  uint32_t count;     // pairs held; the id of the next new pair
  pair_lset_pairs* pairs;
  pair_lset_filter* filter;
  uint32_t* used_slots;     // slots that received an id, ended by MV_END
  uint32_t* touched_words;  // filter words that received a bit, ended by MV_END
  uint32_t touched_count;   // entries of touched_words before its MV_END
  uint32_t wrap_flags;      // image wrappers: which records the wrapper owns
};
static_assert(sizeof(pair_lset) == 56);
static_assert(offsetof(pair_lset, pairs) == 16);
static_assert(offsetof(pair_lset, filter) == 24);
static_assert(offsetof(pair_lset, used_slots) == 32);
static_assert(offsetof(pair_lset, touched_words) == 40);

// An empty table: all slots -1, all filter words 0. A capacity below 2 is
// taken as 2 (smaller tables cannot probe). Returns null when memory cannot
// be had (after the memory handler returned). Caller owns the table; release
// it with free_pair_lset or release_pair_lset.
pair_lset* new_pair_lset(uint32_t capacity);

// The id of (a, b), adding it as id count when absent; the table doubles when
// count reaches capacity - 1. Returns MV_NONE when the table cannot grow
// (memory handler returned) or is read-only (raises code 0).
uint32_t find_or_add_pair_lset(pair_lset* table, uint32_t a, uint32_t b);

// The id of (a, b), or MV_NONE when absent; adds nothing.
uint32_t find_pair_lset(const pair_lset* table, uint32_t a, uint32_t b);

// Stores the pair of `id` in *a and *b. An id not below count stores MV_NONE
// in both. REQUIRES: a, b not null.
void get_pair_lset(uint32_t* a, uint32_t* b, uint32_t id, const pair_lset* table);

// Forgets every pair (count 0); capacity and arrays are kept. Cost follows
// what was used since the last clear. Nothing for a read-only table.
void clear_pair_lset(pair_lset* table);

// When refcount <= 1 frees the table; otherwise decrements refcount if owner
// equals the stored owner.
void release_pair_lset(pair_lset* table, int32_t owner);

// Frees every member and the record. Null is allowed. For an image wrapper
// only the records the wrapper allocated on the heap are freed.
void free_pair_lset(pair_lset* table);
// Sole owner of a table.
using pair_lset_own = std::unique_ptr<pair_lset, free_fn<free_pair_lset>>;

// The three hashes of a pair, modulo n (unsigned 32-bit, wrapping).
// REQUIRES: n != 0.
uint32_t hash1_pair_lset(uint32_t a, uint32_t b, uint32_t n);
uint32_t hash2_pair_lset(uint32_t a, uint32_t b, uint32_t n);
uint32_t hash3_pair_lset(uint32_t a, uint32_t b, uint32_t n);

// Makes growth print "Augments the maximum number of elements in lset from
// %d to %d\n" on standard error. Process-wide, 0 at start.
void set_verbose_pair_lset(int flag);

// Consistency check used by the structure checks of the objects holding a
// pair_lset; examines nothing. Returns 1.
int check_pair_lset(const pair_lset* table);

// Full structural check (tests and tools): every id below count sits in
// exactly one used slot that is reachable from its hash3 slot, its filter
// bits are set, and used_slots/touched_words are terminated. Returns 1 when
// every invariant holds, else 0.
int verify_pair_lset(const pair_lset* table);

// ---- memory images ----
// Pieces, each 8-aligned: the record; the pairs record followed by firsts and
// seconds (capacity words each); the filter record; the slots; the bits;
// used_slots (capacity + 1 words); touched_words (2 x capacity + 2 words).
uint64_t size_pair_lset_image(const pair_lset* table);
// Lays the image out at `target` (8-aligned, room for size_pair_lset_image
// bytes); pointers hold addresses inside target. Returns the bytes used.
uint64_t copy_pair_lset_image(void* target, const pair_lset* table);
// Writes the image at the stream's position (a multiple of 8), pointers
// holding file positions. Returns the bytes written, 0 on failure.
uint64_t write_pair_lset_image(FILE* f, const pair_lset* table);
// A read-only table (owner -1) wrapping the image record at `record`, every
// piece rebased and checked against the reloc's bounds; null after raising
// code 0 (IMAGE_INVALID_MESSAGE) when a check fails. The _with_plmr form
// takes the new records from `pool` (heap when null).
pair_lset* offset_pointers_pair_lset(const void* record, const image_reloc* r);
pair_lset* offset_pointers_pair_lset_with_plmr(const void* record, const image_reloc* r,
                                               plmr* pool);
