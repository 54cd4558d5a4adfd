// Fuzz target of the numeric matcher reader: an accepted matcher compares
// numbers and writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/mcat_numeric_matcher.h"

namespace {

void exercise(mcat_numeric_matcher* m) {
  d_int* ts = new_d_int(8);
  d_int* cs = new_d_int(8);
  d_string* as = new_d_string(16);
  if (ts && cs && as)
    for (const char* text : {"  42kg", "-1e40", "nan", "0.1", ""})
      match_mcat_numeric_matcher(ts, cs, as, text, m);
  free_d_int(ts);
  free_d_int(cs);
  free_d_string(as);
}

int write_copy(FILE* f, mcat_numeric_matcher* m) { return write_mcat_numeric_matcher(f, m); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_mcat_numeric_matcher, exercise, write_copy,
      [](mcat_numeric_matcher* m) { free_mcat_numeric_matcher(m, 0); });
}
