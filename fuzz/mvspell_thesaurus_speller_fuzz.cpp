// Fuzz target: read_thsrs_speller; an accepted object is written again, runs
// one variation check and is released.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mvspell/thesaurus_speller.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

// An accepted object is serialized to a discarded stream, then searched for a variation in one
// constant phrase. The tokenizer for that search is built here from a character set, so it does
// not vary with the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp) {
    if (thsrs_speller* x = read_thsrs_speller(fp)) {
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        write_thsrs_speller(sink, x);
        fclose(sink);
      }
      // Without a tokenizer the search is skipped, but the speller is still released below.
      if (tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]")) {
        std::string out;
        uint32_t start = 0, end = 0;
        find_variation_text_thsrs_speller(&out, &start, &end, "the automobile park", tk, x);
        free_tokenizer_o(tk, 0);
      }
      free_thsrs_speller(x, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
