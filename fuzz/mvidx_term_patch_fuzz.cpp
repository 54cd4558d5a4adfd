// Fuzz target: the term patch reader (".patch") on arbitrary bytes. An
// accepted patch answers lookups in its three hashes; a refused one leaves
// the record empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvidx/mv_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (term_patch* p = new_term_patch()) {
      if (read_term_patch(p, f)) {
        if (!p->terms || !p->types || !p->starts) std::abort();
        for (uint32_t t : p->term_list) find_g_hash_long(t, p->terms.get());
        for (uint32_t d : p->typed_docs) find_g_hash_long(d, p->types.get());
        for (uint32_t d : p->doc_list) find_g_hash_long(d, p->starts.get());
      } else if (p->terms || !p->lists.empty()) {
        std::abort();
      }
      free_term_patch(p);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
