// Fuzz target of automaton-tokenizer images: the input is 8 bytes giving
// the layout base, then a tokenizer-object image of the kind. It is refused,
// or relocated into a tokenizer that walks texts without leaving them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvltk/aut_tokenizer.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + sizeof(tokenizer_o) || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  image_reloc r = fuzz_support::based_image(data, size, words);
  char* view = reinterpret_cast<char*>(words.data());
  uint32_t kind = 23987483;
  std::memcpy(view + 16, &kind, 4);
  if (tokenizer_o* t = offset_pointers_tokenizer_o(view, &r)) {
    const char* texts[] = {"I cannot see New York--or Los  Angeles", "ab  cd ... 1,000", ""};
    token* k = new_token_aut_tokenizer();
    for (const char* s : texts) {
      size_t n = std::strlen(s);
      int steps = 0;
      for (int ok = first_token_tokenizer_o(t, k, s); ok && steps < 1000;
           ok = next_token_tokenizer_o(t, k, s), ++steps)
        if (k->char_start > k->char_end || (n > 0 && k->char_end >= n)) std::abort();
    }
    free_token_aut_tokenizer(k);
    t->free_mapped(t);
  }
  reset_mem_functions();
  return 0;
}
