// Fuzz target: read_syndic over a synonym-dictionary object, then every
// entry loaded and the dictionary displayed when it was accepted.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvqa/syndic.h"
#include "mvstd/bin_io.h"
#include "mvtcat/concepts/mcat_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Category objects hold a use of the shared grammars while they live;
  // one held for the program keeps each input from building them anew.
  [[maybe_unused]] static const bool shared_grammars = (init_mcat(), true);
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  syndic* dict = read_syndic(fp);
  fclose_file(fp);
  if (dict != nullptr) {
    FILE* sink = fopen("/dev/null", "w");
    if (sink != nullptr) {
      display_syndic(sink, dict);
      fclose(sink);
    }
    free_syndic(dict, 0);
  }
  fuzz_support::restore_conditions();
  return 0;
}
