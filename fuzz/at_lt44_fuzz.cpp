// Fuzz target of read_at_lt44: a body is refused, or read into an automaton
// that passes its structural check (lists in state order, ended, arrivals in
// range); written and read again it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvfs/at_lt44.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (AT_LT44* m = read_at_lt44(f)) {
      if (!assert_struct_at_lt44(m)) std::abort();
      fuzz_support::check_rewrite(
          m, write_at_lt44, read_at_lt44, [](AT_LT44* back) { free_at_lt44_builder(back, 0); },
          /*copy_may_fail=*/true);
      free_at_lt44_builder(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
