// Fuzz target of the morphological code dictionary reader: an accepted
// dictionary applies every code (plain and with weights) without writing
// outside its builder, and writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvfs/at_lt44.h"
#include "mvmrph/mrph_dic.h"
#include "mvstd/d_int.h"

namespace {

void exercise(mrph_dic* d) {
  d_int* w = new_d_int(4);
  for (uint32_t c = 0; c < d->nb_codes && c < 64; ++c) {
    for (const char* word : {"abcdefghijklmnop", "", "x"}) {
      if (AT_LT44* b = mcode_at_lt44_mrph_dic(nullptr, c, word, d, nullptr))
        free_at_lt44_builder(b, 0);
      if (w != nullptr)
        if (AT_LT44* b = mcode_at_lt44_and_weights_mrph_dic(nullptr, w, c, word, d, nullptr))
          free_at_lt44_builder(b, 0);
    }
  }
  free_d_int(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_mrph_dic, exercise, write_mrph_dic,
                                             [](mrph_dic* d) { free_mrph_dic(d, 0); });
}
