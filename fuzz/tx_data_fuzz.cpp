// Fuzz target of the pattern data reader: an accepted record must name its
// patterns inside its name table and write and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "mvtcat/concepts/mcat_setup.h"
#include "mvtcat/tx/tx_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Category objects hold a use of the shared grammars while they live;
  // one held for the program keeps each input from building them anew.
  [[maybe_unused]] static const bool shared_grammars = (init_mcat(), true);
  return fuzz_support::read_exercise_rewrite(
      data, size, read_tx_data,
      [](tx_data* d) {
        for (uint32_t p = 0; p < d->nb_patterns; ++p)
          if (std::strlen(pattern_name_tx_data(p, d)) >= d->names_size) __builtin_trap();
      },
      [](FILE* g, tx_data* x) { return write_tx_data(g, x); },
      [](tx_data* x) { free_tx_data(x, 0); });
}
