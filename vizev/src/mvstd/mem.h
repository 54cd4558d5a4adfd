// Memory hooks of the engine.
//
// The engine never calls the run-time allocator directly: every block comes
// from mem_alloc/mem_calloc/mem_realloc/mem_strdup and goes back through
// mem_free. These forward to three hooks that an embedding program may
// install together (set_mem_functions), or to malloc/realloc/free when none
// are installed. A failed allocation is reported to the memory handler
// (set_mem_catch) with code MV_MEMORY (2) and the text
// "Unable to allocate %u bytes" (or "Unable to reallocate %u bytes") filled
// with the size; when the handler returns, the call returns null.
//
// Inside the engine, temporaries are held by owning handles whose deleter is
// the type's own free function, for example
//   using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
//
// Thread-safety: the hooks and the handler are process-wide. Install them
// during set-up, before engine code runs on other threads; the allocation
// functions themselves are as thread-safe as the installed hooks.
#pragma once

#include <cstdint>

#include "mvstd/base.h"

using mem_alloc_hook = void* (*)(uint64_t size);
using mem_realloc_hook = void* (*)(void* block, uint64_t size);
using mem_free_hook = void (*)(void* block);

// The three hooks; installed and cleared together. A null member means the
// run-time library's function.
struct mem_hooks {
  mem_alloc_hook alloc;
  mem_realloc_hook realloc;
  mem_free_hook free;
};

// Returns a block of `size` bytes (not zero-filled) from the allocation hook
// or malloc. On failure calls the memory handler with code 2 and
// "Unable to allocate %u bytes"; returns null if the handler returns.
// Caller owns the block; release it with mem_free.
void* mem_alloc(uint64_t size);

// mem_alloc, then zero-fills the block. Null (nothing written) on failure.
void* mem_calloc(uint64_t size);

// Resizes `block` (null allowed) through the reallocation hook or realloc.
// On failure calls the memory handler with code 2 and
// "Unable to reallocate %u bytes"; returns null if the handler returns, and
// `block` is then still valid and owned by the caller. A size of 0 is taken
// as 1: the result is a valid block the caller frees, never a freed one.
void* mem_realloc(void* block, uint64_t size);

// A copy of `text`: strdup when no allocation hook is installed, otherwise
// mem_alloc(strlen + 1) and a copy. Null (after the memory handler returned)
// on failure. REQUIRES: text is not null. Caller frees with mem_free.
char* mem_strdup(const char* text);

// Releases a block through the release hook or free. Null is allowed.
void mem_free(void* block);

// Installs the three hooks at once (null members mean the run-time
// library's). Blocks obtained under one set of hooks must be released under
// the same set; existing blocks are not touched.
void set_mem_functions(mem_alloc_hook alloc, mem_realloc_hook realloc, mem_free_hook release);

// Clears all three hooks (back to the run-time library). Returns 0.
int reset_mem_functions();

// Installs the memory handler (null reinstalls mem_catch_default).
void set_mem_catch(exception_handler handler);

// Reinstalls mem_catch_default.
void reset_mem_catch();

// Calls the memory handler with the arguments; returns 1 when it returns.
int mem_throw(uint32_t code, const char* message);

// The default memory handler: prints "Caught mem exception, code %u:\n%s\n"
// on standard error and aborts the process at once. Programs that must clean
// up install their own handler.
[[noreturn]] void mem_catch_default(uint32_t code, const char* message);

// Deleter for std::unique_ptr that calls a free function of the engine:
//   std::unique_ptr<d_int, free_fn<free_d_int>> a(new_d_int(10));
// F is called with the pointer; null pointers are not passed to it.
template <auto F>
struct free_fn {
  template <class T>
  void operator()(T* p) const noexcept {
    F(p);
  }
};

// Deleter for blocks from mem_alloc.
struct mem_free_deleter {
  void operator()(void* p) const noexcept { mem_free(p); }
};
