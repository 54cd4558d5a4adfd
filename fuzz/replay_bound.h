// The bound on the blocks a replayed input may ask for (fuzz_support.h);
// no other dependency, so that every replay program can set it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_support {

// The size of the input being run, set before each run by the replay
// program and by the entry point of a fuzzer (fuzzer_entry.cpp), and put
// back to SIZE_MAX after it: outside a run nothing is bounded.
inline size_t replay_input_size = SIZE_MAX;

// Blocks above this are out of proportion to any input (at most 64 KiB):
// caps the cost of a large count in a tiny input.
inline constexpr uint64_t kMaxBlock = uint64_t{1} << 24;

// The largest block an input may ask for: the cap plus 256 bytes per input
// byte. A reader must size what it allocates from counts checked against the
// bytes that remain, so a larger request is a fault of the reader: the run
// fails (a finding, under a fuzzer and in a replay alike) instead of refusing
// the block. This holds for the engine's allocator (fuzz_support.h) and for
// operator new (fuzz_alloc.cpp).
inline uint64_t replay_block_bound(uint64_t cap, size_t size) { return cap + 256 * uint64_t{size}; }

// Reports a block over the bound on standard error and aborts; `how` names
// the allocator that was asked.
[[noreturn]] void report_block_over_bound(const char* how, uint64_t n);

// Aborts (report_block_over_bound) when a run is going on and n is over its
// bound; 1 otherwise.
inline bool check_block(const char* how, uint64_t n) {
  if (replay_input_size != SIZE_MAX && n > replay_block_bound(kMaxBlock, replay_input_size))
    report_block_over_bound(how, n);
  return true;
}

// Sets the input size for one run of f(data, size) and puts it back after.
template <class F>
int bounded_run(F f, const uint8_t* data, size_t size) {
  replay_input_size = size;
  const int rc = f(data, size);
  replay_input_size = SIZE_MAX;
  return rc;
}

}  // namespace fuzz_support
