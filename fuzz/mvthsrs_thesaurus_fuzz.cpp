// Fuzz target: read_thesaurus (text-and-index object, coded text, index and
// case semantics) in both text kinds, then lookups.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvstd/d_string.h"
#include "mvthsrs/text_o/text_o.h"
#include "mvthsrs/thesaurus/thesaurus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  for (int streamed : {0, 1}) {
    use_streamed_texts(streamed);
    FILE* fp = fuzz_support::tmpfile_of(data, size);
    if (fp == nullptr) break;
    thesaurus* t = read_thesaurus(fp);
    fclose_file(fp);
    if (t == nullptr) continue;
    // The maximum entry length sizes each answer: keep the run cheap.
    if (t->max_length > 4096) t->max_length = 4096;
    d_string* r = new_d_string(16);
    for (const char* term : {"a", "car", "big", ""})
      if (r != nullptr) (void)lookup_thesaurus(r, term, t);
    free_d_string(r);
    free_thesaurus(t);
  }
  use_streamed_texts(0);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
