// Fuzz target: read_thread_speller; an accepted object is written again and released.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvspell/thread_speller.h"

// A speller accepted from the input is serialized to /dev/null and then asked about one word, so
// its contents are searched as well as copied out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (thread_speller* x = read_thread_speller(fp)) {
      FILE* sink = fopen("/dev/null", "w");
      // The word check sits under this test too, so a failed open skips both.
      if (sink) {
        write_thread_speller(sink, x);
        (void)check_word_thread_speller("Cat", x, nullptr);
        fclose(sink);
      }
      free_thread_speller(x, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
