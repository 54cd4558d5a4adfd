// Fuzz target of speller memory images: the input is an image as written by
// create_mmapfile_speller (header, records, automata, added words, phrase
// matcher, user dictionaries). It is refused, or mapped into a speller whose checks and
// corrections never leave the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvspell/speller.h"
#include "mvspell/speller_image.h"
#include "mvspell/speller_suggestions.h"
#include "mvspell/speller_word_engine.h"
#include "mvstd/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < SPELLER_IMAGE_HEADER || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  // An 8-aligned copy, as a mapping is.
  std::vector<uint64_t> words((size + 7) / 8);
  std::memcpy(words.data(), data, size);
  if (speller* sp = relocate_image_speller(words.data(), size)) {
    for (const char* w : {"recieve", "cta", "nite", "alotof", "zebra", ""}) {
      speller_output out;
      (void)check_word_speller(w, sp);
      (void)correct_word_speller(&out, true, ',', w, sp, nullptr, nullptr);
    }
    free_relocated_speller(sp);
  }
  reset_mem_functions();
  return 0;
}
