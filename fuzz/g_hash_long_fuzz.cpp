// Fuzz target of read_g_hash_long: the bytes must be refused or give a
// holder that answers lookups and writes back (frozen) and reads again to the
// same answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvdt/g_hash_long.h"
#include "mvdt/hash_long.h"
#include "mvdt/static_hash_long.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (!f) return 0;
  g_hash_long* g = read_g_hash_long(f);
  std::fclose(f);
  if (g) {
    uint32_t answers[32];
    for (uint32_t k = 0; k < 32; ++k) answers[k] = find_g_hash_long(k * 40503u, g);
    FILE* h = std::tmpfile();
    if (h && write_g_hash_long(h, g)) {
      std::rewind(h);
      g_hash_long* back = read_g_hash_long(h);
      if (back) {
        for (uint32_t k = 0; k < 32; ++k)
          if (find_g_hash_long(k * 40503u, back) != answers[k]) std::abort();
        free_g_hash_long(back, back->owner);
      }
    }
    if (h) std::fclose(h);
    free_g_hash_long(g, g->owner);
  }
  reset_mem_functions();
  return 0;
}
