// Fuzz target of the language-analyzer reader: the input is a stream given
// to lang_analyzer_read; an analyzer that reads analyses and chunks fixed
// texts with an analysis of its layout, is written and read back, and is
// released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvcjk/lang_analyzer.h"
#include "mvstd/bin_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    lang_analyzer* a = lang_analyzer_read(f);
    fclose_file(f);
    if (a != nullptr) {
      const uint32_t kind = lang_analyzer_kind(a);
      if (lang_analysis* x = lang_analyzer_new(kind == 1 || kind == 2 ? kind : 4)) {
        for (const char* text : {"aa bb cc", "ab-cd ef-zz 2011", "yaktubu ab cd"}) {
          lang_analyzer_analyze(x, text, a);
          lang_analyzer_chunk(x, text, a);
        }
        lang_analyzer_free_analysis(x);
      }
      if (FILE* g = std::tmpfile()) {
        if (lang_analyzer_write(a, g)) {
          std::rewind(g);
          lang_analyzer* copy = lang_analyzer_read(g);
          if (copy == nullptr) std::abort();  // what was written must read back
          lang_analyzer_free(copy);
        }
        fclose_file(g);
      }
      lang_analyzer_free(a);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
