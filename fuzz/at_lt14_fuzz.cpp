// Fuzz target of read_at_lt14: a body is refused, or read into an object that
// verifies (runs ended, targets naming states) and walks through its slots;
// written and read again it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_walk.h"
#include "mvfs/at_lt14.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (AT_LT14* x = read_at_lt14(f)) {
      if (!verify_at_lt14(x)) std::abort();
      FSOBJECT* w = at_lt14_fso_wrap(x);
      if (w != nullptr) {
        fuzz_support::walk_fso(w);
        free_fso_surface(&w);
      }
      fuzz_support::check_rewrite(
          x, write_at_lt14, read_at_lt14, [](AT_LT14* back) { destroy_at_lt14(back); },
          /*copy_may_fail=*/true);
      destroy_at_lt14(x);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
