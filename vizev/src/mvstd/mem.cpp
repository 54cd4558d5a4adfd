#include "mvstd/mem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mvstd/host_fmt.h"

namespace {

// Process-wide hooks and handler. Atomic (relaxed) so that concurrent readers
// never race with a late installation; they are written during set-up.
std::atomic<mem_alloc_hook> alloc_hook{nullptr};
std::atomic<mem_realloc_hook> realloc_hook{nullptr};
std::atomic<mem_free_hook> free_hook{nullptr};
std::atomic<exception_handler> mem_handler{mem_catch_default};

// Size of the local buffer the failure messages are formatted into.
constexpr size_t kMessageSize = 72;

void report_failure(const char* format, uint64_t size) {
  char message[kMessageSize];
  host_sprintf(message, sizeof message, format, static_cast<unsigned long long>(size));
  mem_throw(MV_MEMORY, message);
}

}  // namespace

void* mem_alloc(uint64_t size) {
  mem_alloc_hook hook = alloc_hook.load(std::memory_order_relaxed);
  void* p = nullptr;
  if (size <= SIZE_MAX) p = hook ? hook(size) : std::malloc(static_cast<size_t>(size));
  if (p == nullptr) report_failure("Unable to allocate %llu bytes", size);
  return p;
}

void* mem_calloc(uint64_t size) {
  if (alloc_hook.load(std::memory_order_relaxed) == nullptr) {
    // calloc hands out fresh pages of large blocks without touching them.
    void* p = size <= SIZE_MAX ? std::calloc(1, size ? static_cast<size_t>(size) : 1) : nullptr;
    if (p == nullptr) report_failure("Unable to allocate %llu bytes", size);
    return p;
  }
  void* p = mem_alloc(size);
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

void* mem_realloc(void* block, uint64_t size) {
  // realloc(p, 0) may free p and return null: the caller would take that for
  // a failure and keep (then free) a block that is gone. A size of 0 keeps a
  // valid block of the smallest size instead.
  if (size == 0) size = 1;
  mem_realloc_hook hook = realloc_hook.load(std::memory_order_relaxed);
  void* p = nullptr;
  if (size <= SIZE_MAX)
    p = hook ? hook(block, size) : std::realloc(block, static_cast<size_t>(size));
  if (p == nullptr) report_failure("Unable to reallocate %llu bytes", size);
  return p;
}

char* mem_strdup(const char* text) {
  if (alloc_hook.load(std::memory_order_relaxed) == nullptr) {
    char* p = ::strdup(text);
    if (p == nullptr) report_failure("Unable to allocate %llu bytes", std::strlen(text) + 1);
    return p;
  }
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(mem_alloc(n));
  if (p != nullptr) std::memcpy(p, text, n);
  return p;
}

void mem_free(void* block) {
  mem_free_hook hook = free_hook.load(std::memory_order_relaxed);
  if (hook)
    hook(block);
  else
    std::free(block);
}

void set_mem_functions(mem_alloc_hook alloc, mem_realloc_hook realloc, mem_free_hook release) {
  alloc_hook.store(alloc, std::memory_order_relaxed);
  realloc_hook.store(realloc, std::memory_order_relaxed);
  free_hook.store(release, std::memory_order_relaxed);
}

int reset_mem_functions() {
  set_mem_functions(nullptr, nullptr, nullptr);
  return 0;
}

void set_mem_catch(exception_handler handler) {
  mem_handler.store(handler ? handler : mem_catch_default, std::memory_order_relaxed);
}

void reset_mem_catch() { set_mem_catch(nullptr); }

int mem_throw(uint32_t code, const char* message) {
  mem_handler.load(std::memory_order_relaxed)(code, message);
  return 1;
}

void mem_catch_default(uint32_t code, const char* message) {
  std::fprintf(stderr, "Caught mem exception, code %u:\n%s\n", code, message ? message : "");
  std::abort();
}
