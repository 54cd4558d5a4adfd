// Fuzz target of read_tr_l143. A body that reads must pass verify_tr_l143,
// answer lookups and rank walks inside its states, and read back from its
// own writing to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvfs/tr_l143.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (TR_L143* t = read_tr_l143(f)) {
      if (!verify_tr_l143(t)) std::abort();
      (void)lookup_tr_l143("ab", t);
      if (d_string* s = new_d_string(10)) {
        for (uint32_t r = 0; r < 4; ++r) (void)nb_to_dstring_tr_l143(s, r, t);
        free_d_string(s);
      }
      fuzz_support::check_rewrite(t, write_tr_l143, read_tr_l143, destroy_tr_l143);
      destroy_tr_l143(t);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
