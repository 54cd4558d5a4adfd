// The global operator new and delete of every fuzz program (the fuzzers and
// the replays): blocks come from malloc, and within a run a block over the
// bound of replay_bound.h aborts with a report, so that a reader sizing a
// std::vector or a new[] from an unchecked count is a finding instead of an
// out-of-memory kill. Also the report shared with the engine's allocator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "replay_bound.h"

namespace fuzz_support {

void report_block_over_bound(const char* how, uint64_t n) {
  std::fprintf(stderr,
               "fuzz: an input of %zu bytes asked %s for a block of %llu bytes (at most %llu)\n",
               replay_input_size, how, static_cast<unsigned long long>(n),
               static_cast<unsigned long long>(replay_block_bound(kMaxBlock, replay_input_size)));
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz_support

namespace {

void* allocate(std::size_t n, std::size_t align) {
  fuzz_support::check_block("operator new", n);
  if (n == 0) n = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(n);
  void* p = nullptr;
  return posix_memalign(&p, align, n) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t n, std::size_t align) {
  void* p = allocate(n, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
