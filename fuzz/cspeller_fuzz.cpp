// Fuzz target: read_cspeller; an accepted compound speller checks and
// corrects a few words and is written again.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "fuzz_support.h"
#include "mvspell/cspeller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (cspeller* c = read_cspeller(fp)) {
      std::string out;
      for (const char* w : {"paris", "abcd", "xy", "catt", "rainboot", "a"}) {
        (void)check_word_cspeller(w, c);
        (void)correct_word_cspeller(&out, w, c);
      }
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        write_cspeller(sink, c);
        fclose(sink);
      }
      free_cspeller(c, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
