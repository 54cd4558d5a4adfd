// Fuzz target: the document patch reader (".mip") on arbitrary bytes. An
// accepted patch names terms inside its name area and documents below its
// document count, so a deletion mask of that count holds every deleted
// document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvidx/mv_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (mip_patch* m = new_mip_patch()) {
      if (read_mip_patch(m, f)) {
        for (uint32_t o : m->name_offsets)
          if (o >= m->names.size()) std::abort();
        for (uint32_t d : m->changed_docs)
          if (d >= m->nb_index_docs) std::abort();
        for (uint32_t d : m->deleted_docs)
          if (d >= m->nb_index_docs) std::abort();
        if (m->nb_index_docs <= fuzz_support::kMaxInput) {
          std::string mask(size_t{m->nb_index_docs} + 10, '\0');
          for (uint32_t d : m->deleted_docs) mask.at(d) = 1;
        }
      }
      free_mip_patch(m);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
