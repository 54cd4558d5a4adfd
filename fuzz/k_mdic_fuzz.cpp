// Fuzz target of the Korean dictionary reader. Accepted dictionaries analyse
// fixed Hangul words (scored and not), give their spans and analysis texts,
// segment a mixed text with the Korean kind, and must write and read back to
// the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_int.h"
#include "mvstd/d_ustring.h"

namespace {

const uint16_t kWord[] = {0xD559, 0xAD50, 0xC5D0, 0xC11C, 0};  // 학교에서
const uint16_t kText[] = {'a', 'b', ' ', 'c', 0xD559, 0xAD50, 0x3002, 0xC608, 0xBEE4, 0};

void exercise(k_mdic* d) {
  d_ustring* labels = new_d_ustring(16);
  d_int* ids = new_d_int(16);
  d_int* positions = new_d_int(16);
  d_int* spans = new_d_int(16);
  for (int scored = 0; scored < 2; ++scored)
    korean_analyze(labels, ids, positions, kWord, d, scored);
  korean_segment_word(spans, kWord, d, labels, ids, positions);
  free_d_ustring(labels);
  free_d_int(ids);
  free_d_int(positions);
  free_d_int(spans);
  if (u_tokenizer_o* seg = u_tokenizer_new_korean_with(d)) {
    d_ustring* out = new_d_ustring(16);
    korean_word_analysis_text(out, kWord, seg);
    free_d_ustring(out);
    for (int split = 0; split < 2; ++split) {
      set_korean_split_words(seg, split);
      if (u_tokenizer_state* st = new_state_u_tokenizer_o(seg)) {
        for (auto* s = first_token_u_tokenizer_o(seg, st, kText); s != nullptr;
             s = next_token_u_tokenizer_o(seg, st, kText)) {
        }
        free_state_u_tokenizer_o(seg, st, 0);
      }
    }
    set_korean_split_words(seg, 0);
    seg->data = nullptr;
    --d->refcount;
    free_u_tokenizer_o(seg, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_k_mdic, exercise, write_k_mdic,
                                             free_k_mdic);
}
