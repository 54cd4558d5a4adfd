// Fuzz target of the tokenizer-object reader of every kind, aimed at the CJK
// kinds (the CJK tokenizer adapter, the universal tokenizer and the
// dictionary-and-template tokenizer): the input is a stream given to
// read_any_tokenizer_o; an object that reads tokenizes fixed texts, is
// written and read back (the copy must read and tokenize alike) and is
// released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvstd/bin_io.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

std::vector<uint32_t> walk(tokenizer_o* t) {
  static const char* const kTexts[] = {"中国ab 12. Hi! 我", "   ", "\xE4\xB8", "a.b? c"};
  std::vector<uint32_t> out;
  token* k = new_token_tokenizer_o(t);
  if (k == nullptr) return out;
  for (const char* text : kTexts) {
    int n = 0;
    for (int got = first_token_tokenizer_o(t, k, text); got && n < 1000;
         got = next_token_tokenizer_o(t, k, text), ++n) {
      out.push_back(k->char_start);
      out.push_back(k->char_end);
    }
  }
  // One walk left unfinished: its state goes with the token.
  first_token_tokenizer_o(t, k, kTexts[0]);
  free_token_tokenizer_o(t, k, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    tokenizer_o* t = read_any_tokenizer_o(f);
    fclose_file(f);
    if (t != nullptr) {
      const std::vector<uint32_t> first = walk(t);
      FILE* g = std::tmpfile();
      if (g != nullptr && write_tokenizer_o(t, g)) {
        std::rewind(g);
        tokenizer_o* copy = read_any_tokenizer_o(g);
        if (copy == nullptr || walk(copy) != first) std::abort();  // must read back alike
        free_tokenizer_o(copy, 0);
      }
      if (g != nullptr) fclose_file(g);
      free_tokenizer_o(t, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
