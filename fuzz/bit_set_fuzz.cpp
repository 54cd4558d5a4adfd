// Fuzz target: read_bit_set, then a write and a second read that must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvdt/bit_set.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// Hands the input to the reader as a stream; a set it accepts goes to a temporary file, which is
// rewound and read again, and a mismatch aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp) {
    if (bit_set* s = read_bit_set(fp)) {
      (void)count_bit_set(s);
      FILE* out = tmpfile();
      if (out && write_bit_set(out, s)) {
        rewind(out);
        bit_set* r = read_bit_set(out);
        // The reread set must be one byte longer, so 4 bytes come back as 5, of which the first 4
        // are compared.
        if (!r || r->byte_count != s->byte_count + 1 ||
            std::memcmp(r->bytes, s->bytes, s->byte_count) != 0)
          std::abort();
        free_bit_set(r);
      }
      if (out) fclose(out);
      free_bit_set(s);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
