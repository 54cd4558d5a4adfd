// Fuzz target of the segmenter files of the dictionary-and-template, wrapping
// and Thai kinds: the input is a whole file (checksum header optional) given
// to load_u_tokenizer_o; a segmenter that loads segments fixed texts (Thai
// letters, Han, ASCII and punctuation) and is released.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvcjk/c_mdic.h"
#include "mvcjk/u_tokenizer_o.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  char path[] = "/tmp/mvcjk_seg_fuzzXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  fuzz_support::start_capped_run();
  if (written) {
    if (u_tokenizer_o* seg = load_u_tokenizer_o(path)) {
      static const uint16_t kText[] = {0x0E01, 0x0E02, 0x4E00, 0x4E01, 'a',    ' ', 'b',
                                       '.',    0x0E04, 0x0E07, 0x3002, 0x4E02, 0};
      if (u_tokenizer_state* st = new_state_u_tokenizer_o(seg)) {
        for (auto* s = first_token_u_tokenizer_o(seg, st, kText); s != nullptr;
             s = next_token_u_tokenizer_o(seg, st, kText)) {
        }
        free_state_u_tokenizer_o(seg, st, 0);
      }
      free_u_tokenizer_o(seg, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  unlink(path);
  return 0;
}
