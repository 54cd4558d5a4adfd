// Fuzz target of the tokenizer-object reader (read_tokenizer_o: the kind
// code and the kind's body). An accepted tokenizer must walk texts without
// reading outside them, with and without a byte limit, and must write back
// and read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

void walk(tokenizer_o* t, const char* text, uint32_t limit) {
  token* k = t->new_token(t);
  if (k == nullptr) return;
  size_t n = std::strlen(text);
  for (int found = first_token_count_tokenizer_o(t, k, text, limit); found;
       found = next_token_count_tokenizer_o(t, k, text, limit))
    if (k->char_end >= n || k->char_end >= limit || k->char_start > k->char_end) std::abort();
  for (int found = t->first_token(t, k, text); found; found = t->next_token(t, k, text))
    if (k->char_end >= n || k->char_start > k->char_end) std::abort();
  t->free_token(t, k, 0);
}

void exercise(tokenizer_o* t) {
  static const char* texts[] = {
      "Mr. Smith said U.S.A. isn't 1,000.50 -- well-known http://a.b/c?d=e w/o a|b...",
      "caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve 1990's don't John's !? ",
      "",
      "\xC2",
  };
  for (const char* s : texts) {
    walk(t, s, 100000000);
    walk(t, s, 7);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_tokenizer_o, exercise,
      [](FILE* g, tokenizer_o* x) { return write_tokenizer_o(x, g) != 0; },
      [](tokenizer_o* x) { free_tokenizer_o(x, 0); });
}
