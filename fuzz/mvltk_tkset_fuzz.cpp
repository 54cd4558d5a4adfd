// Fuzz target of the tokenizer-set reader: the input is a stream given to
// read_tokenizer_set; a set that reads runs a token list and its chunking
// over fixed texts, is written, read back and written again (the two
// writings must be the same bytes) and is released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvstd/bin_io.h"
#include "mvstd/encoding.h"

namespace {

std::vector<uint32_t> run(const tokenizer_set* set) {
  static const char* const kTexts[] = {"中国《人民银行》我", "a b. c", "\xE4\xB8", "》“”"};
  std::vector<uint32_t> out;
  token_list* list = new_token_list(set);
  token_list_context* c = new_token_list_context();
  if (list != nullptr && c != nullptr) {
    for (const char* text : kTexts) {
      const uint32_t n = tokenize_token_list(list, text, ENCODING_UTF8, set, c, nullptr);
      for (uint32_t i = 0; i < n && i < 1000; ++i) {
        out.push_back(get_token_start_token_list(list, i));
        out.push_back(get_token_end_token_list(list, i));
      }
      out.push_back(tokenize_text_token_list(list, text, ENCODING_UTF8, set, c, nullptr));
    }
  }
  free_token_list(list, 0);
  free_token_list_context(c, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return fuzz_support::read_exercise_rewrite(
      data, size, read_tokenizer_set, [](tokenizer_set* s) { run(s); },
      [](FILE* f, tokenizer_set* s) { return write_tokenizer_set(f, s); },
      [](tokenizer_set* s) { free_tokenizer_set(s, 0); });
}
