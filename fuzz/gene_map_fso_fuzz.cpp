// Fuzz target of read_gene_map_fso: a body is refused, or read into a
// record that maps a few words without fault (every state type names a
// class), and written and read again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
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
    if (gene_map_fso* g = read_gene_map_fso(f)) {
      if (g->state == 1) {
        d_string* out = new_d_string(16);
        d_string* work = new_d_string(16);
        if (out != nullptr && work != nullptr)
          for (const char* w : {"abc", "x", "hello", "$$"})
            map_word_gene_map_fso(out, w, g, 1, work);
        free_d_string(out);
        free_d_string(work);
        fuzz_support::check_rewrite(
            g, write_gene_map_fso, read_gene_map_fso,
            [](gene_map_fso* back) { free_gene_map_fso(back); }, /*copy_may_fail=*/true);
      }
      free_gene_map_fso(g);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
