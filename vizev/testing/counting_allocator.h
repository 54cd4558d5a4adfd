// Counts every allocation of the program that includes this header: malloc,
// calloc and realloc are replaced by counting calls of the C library's own,
// and operator new allocates through malloc. It defines those functions, so
// exactly one source file of a program includes it. (GCC takes the replaced
// operators' malloc/free pair for a mismatch once inlined.)
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace counting_allocator {
inline std::atomic<uint64_t> made{0};
// The number of allocations so far.
inline uint64_t count() { return made.load(std::memory_order_relaxed); }
}  // namespace counting_allocator

extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void* malloc(size_t n) {
  counting_allocator::made.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  counting_allocator::made.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  counting_allocator::made.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}
void* operator new(size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
