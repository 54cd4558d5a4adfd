// Fuzz target of the PLI symbol table reader: stored compiled-pattern bytes
// are skipped and the texts compiled; an accepted table writes what reads
// back.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvliti/pli_program.h"
#include "mvliti/pli_sytb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_pli_symbol_table,
      [](pli_sytb* t) {
        for (uint32_t k = 0; k < t->nb_patterns && k < 16; ++k) {
          (void)pattern_pli_sytb(t, k);
          (void)capture_size_pli_sytb(t, k);
        }
      },
      write_pli_symbol_table, free_pli_sytb);
}
