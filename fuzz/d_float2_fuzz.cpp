// Fuzz target: read_d_float2, then a round trip through write_d_float2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvdt/d_float2.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// Reads the input as an in-memory stream; a table that is accepted goes out to a temporary file
// and back in, and the run aborts unless the second read succeeds with the same row count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp) {
    if (d_float2* t = read_d_float2(fp)) {
      FILE* out = tmpfile();
      // If the temporary file or the write fails, the comparison is skipped.
      if (out && write_d_float2(out, t)) {
        rewind(out);
        d_float2* r = read_d_float2(out);
        if (!r || r->row_count != t->row_count) std::abort();
        free_d_float2(r);
      }
      if (out) fclose(out);
      free_d_float2(t);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
