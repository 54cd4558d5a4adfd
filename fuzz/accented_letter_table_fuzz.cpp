// Fuzz target of read_accented_letter_table: any text gives a table whose
// letter numbers are 0 to 65, and a translation built from it translates a
// buffer in place.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvltk/accented_letter_table.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (accented_letter_table* t = read_accented_letter_table(f)) {
      for (int b = 0; b < 256; ++b)
        if (t->letter_numbers[b] < 0 || t->letter_numbers[b] > 65) std::abort();
      uint8_t translation[256];
      build_byte_translation(translation, t->letter_codes, t->letter_codes);
      char buf[256];
      for (int b = 0; b < 256; ++b) buf[b] = static_cast<char>(b);
      translate_bytes_n(buf, sizeof buf, translation);
      free_accented_letter_table(t);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
