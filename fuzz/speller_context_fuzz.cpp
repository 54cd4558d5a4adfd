// Fuzz target: read_speller_context, then the phases alone in their binary
// and text forms.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvspell/speller_phase.h"

// Gives the same bytes to three readers in turn, and displays and writes an accepted context to
// the null device.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (speller_context* c = read_speller_context(fp)) {
      (void)max_maxstates_speller_context(c);
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        display_speller_context(sink, c);
        write_speller_context(sink, c);
        fclose(sink);
      }
      free_speller_context(c, 0);
    }
    // Reading moves the stream position, so each phase reader needs a rewind to start at byte 0;
    // both run even when the context was refused.
    rewind(fp);
    free_speller_phase(read_speller_phase(fp));
    rewind(fp);
    free_speller_phase(read_ascii_speller_phase(fp));
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
