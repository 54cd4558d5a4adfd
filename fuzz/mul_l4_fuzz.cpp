// Fuzz target of read_mul_l4: a body is refused, or read into an automaton
// whose arrivals lie below its state count and whose transition lists are
// sorted; written and read again it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvfs/mul_l4.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (MUL_L4* m = read_mul_l4(f)) {
      for (uint32_t s = 0; s < m->nb_states; ++s)
        for (const mul_l4_trans* t = m->state[s]->first; t; t = t->next)
          if (t->labels[m->nb_bands] >= m->nb_states) std::abort();
      if (!is_sorted_mul_l4(m, nullptr)) std::abort();
      fuzz_support::check_rewrite(
          m, write_mul_l4, read_mul_l4, [](MUL_L4* back) { release_mul_l4(back, 0); },
          /*copy_may_fail=*/true);
      release_mul_l4(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
