// Fuzz target of the class matcher stream reader: an accepted matcher must
// match, classify and tokenize without reading out of bounds, and must write
// and read back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvcl/clmatcher.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

void exercise(clmatcher* m) {
  d_int* words = new_d_int(8);
  d_int* spans = new_d_int(8);
  d_string* infos = new_d_string(16);
  if (words && spans && infos) {
    for (const char* text : {"new york city hall", "", "a/b c / x", "NEW York"}) {
      match_clmatcher(words, spans, infos, text, 1, m);
      classify_clmatcher(infos, text, m, ',');
    }
  }
  free_d_int(words);
  free_d_int(spans);
  free_d_string(infos);
  if (m->tokenizer == nullptr) return;
  ++m->refcount;  // the reader's holder: the tokenizer releases only its own
  if (tokenizer_o* t = tokenizer_o_from_clmatcher(m)) {
    if (token* k = t->new_token(t)) {
      const char* text = "new york city";
      for (int found = t->first_token(t, k, text); found; found = t->next_token(t, k, text)) {
      }
      t->free_token(t, k, 0);
    }
    free_tokenizer_o(t, 0);
  }
  --m->refcount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_clmatcher, exercise, write_clmatcher,
                                             [](clmatcher* m) { free_clmatcher(m, 0); });
}
