// Fuzz target: the term index record reader (versions 1 to 3) on arbitrary
// bytes. An accepted record must have consistent term arrays, its postings
// must read within the in-memory list, and it must write and read back to
// the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_postings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (mv_index* x = read_idx_mv_index(f)) {
      if (x->ft.size() != x->max_term + 1u || x->tdpos.size() != x->ft.size()) std::abort();
      std::vector<uint32_t> out;
      for (uint32_t t = 0; t <= x->max_term && t < 64; ++t)
        if (!x->td_in_file && read_postings(&out, t, x) != x->ft[t]) std::abort();
      fuzz_support::check_rewrite(
          x, [](FILE* g, mv_index* i) { return write_mv_index(g, i, 1); }, read_idx_mv_index,
          [](mv_index* i) { free_mv_index(i, 0); }, true);
      free_mv_index(x, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
