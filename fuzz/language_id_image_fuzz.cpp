// Fuzz target of language_id images: the input is 8 bytes giving the layout
// base, then the image. It is refused, or relocated into a model whose
// lookups stay inside the image and whose identifiers stay below 300.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvltk/language_id.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + sizeof(language_id) || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  image_reloc r = fuzz_support::based_image(data, size, words);
  if (language_id* m = relocate_language_id(words.data(), &r)) {
    for (const char* w : {"the", "la", "und", "a", ""}) {
      const int32_t* set = nullptr;
      uint32_t n = language_set_of_word(m, w, &set);
      if (n > m->language_count) std::abort();
      for (uint32_t i = 0; i < n; ++i)
        if (set[i] < 0 || set[i] >= LANGUAGE_ID_COUNTERS) std::abort();
    }
    free_language_id(m, -1);
  }
  reset_mem_functions();
  return 0;
}
