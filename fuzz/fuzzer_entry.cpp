// The entry point of a libFuzzer target: the target's own entry point is
// compiled renamed to fuzz_target_entry (a generated wrapper), and this one
// runs it with the input's size set, so that the allocation bound of
// replay_bound.h holds under the fuzzer as in a replay.
#include <cstddef>
#include <cstdint>

#include "replay_bound.h"

extern "C" int fuzz_target_entry(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::bounded_run(fuzz_target_entry, data, size);
}
