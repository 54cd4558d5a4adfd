// Fuzz target of the concept matcher's option block reader: an accepted
// context must write and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvtcat/tx/tx_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_tx_context, [](tx_context*) {},
      [](FILE* g, tx_context* x) { return write_tx_context(g, x); },
      [](tx_context* x) { free_tx_context(x, 0); });
}
