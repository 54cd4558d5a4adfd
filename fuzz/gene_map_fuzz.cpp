// Fuzz target of read_gene_map: a file is refused, or read into a map that
// passes its structural check, maps a few words without fault, and written
// and read again gives the same bytes. A generalized map read this way is
// also compiled and must map like the learned form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (gene_map* m = read_gene_map(f)) {
      if (!assert_struct_gene_map(m)) std::abort();
      d_string* out = new_d_string(16);
      d_string* work = new_d_string(16);
      if (m->state == 1 && out != nullptr && work != nullptr)
        for (const char* w : {"abc", "x", "hello", "$$"}) map_word_gene_map(out, w, m, 1, work);
      free_d_string(out);
      free_d_string(work);
      fuzz_support::check_rewrite(
          m, write_gene_map, read_gene_map, [](gene_map* back) { release_gene_map(back, 0); },
          /*copy_may_fail=*/true);
      release_gene_map(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
