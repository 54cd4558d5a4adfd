// Fuzz target: the term index's document table reader (versions 1 to 4,
// plain and coded strings). An accepted table must verify, give every
// document string without reading out of bounds, and write and read back
// to a table with the same contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvidx/mv_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (idocs* t = read_idocs(f)) {
      if (!verify_idocs(t)) std::abort();
      mv_index x;
      x.docs = t;
      std::string s;
      for (uint32_t d = 0; d < t->nb_docs && d < 256; ++d) get_doc_string(&s, &x, d);
      x.docs = nullptr;
      FILE* g = std::tmpfile();
      if (g && write_idocs(g, t)) {
        std::rewind(g);
        idocs* back = read_idocs(g);
        if (back == nullptr || !equal_idocs(back, t)) std::abort();
        free_idocs(back, 0);
      }
      if (g) std::fclose(g);
      free_idocs(t, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
