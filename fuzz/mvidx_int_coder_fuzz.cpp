// Fuzz target: the integer code file reader on arbitrary bytes. An accepted
// code decodes the input's bytes as a block within its count and never
// yields a value it does not hold; the block file tool decodes or refuses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "fuzz_support.h"
#include "mvidx/int_coder.h"
#include "mvstd/d_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    int_coder* c = new_int_coder(16);
    if (read_int_coder(f, c)) {
      std::unordered_set<uint32_t> known(c->symbol_values.begin(), c->symbol_values.end());
      d_int* out = new_d_int(16);
      if (out) {
        const uint32_t n = decode_block_int_coder(out, data, size, 1000, c);
        if (n > 1000) std::abort();
        for (uint32_t i = 0; i < n; ++i)
          if (!known.count(static_cast<uint32_t>(get_d_int(out, i)))) std::abort();
        free_d_int(out);
      }
    }
    free_int_coder(c);
    std::rewind(f);
    FILE* g = std::tmpfile();
    if (g) {
      decompress_blocks(g, f);
      std::fclose(g);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
