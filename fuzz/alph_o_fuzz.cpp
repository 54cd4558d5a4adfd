// Fuzz target: read_alph_o over a stream holding up to four alphabet forms
// (references through file cookies included).
#include <cstdint>
#include <cstdio>
#include <set>

#include "fuzz_support.h"
#include "mvdt/alph_o.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  std::set<alph_o*> seen;
  for (int i = 0; i < 4; ++i) {
    alph_o* a = read_alph_o(fp);
    if (a == nullptr) continue;
    // A reference to an object already read gives the same object.
    if (seen.insert(a).second) (void)find_alph_o(a, "x");
  }
  fclose_file(fp);
  for (alph_o* a : seen) release_alph_o(a, 0);
  fuzz_support::restore_conditions();
  return 0;
}
