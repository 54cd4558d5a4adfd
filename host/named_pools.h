// Named pools: memory pools that a module asks the host for by name through
// the services record (word 82, slot 6), for memory it keeps across calls.
//
// A named pool is a host pool (host_pool.h): slot 3 allocates (size, 0,
// flags; 0x80000000 zero-fills), slot 4 frees one block, slot 2 frees every
// block of the pool at once; slots 0 and 1 work as for the other host pools.
// Each request makes a new pool, also for a name already given. The pool
// records live until the host ends; destroying a pool frees its memory.
//
// Thread-safety: not thread-safe; modules call the host from one thread.
#pragma once

#include <cstdint>

#include "qel_abi.h"

namespace qel {

// The parameter record of the request: three words, the first 0 or
// 0x80000000 (allocations say for themselves whether they are zero-filled,
// so the word is accepted either way), the second 0, the third the pool's
// name (zero-terminated).
struct named_pool_request {
  uint64_t flags;
  uint64_t reserved;
  const char* name;
};

// Slot 6: a new pool with the request's name, or null after logging an
// error when the request or its name is missing.
void* create_named_pool(services_record* services, const void* request);

// The number of named pools made so far.
uint64_t named_pool_count();

}  // namespace qel
