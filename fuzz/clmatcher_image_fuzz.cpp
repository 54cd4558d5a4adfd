// Fuzz target of class matcher images: the input is 8 bytes giving the
// layout base, then the image. It is refused, or rebuilt into a matcher
// whose classifier, tokenizer and case semantic answer without reading
// outside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvcl/classifier.h"
#include "mvcl/clmatcher.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvtkzo/tokenizer_o.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + sizeof(clmatcher) || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  image_reloc r = fuzz_support::based_image(data, size, words);
  if (clmatcher* m = offset_pointers_clmatcher(words.data(), &r)) {
    uint64_t sum = 0;
    if (m->classes != nullptr) {
      d_string* info = new_d_string(16);
      for (const char* k : {"new/york", "york", "hall", "", "a/b/c"}) {
        sum += classify_value(k, '/', m->classes);
        if (info != nullptr) sum += static_cast<uint64_t>(classify_string(info, k, m->classes));
      }
      free_d_string(info);
    }
    if (m->tokenizer != nullptr) {
      const char* text = "new york, city hall!";
      if (token* t = m->tokenizer->new_token(m->tokenizer)) {
        for (int found = m->tokenizer->first_token(m->tokenizer, t, text); found && sum < 1000;
             found = m->tokenizer->next_token(m->tokenizer, t, text))
          ++sum;
        m->tokenizer->free_token(m->tokenizer, t, 0);
      }
    }
    if (sum == 1u << 31) std::abort();  // keeps the reads
    free_clmatcher_image_copy(m);
  }
  reset_mem_functions();
  return 0;
}
