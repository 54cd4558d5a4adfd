// The bound on the blocks a replayed input may ask for (fuzz_support.h);
// no other dependency, so that every replay program can set it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_support {

// The size of the input being replayed, set by the replay program before
// each run; SIZE_MAX under a fuzzer, where the size is not known here.
inline size_t replay_input_size = SIZE_MAX;

// The largest block a replayed input may ask for: the fuzzer's cap plus 256
// bytes per input byte. A reader must size what it allocates from counts
// checked against the bytes that remain, so a larger request is a fault of
// the reader: the replay fails instead of refusing the block.
inline uint64_t replay_block_bound(uint64_t cap, size_t size) { return cap + 256 * uint64_t{size}; }

}  // namespace fuzz_support
