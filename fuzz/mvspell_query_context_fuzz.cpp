// Fuzz target: read_query_speller_context; an accepted object is written again and released.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvspell/query_speller_context.h"

// Input passes through a temporary file into the reader, and whatever it accepts goes to the
// writer, whose output is discarded rather than compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (query_speller_context* x = read_query_speller_context(fp)) {
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        write_query_speller_context(sink, x);
        fclose(sink);
      }
      // The release does not depend on the sink, so an object is freed even if /dev/null could not
      // be opened.
      free_query_speller_context(x, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
