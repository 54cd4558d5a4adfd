// Fuzz target of read_normalizer: a record is refused, or read into a
// normalizer that normalizes and finds stretches in a text and writes and
// reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtag/wtagger.h"
#include "mvtcat/cpset/normalizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_normalizer,
      [](normalizer* n) {
        wtagger_context* c = new_wtagger_context();
        d_string* out = new_d_string(16);
        d_int* pairs = new_d_int(8);
        if (c != nullptr && out != nullptr && pairs != nullptr) {
          normalize_text_normalizer(out, "in 2009 twenty five", n, c);
          find_spans_normalizer(pairs, "in 2009 twenty five", n, c);
        }
        free_d_int(pairs);
        free_d_string(out);
        free_wtagger_context(c, 0);
      },
      [](FILE* g, normalizer* n) { return write_normalizer(g, n) != 0; },
      [](normalizer* n) { free_normalizer(n, 0); });
}
