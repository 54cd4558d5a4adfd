// Fuzz target: read_speller; an accepted speller checks and corrects a few
// words and is written again.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fuzz_support.h"
#include "mvspell/speller.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_word_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (speller* sp = read_speller(fp)) {
      // Bound the work of a fuzzed speller.
      sp->context->maxstates = 2000;
      for (uint32_t i = 0; i < sp->context->nb_phases; ++i)
        sp->context->phases[i]->maxstates = 2000;
      speller_output out;
      for (const char* w : {"cat", "Cta", "DOG", "a"}) {
        (void)check_word_speller(w, sp);
        (void)correct_word_speller(&out, true, ',', w, sp, nullptr, nullptr);
      }
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        write_speller(sink, sp);
        fclose(sink);
      }
      free_speller(sp, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
