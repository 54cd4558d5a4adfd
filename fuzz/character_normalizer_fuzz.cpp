// Fuzz target of read_character_normalizer: a file is refused (every entry
// left empty) or read into a normalizer that applies to a text and writes
// and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvltk/character_normalizer.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  character_normalizer* n = new_character_normalizer();
  d_string* out = new_d_string(16);
  if (f != nullptr && n != nullptr && out != nullptr) {
    int rc = read_character_normalizer(n, f);
    const char* text = apply_character_normalizer(n, "Abc \xc3\xa9t\xc3\xa9 xyz", out);
    if (rc != 0 && text != nullptr && *text != 0) std::abort();  // a refusal leaves all empty
    if (rc == 0)
      fuzz_support::check_rewrite(
          n, [](FILE* g, character_normalizer* x) { return write_character_normalizer(x, g) == 0; },
          [](FILE* g) -> character_normalizer* {
            character_normalizer* back = new_character_normalizer();
            if (back != nullptr && read_character_normalizer(back, g) != 0) {
              free_character_normalizer(back);
              back = nullptr;
            }
            return back;
          },
          [](character_normalizer* back) { free_character_normalizer(back); },
          /*copy_may_fail=*/true);
  }
  free_d_string(out);
  free_character_normalizer(n);
  if (f != nullptr) fclose_file(f);
  reset_mem_functions();
  return 0;
}
