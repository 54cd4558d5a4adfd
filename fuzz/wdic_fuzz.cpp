// Fuzz target of the word dictionary reader: an accepted dictionary
// analyses words (known, capitalised, numbers, slashes) without reading or
// writing out of bounds, and writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvfs/at_lt44.h"
#include "mvmrph/wdic.h"

namespace {

void exercise(wdic* d) {
  for (const char* w : {"dog", "Dogs", "1999", "'60s", "/", "", "abcdefghijklmnopqrstuvwxyz"})
    if (AT_LT44* b = analyse_word_wdic(nullptr, w, d, nullptr)) free_at_lt44_builder(b, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_wdic, exercise, write_wdic,
                                             [](wdic* d) { free_wdic(d, 0); });
}
