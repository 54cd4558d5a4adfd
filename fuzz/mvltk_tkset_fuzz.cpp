// Fuzz target of the tokenizer-set reader: the input is a stream given to
// read_tokenizer_set; a set that reads runs a token list and its chunking
// over fixed texts, is written and read back (the copy must read and give
// the same tokens) and is released.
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
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    tokenizer_set* set = read_tokenizer_set(f);
    fclose_file(f);
    if (set != nullptr) {
      const std::vector<uint32_t> first = run(set);
      FILE* g = std::tmpfile();
      if (g != nullptr && write_tokenizer_set(g, set)) {
        std::rewind(g);
        tokenizer_set* copy = read_tokenizer_set(g);
        if (copy == nullptr || run(copy) != first) std::abort();  // must read back alike
        free_tokenizer_set(copy, 0);
      }
      if (g != nullptr) fclose_file(g);
      free_tokenizer_set(set, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
