// Fuzz target of the Chinese dictionary reader. Accepted dictionaries are
// looked up and segment a fixed text with both Chinese kinds, and must write
// and read back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_int.h"
#include "mvstd/ref_count.h"

namespace {

const uint16_t kText[] = {0x4E00, 0x4E01, 'a', 'b', ' ', 'c', 0x4E02, 0xD840, 0xDC00, 0x4E00, 0};

void segment_all(u_tokenizer_o* seg) {
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  if (st == nullptr) return;
  for (auto* s = first_token_u_tokenizer_o(seg, st, kText); s != nullptr;
       s = next_token_u_tokenizer_o(seg, st, kText)) {
  }
  free_state_u_tokenizer_o(seg, st, 0);
}

void exercise(c_mdic* d) {
  d_int* lengths = new_d_int(8);
  d_int* values = new_d_int(8);
  prefix_matches_c_mdic(lengths, kText, d, values);
  prefix_matches_by_scan_c_mdic(lengths, kText, d, values);
  free_d_int(lengths);
  free_d_int(values);
  // The segmenters hold the dictionary with a count of their own.
  ref_take(d->refcount);
  if (u_tokenizer_o* best = u_tokenizer_new_chinese_best_with(d)) {
    segment_all(best);
    free_u_tokenizer_o(best, 0);
  }
  if (u_tokenizer_o* plain = u_tokenizer_new_chinese_with(d)) {
    segment_all(plain);
    plain->data = nullptr;
    free_u_tokenizer_o(plain, 0);
  }
  ref_drop(d->refcount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_c_mdic, exercise, [](FILE* f, c_mdic* d) { return write_c_mdic(f, d); },
      [](c_mdic* d) { free_c_mdic(d, d->owner); });
}
