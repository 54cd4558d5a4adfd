// Fuzz target of the extended case semantic reader. An accepted record must
// lower-case texts in both of its encodings without reading out of bounds,
// and must write back and read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvstd/d_string.h"
#include "mvtkzo/case_semantic_ext.h"

namespace {

void exercise(const case_semantic_ext* x) {
  d_string* out = new_d_string(8);
  d_string* work = new_d_string(8);
  for (const char* text : {"ABC \xC9t\xE9", "\xC3\x89T\xC3\x89", ""}) {
    tolower_case_semantic_ext(out, text, x, work);
    tolower_all_brute_case_semantic_ext(out, text, x->table_encoding, x, work);
  }
  free_d_string(out);
  free_d_string(work);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_case_semantic_ext, exercise,
      [](FILE* g, case_semantic_ext* x) { return write_case_semantic_ext(g, x) != 0; },
      [](case_semantic_ext* x) { free_case_semantic_ext(x, 0); });
}
