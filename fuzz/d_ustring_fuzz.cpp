// Fuzz target: read_d_ustring, and the UTF-16 line reader over the same
// bytes.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// Tries both readers on one stream: the second starts again from the first byte, whatever the
// first consumed or refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp) {
    if (d_ustring* s = read_d_ustring(fp)) free_d_ustring(s);
    rewind(fp);
    d_ustring* line = new_d_ustring(8);
    int order = 0;
    // order is kept across calls, so each line sees what earlier ones left there; k & 1 alternates
    // the last argument between 0 and 1.
    for (int k = 0; line && k < 100000 && fgets_d_ustring(line, fp, &order, k & 1); k++) {
    }
    free_d_ustring(line);
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
