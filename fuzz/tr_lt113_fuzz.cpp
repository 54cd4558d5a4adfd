// Fuzz target of read_tr_lt113: a body is refused, or read into an object that
// verifies (runs ended, targets naming states) and walks through its slots;
// written and read again it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_walk.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_lt113.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (TR_LT113* x = read_tr_lt113(f)) {
      if (!verify_tr_lt113(x, nullptr, nullptr)) std::abort();
      FSOBJECT* w = tr_lt113_fso_wrap(x);
      if (w != nullptr) {
        fuzz_support::walk_fso(w);
        free_fso_surface(&w);
      }
      fuzz_support::check_rewrite(
          x, write_tr_lt113, read_tr_lt113,
          [](TR_LT113* back) { free_tr_lt113(back, back->owner); }, /*copy_may_fail=*/true);
      free_tr_lt113(x, x->owner);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
