// Fuzz target: the addition directory reader (".idxp") on arbitrary bytes,
// over an index of three documents. An accepted directory leaves term lists
// whose starts lie inside them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    mv_index* x = new_mv_index();
    x->docs = new_idocs(3);
    for (int d = 0; d < 3; ++d) add_document_idocs(x->docs, "", MV_NONE);
    if (read_idxp_mv_index(f, x)) {
      if (x->tdp_ft.size() != x->tdp_max_term + 1u || !verify_idocs(x->docs)) std::abort();
    }
    free_mv_index(x, 0);
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
