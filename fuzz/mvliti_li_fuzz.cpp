// Fuzz target of the LI rule automaton reader: an accepted automaton answers
// lookups of every state on every small label within its arrays, passes its
// consistency check, and writes what reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvliti/li.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_li,
      [](li* x) {
        if (!check_consistency_li_trigset(x)) std::abort();
        for (uint32_t s = 0; s < x->nb_states && s < 256; ++s)
          for (uint32_t label = 0; label < 64; ++label) {
            const uint32_t to = next_state_li(x, s, label);
            if (to != 100000000u && to >= x->nb_states) std::abort();
          }
      },
      write_li, [](li* x) { free_li(x, 0); });
}
