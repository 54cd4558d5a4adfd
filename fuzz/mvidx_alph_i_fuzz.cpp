// Fuzz target: the term index's alphabet reader on arbitrary bytes. An
// accepted alphabet answers lookups of its own ids and of concept terms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvdt/alph_o.h"
#include "mvidx/alph_i.h"
#include "mvstd/d_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (alph_o* a = read_alph_i(f)) {
      d_string* s = new_d_string(16);
      if (s) {
        const uint32_t n = a->size(a);
        for (uint32_t id = n > 8 ? n - 8 : 0; id < n; ++id) string_of_id_alph_o(a, s, id);
        free_d_string(s);
      }
      if (tag_alph_o(a) == ALPH_I_TAG && find_alph_o(a, "__c7") != 7) std::abort();
      release_alph_o(a, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
