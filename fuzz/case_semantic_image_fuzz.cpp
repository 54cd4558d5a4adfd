// Fuzz target of case-semantics images: the input is 8 bytes giving the
// layout base, then the image. It is refused, or relocated into a record
// whose lists, strings and forms all lie inside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/case_semantic_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + sizeof(case_semantic_image) || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  image_reloc r = fuzz_support::based_image(data, size, words);
  char* view = reinterpret_cast<char*>(words.data());
  if (case_semantic* cs = offset_pointers_case_semantic(view, &r)) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < cs->any_size; ++i) sum += cs->any_orders[i];
    for (uint32_t i = 0; i < cs->first_size; ++i) sum += cs->first_orders[i];
    for (int i = 0; i < 10; ++i)
      if (cs->fallback[i] != nullptr) sum += std::strlen(cs->fallback[i]);
    if (cs->accents != nullptr)
      for (int c = 0; c < 256; ++c) {
        if (cs->accents->lower_forms[c] != nullptr) sum += std::strlen(cs->accents->lower_forms[c]);
        if (cs->accents->families[c] != nullptr) sum += std::strlen(cs->accents->families[c]);
      }
    if (sum == 1) std::abort();  // keeps the reads
    free_case_semantic(cs, -1);
  }
  reset_mem_functions();
  return 0;
}
