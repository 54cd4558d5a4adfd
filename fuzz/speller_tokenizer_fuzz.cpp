// Fuzz target: the speller tokenizers (word, strict, markup with and without
// markup tokens, and the chained text tokenizer) walk the input as a text;
// every token must lie inside the text and follow the previous one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvspell/speller_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t n = std::char_traits<char>::length(text.c_str());
  tokenizer_o* kinds[] = {new_word_speller_tokenizer(), new_strict_speller_tokenizer(),
                          new_markup_speller_tokenizer(0), new_markup_speller_tokenizer(1),
                          new_text_speller_tokenizer(0)};
  for (tokenizer_o* o : kinds) {
    if (o == nullptr) continue;
    token* t = new_token_tokenizer_o(o);
    if (t != nullptr) {
      int64_t last_end = -1;
      for (int more = first_token_tokenizer_o(o, t, text.c_str()); more != 0;
           more = next_token_tokenizer_o(o, t, text.c_str())) {
        const uint32_t start = get_char_start_token(t), end = get_char_end_token(t);
        if (static_cast<int64_t>(start) <= last_end || end < start || end >= n) std::abort();
        last_end = end;
      }
      free_token_tokenizer_o(o, t, 0);
    }
    free_tokenizer_o(o, 0);
  }
  return 0;
}
