// Fuzz target of the Thai segmenter's data reader. Accepted data must write
// and read back to the same bytes, then segment a fixed Thai text with
// punctuation, a compound and Latin letters through the Thai kind.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvcjk/thai.h"
#include "mvcjk/u_tokenizer_o.h"

namespace {

// ฉันไปโรงเรียน. ok ภาษาไทย
const uint16_t kText[] = {0x0E09, 0x0E31, 0x0E19, 0x0E44, 0x0E1B, 0x0E42, 0x0E23, 0x0E07, 0x0E40,
                          0x0E23, 0x0E35, 0x0E22, 0x0E19, '.',    ' ',    'o',    'k',    ' ',
                          0x0E20, 0x0E32, 0x0E29, 0x0E32, 0x0E44, 0x0E17, 0x0E22, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  if (FILE* f = fuzz_support::tmpfile_of(data, size)) {
    if (thai_data* d = read_thai_data(f)) {
      fuzz_support::check_rewrite(d, write_thai_data, read_thai_data, free_thai_data);
      // The segmenter takes the data over.
      if (u_tokenizer_o* seg = u_tokenizer_new_thai_with(d)) {
        if (u_tokenizer_state* st = new_state_u_tokenizer_o(seg)) {
          for (auto* s = first_token_u_tokenizer_o(seg, st, kText); s != nullptr;
               s = next_token_u_tokenizer_o(seg, st, kText)) {
          }
          free_state_u_tokenizer_o(seg, st, 0);
        }
        free_u_tokenizer_o(seg, 0);
      } else {
        free_thai_data(d);
      }
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
