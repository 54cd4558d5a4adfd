// Internal helpers shared by the array and string types (the growable
// arrays of mvstd/grow_array.h, d_int2, d_string, do_tab): element storage
// from the heap or a pool, and the report of a stored array that cannot be
// read. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

struct plmr;

namespace mvstd_detail {

// A zero-filled block of n elements of `elem` bytes, from the pool when it
// is set, else from mem_alloc. Null after the handler returned when no
// memory; element counts whose byte size overflows are reported like a
// failed allocation.
void* new_elements(uint64_t n, uint64_t elem, plmr* pool);

// Reports a block of `bytes` that cannot be had (code 2 through the memory
// handler, "Unable to allocate %u bytes"), as a failed mem_alloc does.
void report_no_memory(uint64_t bytes);

// Raises code 0 with "Truncated or inconsistent <what> data." and returns
// null: the reader's refusal of a stored array.
std::nullptr_t refuse_stored(const char* what, const char* function);

}  // namespace mvstd_detail
