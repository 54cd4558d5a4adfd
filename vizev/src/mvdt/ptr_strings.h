// ptr_strings: sparse array of text slots, each a d_string created on first
// store and reused afterwards, optionally inside a plmr (character tables,
// concept and category builders).
//
// Reference counted (0 and owner 0 at creation); released with
// release_ptr_strings. Thread safety: none.
#ifndef MVDT_PTR_STRINGS_H
#define MVDT_PTR_STRINGS_H

#include <cstdint>

struct d_ptr;
struct plmr;

struct ptr_strings {
  int32_t refcount;
  int32_t owner;
  uint32_t highest;    // largest index ever set (0 also when nothing is set)
  d_ptr* slots;        // d_string pointers, null for slots never set
  plmr* pool;          // or null
  int32_t pool_owned;  // 1 when the pool was created for this record
};

// No pool. Null after the memory handler returned.
ptr_strings* new_ptr_strings(uint32_t capacity);
// Slot array and slot strings in the pool given; with null, in a pool of its
// own (first block 8192 bytes) that the record owns.
ptr_strings* new_ptr_strings_in_plmr(uint32_t capacity, plmr* pool);
// set_n_ptr_strings with the text's length.
const char* set_ptr_strings(ptr_strings* p, uint32_t index, const char* text);
// Creates the slot's d_string when missing (capacity length + 10), raises the
// highest index, copies the first length bytes and a terminating zero.
// Returns the stored text, or null when memory was short.
const char* set_n_ptr_strings(ptr_strings* p, uint32_t index, const char* text, uint64_t length);
// The slot's text; null for a slot never set or beyond.
const char* get_ptr_strings(const ptr_strings* p, uint32_t index);
// Empties every slot string from 0 to the highest index; slots stay.
void clear_ptr_strings(ptr_strings* p);
// Appends the non-empty strings of other, in index order, at the indexes
// after the last one p uses (from 0 when p holds nothing). Returns the
// number appended.
uint32_t append_ptr_strings(ptr_strings* p, const ptr_strings* other);
// Nothing unless owner matches; reference count 2 or more is decremented;
// else frees the slot strings, the slot array, the pool when owned and the
// record.
void release_ptr_strings(ptr_strings* p, int32_t owner);

#endif  // MVDT_PTR_STRINGS_H
