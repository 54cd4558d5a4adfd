// Fuzz target of the part-of-speech tagger reader: an accepted tagger must
// tag a few texts without reading out of bounds, and write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvtag/tagdoc.h"

// Reads a tagger from a temporary file under capped allocation, tags fixed texts with it, passes
// it a few tag names and compares two writings of it. One context and one document serve all four
// texts, so state left by one text is carried into the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (htagger* t = read_htagger(f)) {
      htagger_context* c = new_htagger_context();
      tagdoc* d = tagdoc_new(t);
      if (c != nullptr && d != nullptr) {
        for (const char* text :
             {"The cats ran to Paris.", "", "a-b 12,5 http://x.y/z ;", "ZZZ zzz Zz z"}) {
          const uint32_t n = tagdoc_tag_text(d, text, nullptr, t, c, nullptr, nullptr);
          // The bound is inclusive, so index n is queried too; with n = 0, index 0 is still asked
          // for.
          for (uint32_t i = 0; i <= n; ++i) {
            (void)tagdoc_token_tag(d, i);
            (void)tagdoc_token_text(d, i);
          }
        }
      }
      if (d_int* ids = new_d_int(4)) {
        for (const char* name : {"", ":N", ":NN", "WORD", "zzz"}) add_tag_htagger(ids, name, t);
        free_d_int(ids);
      }
      tagdoc_release(d, 0);
      free_htagger_context(c, 0);
      // copy_may_fail stays false, so a written tagger that does not read back aborts the run.
      fuzz_support::check_rewrite(
          t, [](FILE* g, htagger* x) { return write_htagger(g, x); }, read_htagger,
          [](htagger* x) { free_htagger(x, 0); });
      free_htagger(t, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
