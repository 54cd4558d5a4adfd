// Fuzz target: read_syndic_tokenizer_o, then a walk over a fixed text.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvqa/syndic_tkzo.h"
#include "mvstd/bin_io.h"
#include "mvtkzo/tokenizer_o.h"

// The input becomes a stream and the stream a tokenizer, which then splits one constant string
// through its own function pointers. The stream is closed before that walk starts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  tokenizer_o* tk = read_syndic_tokenizer_o(fp);
  fclose_file(fp);
  if (tk != nullptr) {
    const char* text = "<PERSON> was born in <LOC and 42 x1";
    token* t = tk->new_token(tk);
    int steps = 0;
    if (t != nullptr) {
      // A tokenizer built from arbitrary input might keep reporting more tokens, so the walk stops
      // after 100 steps.
      for (int more = tk->first_token(tk, t, text); more && steps < 100;
           more = tk->next_token(tk, t, text))
        ++steps;
      tk->free_token(tk, t, t->owner);
    }
    free_tokenizer_o(tk, 0);
  }
  fuzz_support::restore_conditions();
  return 0;
}
