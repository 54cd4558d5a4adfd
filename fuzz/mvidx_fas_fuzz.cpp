// Fuzz target: the document value table reader (".fas") on arbitrary bytes.
// An accepted table has one value per entry and finds the start of a run for
// every document it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvdt/hash_long.h"
#include "mvidx/mv_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (fas_table* t = read_fas_table(f)) {
      if (t->fas_docs.size() != t->fas_values.size()) std::abort();
      for (uint32_t d : t->fas_docs) {
        const uint32_t i = find_hash_long(d, t->fas_first);
        if (i >= t->fas_docs.size() || t->fas_docs[i] != d) std::abort();
      }
      free_fas_table(t);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
