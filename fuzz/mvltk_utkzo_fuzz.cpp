// Fuzz target of the utkzo reader: the input is a stream given to
// read_utkzo; a record that reads segments a fixed text, is written, read
// back and written again (the two writings must be the same bytes) and is
// released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcjk/utkzo_file.h"
#include "mvstd/bin_io.h"

namespace {

std::vector<uint32_t> words(utkzo* u) {
  static const uint16_t kText[] = {0x4E2D, 0x56FD, 0x0061, 0x0020, 0x6211, 0x3002, 0};
  std::vector<uint32_t> out;
  u_tokenizer_o* s = u->segmenter;
  u_tokenizer_state* st = new_state_u_tokenizer_o(s);
  if (st == nullptr) return out;
  int n = 0;
  for (auto* at = first_token_u_tokenizer_o(s, st, kText); at != nullptr && n < 100;
       at = next_token_u_tokenizer_o(s, st, kText), ++n) {
    out.push_back(st->start);
    out.push_back(st->end);
  }
  free_state_u_tokenizer_o(s, st, 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return fuzz_support::read_exercise_rewrite(
      data, size, read_utkzo, [](utkzo* u) { words(u); },
      [](FILE* f, utkzo* u) { return write_utkzo(f, u); }, [](utkzo* u) { free_utkzo(u, 0); });
}
