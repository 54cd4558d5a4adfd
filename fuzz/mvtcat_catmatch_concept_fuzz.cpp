// Fuzz target of the concept matcher reader: an accepted matcher must match
// a few texts (with the concept set it holds, if any) without reading out of
// bounds and must write and read back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"

namespace {

void exercise(mcat_concept_matcher* m) {
  d_int* cs = new_d_int(8);
  d_string* as = new_d_string(16);
  mcat_concept_matcher_work* w = new_mcat_concept_matcher_work();
  if (cs && as && w) {
    for (const char* text : {"dark colour, hue", "", "a/b  \xC3\x89t\xC3\xA9 9"})
      for (int without_relations : {0, 1})
        match_mcat_concept_matcher(cs, as, text, m, w, without_relations);
  }
  free_mcat_concept_matcher_work(w);
  free_d_int(cs);
  free_d_string(as);
}

int write_copy(FILE* f, mcat_concept_matcher* m) {
  return write_mcat_concept_matcher_without_concept_set(f, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_mcat_concept_matcher, exercise, write_copy,
      [](mcat_concept_matcher* m) { free_mcat_concept_matcher(m, 0); });
}
