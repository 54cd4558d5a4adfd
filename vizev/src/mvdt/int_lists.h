// int_lists: small integer keys mapped to lists of fixed-size records kept in
// one growing store, newest first (result and posting lists of the search
// code, category data). Store entry: i32 next offset, then the record's
// bytes. A chain is read exactly counts[key] entries deep.
//
// Thread safety: none.
#ifndef MVDT_INT_LISTS_H
#define MVDT_INT_LISTS_H

#include <cstdint>

struct d_int;
struct d_string;

struct int_lists {
  uint32_t key_count;
  d_int* first;
  d_int* counts;
  d_string* store;
  uint32_t used;         // bytes in use
  uint32_t record_size;  // fixed at creation
};

// Null after the memory handler returned. Free with free_int_lists.
int_lists* new_int_lists(uint32_t record_size);
// Prepends a copy of the record to key's list. 1, or 0 when memory was short.
int add_int_lists(int_lists* l, uint32_t key, const void* record);
// Resizes out to count x record size bytes and fills it with key's records,
// newest first; returns the count (0 for a key at or beyond the key count).
// scratch is not needed and may be null.
uint32_t get_int_lists(d_string* out, uint32_t key, const int_lists* l, d_string* scratch);
// Copies the record at offset into record and returns its next offset; -1
// (after raising code 0) for an offset outside the store.
int32_t read_entry_int_lists(void* record, int32_t offset, const int_lists* l);
// Key count 0, used 0.
void clear_int_lists(int_lists* l);
void free_int_lists(int_lists* l);

#endif  // MVDT_INT_LISTS_H
