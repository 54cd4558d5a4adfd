/*
 * Gives containers zero-filled element storage from the heap or a pool, and reports a size that
 * cannot be had or a stored array that cannot be read. Both reports end in a null result when the
 * handler returns, so callers must test for null.
 */
#include "mvstd/array_grow.h"

#include <cstddef>
#include <cstring>

#include "mvstd/base.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace mvstd_detail {

void report_no_memory(uint64_t bytes) {
  char message[72];
  host_sprintf(message, sizeof message, "Unable to allocate %llu bytes",
               static_cast<unsigned long long>(bytes));
  mem_throw(MV_MEMORY, message);
}

void* new_elements(uint64_t n, uint64_t elem, plmr* pool) {
  uint64_t bytes;
  if (!mv_checked_mul(n, elem, &bytes)) bytes = UINT64_MAX;
  // UINT64_MAX doubles as the overflow mark. Pool sizes are 32-bit, so 2^30 elements of 4 bytes
  // are refused there yet still tried on the heap.
  if (bytes == UINT64_MAX || (pool && bytes > UINT32_MAX)) {
    report_no_memory(bytes);
    return nullptr;
  }
  if (pool == nullptr) return mem_calloc(bytes ? bytes : 1);
  void* p = plmr_alloc(pool, static_cast<uint32_t>(bytes));
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

std::nullptr_t refuse_stored(const char* what, const char* function) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, function, "Truncated or inconsistent %s data.", what);
  return nullptr;
}

}  // namespace mvstd_detail
