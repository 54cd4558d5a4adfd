// Fuzz target: read_rspeller; an accepted object is written again and released.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvspell/rule_speller.h"

// Bytes accepted by the reader are serialized once to /dev/null, which tries the writer on unusual
// but accepted objects without checking what it produced.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (rspeller* x = read_rspeller(fp)) {
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        write_rspeller(sink, x);
        fclose(sink);
      }
      free_rspeller(x, 0);
    }
    // Refused input also arrives here, so the temporary file is closed either way.
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
