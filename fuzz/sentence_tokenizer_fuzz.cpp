// Fuzz target of the top-level tokenizer reader (read_tokenizer: the file
// type, the version, the tokenizer object or pattern matcher, the flag and
// the closing marks). An accepted tokenizer must walk texts into chunks that
// lie inside them, and must write back and read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvltk/sentence_token.h"

namespace {

void exercise(tokenizer* t) {
  static const char* texts[] = {
      "Il dit \xC2\xAB Oui ! \xC2\xBB et part. M. Dupont vient. \"Go!\" Now.",
      "Es el 1.\xC2\xBA de la lista. \xC2\xAB\xC2\xA1Hola!\xC2\xBB Luego no? x",
      "",
      "\xC2",
  };
  for (const char* s : texts) {
    const size_t n = std::strlen(s);
    token_stream* st = new_token_stream(t);
    if (st == nullptr) continue;
    for (token_stream* x = first_token(st, s, t, nullptr); x != nullptr;
         x = next_token(st, s, t, nullptr))
      if (std::strlen(token_text(st)) > n) std::abort();
    free_token_stream(st, t, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_tokenizer, exercise,
      [](FILE* g, tokenizer* x) { return write_tokenizer(g, x) != 0; },
      [](tokenizer* x) { free_tokenizer(x, 0); });
}
