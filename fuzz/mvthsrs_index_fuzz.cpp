// Fuzz target: read_index_o (kind word, index_pf with its transducers), then
// lookups, a write and a second read of what was written.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mvthsrs/index_o/index_o.h"
#include "mvthsrs/index_pf/index_pf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp != nullptr) {
    index_o* o = read_index_o(fp);
    fclose_file(fp);
    if (o != nullptr) {
      for (const char* key : {"a", "b", "ab", "zz"}) {
        if (!verify_index_pf(o->index)) std::abort();
        (void)positions_of_index_pf(key, o->index);
      }
      FILE* out = std::tmpfile();
      if (out != nullptr && write_index_o(out, o)) {
        std::rewind(out);
        free_index_o(read_index_o(out));
      }
      if (out != nullptr) fclose_file(out);
      free_index_o(o);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
