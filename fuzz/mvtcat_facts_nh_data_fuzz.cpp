// Fuzz target: read_nh_data, then a write and a second read that must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/nh_history.h"

// Data accepted from the input is written to a second temporary file and read from there again.
// Output reported as written must be readable, and an abort turns a disagreement into a crash that
// the fuzzer records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp != nullptr) {
    nh_data* d = read_nh_data(fp);
    fclose_file(fp);
    if (d != nullptr) {
      FILE* out = std::tmpfile();
      if (out != nullptr && write_nh_data(out, d)) {
        std::rewind(out);
        nh_data* again = read_nh_data(out);
        // Only the presence of names is compared: both null or both set passes, one of each
        // aborts.
        if (again == nullptr || (again->names == nullptr) != (d->names == nullptr)) std::abort();
        free_nh_data(again, 0);
      }
      if (out != nullptr) fclose_file(out);
      free_nh_data(d, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
