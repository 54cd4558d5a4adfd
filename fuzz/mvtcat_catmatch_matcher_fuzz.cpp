// Fuzz target of the term matcher reader: an accepted matcher must match a
// few texts without reading out of bounds and must write and read back to
// the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/mcat_matcher.h"

namespace {

void exercise(mcat_matcher* m) {
  d_int* ts = new_d_int(8);
  d_int* cs = new_d_int(8);
  d_string* as = new_d_string(16);
  mcat_matcher_work* w = new_mcat_matcher_work();
  if (ts && cs && as && w) {
    for (const char* text : {"42 The Color of  New York, colour", "", "a/b  \xC3\x89t\xC3\xA9 9"}) {
      int32_t segments = 0, words = 0;
      match_mcat_matcher(ts, cs, as, &segments, text, nullptr, 1, 0, 1, m, w, nullptr, nullptr,
                         &words);
    }
  }
  free_mcat_matcher_work(w);
  free_d_int(ts);
  free_d_int(cs);
  free_d_string(as);
}

int write_copy(FILE* f, mcat_matcher* m) { return write_mcat_matcher_without_concept_set(f, m); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_mcat_matcher, exercise, write_copy,
                                             [](mcat_matcher* m) { free_mcat_matcher(m, 0); });
}
