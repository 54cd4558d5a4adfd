// Keyed value lists: small integer keys (0, 1, 2, ...) mapped to lists of
// values kept in one growing store and chained by offsets, so that adding a
// value costs one append and no per-key allocation.
//
// int_multimap: key -> list of byte strings of any length (node attributes of
// the named tree, field values of the index). Two forms chosen at creation:
// newest first (values chained in front; the store starts at offset 0) and
// in order (values chained at the tail; the store starts at offset 1 so that
// a first offset of 0 means "no value"). A chain is always read exactly
// counts[key] entries deep.
//
// Store entry at offset o: i32 next offset, u32 length, the value's bytes.
//
// Thread safety: none; an instance belongs to one thread.
#ifndef MVDT_INT_MULTIMAP_H
#define MVDT_INT_MULTIMAP_H

#include <cstdint>

struct d_int;
struct d_string;
struct d_strings;

struct int_multimap {
  uint32_t key_count;  // one more than the largest key used
  d_int* first;        // per key, offset of its first value
  d_int* counts;       // per key, number of values
  d_string* store;     // entries
  uint32_t used;       // bytes of the store in use
  int32_t in_order;    // 1 for the in-order form
  d_int* last;         // per key, offset of its last value (in-order form)
};

// Null after the memory handler returned. Free with free_int_multimap.
int_multimap* new_int_multimap(int in_order);
// Appends a value of length bytes under key. 1, or 0 when memory was short
// (nothing added).
int add_int_multimap(int_multimap* m, uint32_t key, uint32_t length, const void* bytes);
// Values under key; 0 for a key at or beyond the key count.
uint32_t count_int_multimap(uint32_t key, const int_multimap* m);
// Copies the i-th value of key (0 = first in chain order, the newest) into
// out (with a zero byte after it) and returns its length; 0 when key or i is
// out of range. Newest-first form only: on an in-order map raises code 0
// "not implemented yet!\n" and returns 0.
uint32_t get_int_multimap(d_string* out, uint32_t key, uint32_t i, const int_multimap* m);
// Stores every value of key, in chain order, at out indexes 0, 1, ... (as
// texts: a value ends at its first zero byte) and returns their number.
// scratch may be null. Newest-first form only, as get_int_multimap.
uint32_t get_all_int_multimap(d_strings* out, uint32_t key, const int_multimap* m,
                              d_string* scratch);
// Copies the entry at offset into out (with a zero byte after it), stores
// its length and returns its next offset. Offset -1, or an offset outside
// the store, gives length 0 and result 0 (the latter after raising code 0).
int32_t get_entry_text_table(d_string* out, uint32_t* length, int32_t offset,
                             const int_multimap* m);
// Key count 0, used 0 (1 and first zero-filled in the in-order form).
void clear_int_multimap(int_multimap* m);
// Frees the arrays, the store and the record. Accepts null.
void free_int_multimap(int_multimap* m);

#endif  // MVDT_INT_MULTIMAP_H
