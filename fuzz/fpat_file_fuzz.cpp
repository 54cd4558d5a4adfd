// Fuzz target: read_fpat (a pattern matcher record) from a stream; a record
// that reads is matched over a fixed text with every match type (and the
// older core), looked up (forwards and backwards) and written again.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvltk/fpat.h"
#include "mvstd/d_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp != nullptr) {
    fpat* p = read_fpat(fp);
    fclose_file(fp);
    if (p != nullptr) {
      d_int* pos = new_d_int(16);
      d_int* types = new_d_int(8);
      for (int type = 0; type < 4; ++type)
        match_fpat(pos, nullptr, types, "ushers said he\x02 hers\x03", p, type);
      match_simple_fpat(pos, nullptr, types, "ushers said he hers", p, 1);
      uint32_t t = 0;
      lookup_fpat(&t, "hers", p);
      lookup_reverse_fpat(&t, nullptr, "hers", p);
      FILE* out = tmpfile();
      if (out != nullptr) {
        write_fpat(out, p);
        fclose(out);
      }
      free_d_int(pos);
      free_d_int(types);
      free_fpat(p, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
