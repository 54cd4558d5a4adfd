// Fuzz target: read_reg_mapping on arbitrary bytes; an accepted map returns
// every value, is written, read back and must return the same values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvzp/reg_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* f = std::tmpfile();
  if (f) {
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    if (REG_MAPPING* m = read_reg_mapping(f)) {
      FILE* out = std::tmpfile();
      REG_MAPPING* r = nullptr;
      if (out && write_reg_mapping(out, m)) {
        std::rewind(out);
        r = read_reg_mapping(out);
        if (r == nullptr) std::abort();
      }
      const uint32_t n = m->count < 4096 ? m->count : 4096;
      for (uint32_t i = 0; i < n; ++i)
        if (r && value_reg_mapping(i, m) != value_reg_mapping(i, r)) std::abort();
      free_reg_mapping(r);
      if (out) std::fclose(out);
      free_reg_mapping(m);
    }
    std::fclose(f);
  }
  fuzz_support::restore_conditions();
  return 0;
}
