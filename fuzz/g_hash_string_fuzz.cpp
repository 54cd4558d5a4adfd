// Fuzz target: read_g_hash_string; an accepted holder answers lookups and
// writes again.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvdt/g_hash_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// Reads a table from a memory stream and, if one is accepted, does one lookup and one write whose
// results are dropped, so a run fails only by crashing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input leaves here because memory_stream requires size > 0.
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp) {
    if (g_hash_string* h = read_g_hash_string(fp)) {
      (void)find_g_hash_string("alpha", h);
      FILE* out = tmpfile();
      if (out) {
        (void)write_g_hash_string(out, h);
        fclose(out);
      }
      free_g_hash_string(h, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
