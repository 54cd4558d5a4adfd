// Fuzz target of read_language_id: a stream is refused, or read into a
// model whose sets stay inside its entries and whose identifiers stay below
// 300, and written and read again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvltk/language_id.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"

namespace {

void exercise(language_id* m) {
  for (const char* w : {"the", "la", "und", "a", "", "\xc3\xa9t\xc3\xa9"}) {
    const int32_t* set = nullptr;
    uint32_t n = language_set_of_word(m, w, &set);
    if (n > m->language_count) std::abort();
    for (uint32_t i = 0; i < n; ++i)
      if (set[i] < 0 || set[i] >= LANGUAGE_ID_COUNTERS) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_language_id, exercise,
      [](FILE* g, language_id* x) { return write_language_id(g, x) != 0; },
      [](language_id* m) { free_language_id(m, 0); });
}
