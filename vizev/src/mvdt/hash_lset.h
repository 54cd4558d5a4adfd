// hash_lset: numbers integer sequences (lists of u32 ended by MV_END) in
// order of first appearance.
//
// Subset constructions (determinization, lazy determinization) give their
// state sets ids with it. Each distinct sequence is kept once, packed with its
// MV_END in one shared element store; sequences[i] points at sequence i and
// sequences[0] always holds the start of the store. Ids are dense
// (0 .. count-1), never change while the table lives (doubling re-adds every
// sequence in id order) and restart at 0 after clear_hash_lset.
//
// Lookups use open addressing in a slot table of rint(1.4 x capacity) slots
// guarded by a bit filter (hashes A and B); a sequence whose filter bits are
// not both set is certainly new and is placed from slot C on without any
// comparison. The table doubles when count reaches capacity - 1; clearing
// walks only the slots and filter words that were used.
//
// File form (older header 106, 9002): doc/formats/hash_lset.md. Memory
// images: size/copy/write/offset_pointers below; a table wrapped from an image
// has owner -1 and is read-only (lookup_hash_lset, sequence_of_id_hash_lset
// and get_hash_lset work; find_hash_lset raises code 0 and returns MV_NONE
// for a sequence it does not hold).
//
// Thread-safety: no locks. lookup/get may run in parallel on a table nobody
// modifies; find (which may add) and clear need exclusive access. The verbose
// flag is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/mem.h"

struct d_int;
struct image_reloc;
struct plmr;

// Type code of the file form (after the older header word 106).
inline constexpr uint32_t HASH_LSET_TYPE = 9002;

struct hash_lset_filter {
  uint32_t nb_slots;  // rint(1.4 x capacity)
  uint32_t nb_words;  // nb_slots / 8 + 1 filter words
  uint32_t* slots;    // MV_NONE when empty, else a sequence id
  uint32_t* bits;     // bit x is bit (x mod 16) of word x / 16
};
static_assert(sizeof(hash_lset_filter) == 24);

struct hash_lset {
  int32_t refcount;
  int32_t owner;         // -1 for a table wrapped from a memory image
  uint32_t capacity;     // sequences taken before the table doubles
  uint32_t count;        // sequences held; the id of the next new one
  uint32_t store_size;   // words of the element store
  uint32_t store_used;   // words in use
  uint32_t** sequences;  // capacity entries; entry 0 is the store's start
  hash_lset_filter* filter;
  uint32_t* used_slots;     // slots that received an id, ended by MV_END
  uint32_t* touched_words;  // filter words that received a bit, ended by MV_END
  uint32_t touched_count;   // entries of touched_words before its MV_END
  uint32_t wrap_flags;      // image wrappers: which records the wrapper owns
};
static_assert(sizeof(hash_lset) == 64);
static_assert(offsetof(hash_lset, sequences) == 24 && offsetof(hash_lset, filter) == 32 &&
              offsetof(hash_lset, used_slots) == 40 && offsetof(hash_lset, touched_words) == 48);

// An empty table, or null when capacity or store_size is 0 (or memory cannot
// be had). Caller owns it; release with free_hash_lset or release_hash_lset.
hash_lset* new_hash_lset(uint32_t capacity, uint32_t store_size);

// The id of `sequence` (elements ended by MV_END), adding it as id count when
// absent. Returns MV_NONE when the table cannot grow (memory handler
// returned) or, for an absent sequence, when the table is read-only (after
// raising code 0). REQUIRES: sequence ends with MV_END.
uint32_t find_hash_lset(hash_lset* table, const uint32_t* sequence);

// The id of `sequence`, or MV_NONE when absent; adds nothing.
uint32_t lookup_hash_lset(const hash_lset* table, const uint32_t* sequence);

// The stored sequence of `id` (elements and MV_END), or null when id is not
// below count. Valid until the next add or clear.
const uint32_t* sequence_of_id_hash_lset(const hash_lset* table, uint32_t id);

// Copies sequence `id` with its MV_END to the start of `out` (which grows as
// needed) and returns out's data; null when id is not below count or out
// cannot grow.
int32_t* get_hash_lset(d_int* out, const hash_lset* table, uint32_t id);

// Forgets every sequence (count 0); capacity, store and arrays are kept.
// Nothing for a read-only table.
void clear_hash_lset(hash_lset* table);

// When refcount <= 1 frees the table; otherwise decrements refcount if owner
// equals the stored owner.
void release_hash_lset(hash_lset* table, int32_t owner);

// Frees everything the table holds and the record. Null is allowed. For an
// image wrapper only what the wrapper allocated on the heap is freed.
void free_hash_lset(hash_lset* table);
// Sole owner of a table.
using hash_lset_own = std::unique_ptr<hash_lset, free_fn<free_hash_lset>>;

// Writes the file form: 106, 9002, capacity, store_size, count, then each
// sequence as its length and its elements. Returns 1, or 0 on a write error.
int write_hash_lset(FILE* f, const hash_lset* table);

// Reads the file form into a new table in which every sequence has its former
// id. Raises code 0 with "The file is of incorrect type." and returns null
// when the type is not 9002, and also (the same refusal) when a count or
// length does not fit the bytes that remain, capacity or store_size is 0 or
// too large (beyond the bytes that remain by more than 65536), an element is
// MV_END, or a sequence repeats (it could not keep its id).
hash_lset* read_hash_lset(FILE* f);

// Makes store growth and doubling print their lines on standard error
// ("Augments the size of f[0] from %d to %d.\n", "Doubles the maximum number
// of elements in lset from %d to %d\n"). Process-wide, 0 at start.
void set_verbose_hash_lset(int flag);

// The three hashes of a sequence before the modulo (unsigned, wrapping).
uint32_t hash_a_sequence_lset(const uint32_t* sequence);
uint32_t hash_b_sequence_lset(const uint32_t* sequence);
uint32_t hash_sequence_lset(const uint32_t* sequence);

// Full structural check (tests and tools): ids, slots, store packing,
// terminators and filter bits agree. Returns 1 when every invariant holds.
int verify_hash_lset(const hash_lset* table);

// ---- memory images ----
// Pieces, each 8-aligned: the record; the sequence array (capacity 8-byte
// entries, entry i holding the word position of sequence i in the store)
// followed by the element store (store_size words); the filter record; the
// slots; the bits; used_slots (capacity + 1 words); touched_words
// (2 x capacity + 1 words). doc/formats/hash_lset.md.
uint64_t size_hash_lset_image(const hash_lset* table);
// Lays the image out at `target` (8-aligned, zero-filled or not, room for
// size_hash_lset_image bytes); pointers hold addresses inside target.
// Returns the bytes used.
uint64_t copy_hash_lset_image(void* target, const hash_lset* table);
// Writes the image at the stream's position (a multiple of 8), pointers
// holding file positions. Returns the bytes written, 0 on failure.
uint64_t write_hash_lset_image(FILE* f, const hash_lset* table);
// A read-only table (owner -1) wrapping the image record at `record`: every
// piece is rebased and checked against the reloc's bounds, and counts
// against their limits; null after raising code 0 (IMAGE_INVALID_MESSAGE)
// when a check fails. The wrapper gets a new sequence array pointing into
// the mapped store; the _with_plmr form takes every new record from `pool`
// (heap when null).
hash_lset* offset_pointers_hash_lset(const void* record, const image_reloc* r);
hash_lset* offset_pointers_hash_lset_with_plmr(const void* record, const image_reloc* r,
                                               plmr* pool);
