// Fuzz target: read_hterm_info, then a lookup of every symbol.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvdt/alph_o.h"
#include "mvqa/hterm_info.h"
#include "mvstd/bin_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  hterm_info* info = read_hterm_info(fp);
  // The stream is closed before the lookups, so info must not read from it later.
  fclose_file(fp);
  if (info != nullptr) {
    const uint32_t n = info->alphabet->size(info->alphabet);
    // The count comes from the input's own alphabet, so the cap bounds the work: with n = 10000,
    // only symbols 0 to 4095 are looked up.
    for (uint32_t s = 0; s < n && s < 4096; ++s) {
      (void)skip_number_hterm_info(s, info);
      (void)is_nhum_hterm_info(s, info);
    }
    free_hterm_info(info, 0);
  }
  fuzz_support::restore_conditions();
  return 0;
}
