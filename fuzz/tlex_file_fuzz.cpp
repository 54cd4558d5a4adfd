// Fuzz target: read_tlex (a compiled lexer) from a stream, then a run over a
// fixed text.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvltk/tlex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp != nullptr) {
    tlex* l = read_tlex(fp);
    fclose_file(fp);
    if (l != nullptr) {
      tlex_token* t = new_tlex_token();
      int n = 0;
      for (int ok = start_tlex_token(t, "12 + ab <c> \xd0\xbc\xfd", l, nullptr); ok && n < 1000;
           ok = next_tlex_token(t, l, nullptr))
        ++n;
      free_tlex_token(t, 0);
      free_tlex(l, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
