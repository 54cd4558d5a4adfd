// Fuzz target of the morphological dictionary readers. The first byte
// chooses: 0 read_mdic, 1 read_morpho_dic, 2 compile_cod (text), 3
// compile_cod_pref_accent with both flags (text), 4 read_mdic_o. Accepted dictionaries must
// answer lookups and compound analyses without reading out of bounds, and
// must write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvmrph/mdic_o.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"

// Uses the first byte to pick a reader or compiler and gives it the remaining bytes as a stream.
// Cases 0 and 4 exercise, rewrite and free their dictionary inside the switch. Cases 1 to 3 only
// leave a morpho_dic in t, which the shared code after the switch verifies, rewrites and frees.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data + 1, size - 1);
  if (f != nullptr) {
    morpho_dic* t = nullptr;
    // The remainder maps every byte value to a case: 7 gives 2, so the rest is compiled as text by
    // compile_cod.
    switch (data[0] % 5) {
      case 0:
        if (mdic* d = read_mdic(f)) {
          d_string* out = new_d_string(16);
          d_string* parts = new_d_string(16);
          mdic_context* ctx = new_mdic_context();
          for (const char* w : {"a", "dogs", "haustuer", "", "abcdefghijklmnopqrstuvwxyz"}) {
            lookup_word_mdic(out, w, d);
            lookup_word_nogermanic_mdic(out, w, d, 1);
            // Without a context only the compound analysis is skipped; both lookups still run.
            if (ctx) analyse_compound_mdic(parts, out, w, d, ctx, 1);
          }
          free_mdic_context(ctx, 0);
          free_d_string(parts);
          free_d_string(out);
          fuzz_support::check_rewrite(
              d, [](FILE* g, mdic* x) { return write_mdic(g, x); }, read_mdic,
              [](mdic* x) { free_mdic(x, 0); });
          free_mdic(d, 0);
        }
        break;
      case 1:
        t = read_morpho_dic(f);
        break;
      case 2:
        t = compile_cod(f);
        break;
      case 3:
        t = compile_cod_pref_accent(f, 1, 1);
        break;
      case 4:
        if (mdic_o* o = read_mdic_o(f)) {
          d_strings* roots = new_d_strings(4);
          d_strings* tags = new_d_strings(4);
          for (const char* w : {"a", "abc", "xyc", "walqalam", ""})
            lookup_mdic_o(roots, tags, w, o);
          free_d_strings(roots, 0);
          free_d_strings(tags, 0);
          // check_rewrite passes the stream first while write_mdic_o takes it last, so the lambda
          // swaps them.
          fuzz_support::check_rewrite(
              o, [](FILE* g, mdic_o* x) { return write_mdic_o(x, g); }, read_mdic_o,
              [](mdic_o* x) { free_mdic_o(x); });
          free_mdic_o(o);
        }
        break;
    }
    // t is still null after cases 0 and 4, and when the input was refused.
    if (t != nullptr) {
      // An accepted table that fails verification traps, before it is written.
      if (!verify_morpho_dic(t)) __builtin_trap();
      fuzz_support::check_rewrite(
          t, [](FILE* g, morpho_dic* x) { return write_morpho_dic(g, x); }, read_morpho_dic,
          [](morpho_dic* x) { free_morpho_dic(x, 0); });
      free_morpho_dic(t, 0);
    }
    std::fclose(f);
  }
  // Also reached when no temporary file was opened, so the setup is undone on each path past the
  // size check.
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
