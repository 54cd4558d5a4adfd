// do_tab: a growable table of fixed-size records.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>

struct do_tab {
  char* data;
  uint32_t byte_size;    // count * record_size
  uint32_t count;        // records
  uint32_t record_size;  // bytes per record
};

// Data of n * size bytes (not zero-filled). Null when no memory or when
// n * size does not fit in 32 bits. Caller frees with free_do_tab.
do_tab* new_do_tab(uint32_t n, uint32_t size);
// The address of record i, or null when i is not below the count.
void* get_do_tab(const do_tab* t, uint32_t i);
// Raises code 0 with "wrong size for do_tab" and stores nothing when size
// differs from the record size. Beyond the count grows to 2i + 1 records
// (new bytes zero). Returns the address of the stored record, or null.
void* set_do_tab(do_tab* t, uint32_t i, const void* record, uint32_t size);
void zero_do_tab(do_tab* t);
void free_do_tab(do_tab* t);
