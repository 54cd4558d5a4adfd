// Harness shared by the fuzz targets: a condition handler that returns (so a
// reader takes its refusal path instead of ending the process), an allocator
// that fails the run on a block out of proportion to the input (so a tiny
// input asking for gigabytes is a finding; operator new is bounded the same
// way, fuzz_alloc.cpp), the usual input cap, and streams for feeding the input to a FILE reader and
// for reading back what a writer wrote. Header-only; fuzz code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "replay_bound.h"

namespace fuzz_support {

// Inputs above this size are skipped, which keeps every run cheap.
inline constexpr size_t kMaxInput = size_t{1} << 16;

inline void ignore_condition(uint32_t, const char*) {}

// Within a run a block over the bound of replay_bound.h aborts the run;
// outside one, blocks over kMaxBlock fail (the memory handler returns).
inline bool block_allowed(uint64_t n) {
  check_block("the engine's allocator", n);
  return n <= kMaxBlock;
}

inline void* capped_alloc(uint64_t n) {
  return block_allowed(n) ? std::malloc(n ? n : 1) : nullptr;
}
inline void* capped_realloc(void* p, uint64_t n) {
  return block_allowed(n) ? std::realloc(p, n) : nullptr;
}

// Installs ignore_condition as the condition and the memory handler.
inline void ignore_conditions() {
  set_p_catch(ignore_condition);
  set_mem_catch(ignore_condition);
}

// Puts the default condition and memory handlers back.
inline void restore_conditions() {
  reset_p_catch();
  reset_mem_catch();
}

// ignore_conditions plus the capped allocator; undo the allocator with
// reset_mem_functions() at the end of the run.
inline void start_capped_run() {
  ignore_conditions();
  set_mem_functions(capped_alloc, capped_realloc, std::free);
}

// An unnamed temporary file holding the input, rewound (a regular file, so
// a reader knows how many bytes remain). Null when none can be made; the
// caller closes it.
inline FILE* tmpfile_of(const uint8_t* data, size_t size) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (size) std::fwrite(data, 1, size, f);
  std::rewind(f);
  return f;
}

// A read-only memory stream over the input. REQUIRES: size > 0.
inline FILE* memory_stream(const uint8_t* data, size_t size) {
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// Everything in f, read from its start.
inline std::string contents(FILE* f) {
  std::string out;
  std::fflush(f);
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// Runs write(FILE*) on a memory stream. Returns the length written and sets
// *buf to the malloc'ed bytes (the caller frees them); returns 0 and leaves
// *buf alone when no stream can be opened.
template <class Write>
size_t write_to_memory(char** buf, Write write) {
  size_t len = 0;
  FILE* f = open_memstream(buf, &len);
  if (f == nullptr) return 0;
  write(f);
  fclose_file(f);
  return len;
}

// Writes obj to a temporary file, reads those bytes back and writes the copy
// again; aborts when the copy cannot be written or its bytes differ from the
// first writing, and when the copy does not read unless copy_may_fail.
// Nothing is checked when obj does not write or no temporary file can be
// made. The copy is freed with release.
template <class T, class Write, class Read, class Release>
void check_rewrite(T* obj, Write write, Read read, Release release, bool copy_may_fail = false) {
  FILE* g = std::tmpfile();
  if (g != nullptr && write(g, obj)) {
    std::string first = contents(g);
    std::rewind(g);
    if (auto* back = read(g)) {
      FILE* h = std::tmpfile();
      if (h != nullptr && (!write(h, back) || contents(h) != first)) std::abort();
      if (h != nullptr) fclose_file(h);
      release(back);
    } else if (!copy_may_fail) {
      std::abort();  // what was written must read back
    }
  }
  if (g != nullptr) fclose_file(g);
}

// One input through a stream reader: reads an object from a temporary file
// holding the input, exercises it, checks that it writes and reads back to
// the same bytes (check_rewrite) and frees it, with allocations capped for
// the run. Always 0, as libFuzzer expects.
template <class Read, class Exercise, class Write, class Release>
int read_exercise_rewrite(const uint8_t* data, size_t size, Read read, Exercise exercise,
                          Write write, Release release) {
  if (size > kMaxInput) return 0;
  start_capped_run();
  if (FILE* f = tmpfile_of(data, size)) {
    if (auto* obj = read(f)) {
      exercise(obj);
      check_rewrite(obj, write, read, release);
      release(obj);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  restore_conditions();
  return 0;
}

// The same through memory streams: writes obj, reads the bytes back (abort
// when they do not read) and writes the copy again (abort when the two
// writings differ).
template <class T, class Write, class Read, class Release>
void check_memory_rewrite(T* obj, Write write, Read read, Release release) {
  char* first = nullptr;
  size_t n1 = write_to_memory(&first, [&](FILE* f) { write(f, obj); });
  FILE* again = fmemopen(first, n1, "rb");
  auto* back = again ? read(again) : nullptr;
  if (again) fclose_file(again);
  if (back == nullptr) std::abort();
  char* second = nullptr;
  size_t n2 = write_to_memory(&second, [&](FILE* f) { write(f, back); });
  if (n1 != n2 || std::memcmp(first, second, n1) != 0) std::abort();
  std::free(first);
  std::free(second);
  release(back);
}

}  // namespace fuzz_support
