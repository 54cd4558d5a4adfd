// Fuzz target of the weighted categorizer reader: an accepted categorizer is
// applied to a few texts and writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvtcat/catmatch/wcat.h"

namespace {

void exercise(wcat* w) {
  wcat_match_context* c = new_wcat_match_context();
  if (c == nullptr) return;
  wcat_result r;
  for (const char* text : {"Goal goal goal", "", "sports \xC3\x89T\xC3\x89"})
    apply_wcat(&r, text, nullptr, w, c);
  free_wcat_match_context(c, 0);
}

int write_copy(FILE* f, wcat* w) { return write_wcat(f, w); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_wcat, exercise, write_copy,
                                             [](wcat* w) { free_wcat(w, 0); });
}
