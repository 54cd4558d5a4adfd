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

void exercise(const language_id* m) {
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
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (language_id* m = read_language_id(f)) {
      exercise(m);
      fuzz_support::check_rewrite(
          m, [](FILE* g, language_id* x) { return write_language_id(g, x) != 0; }, read_language_id,
          [](language_id* back) { free_language_id(back, 0); },
          /*copy_may_fail=*/true);
      free_language_id(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
