// Fuzz target: read_ty (grammar tables with their lexer) from a stream, then
// a parse of a fixed text, and a write/read round trip of what was read.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp != nullptr) {
    ty* g = read_ty(fp);
    fclose_file(fp);
    if (g != nullptr) {
      ty_context* c = new_ty_context();
      parse_str_ty(nullptr, "1+2*(3+4) x", g, c);
      free_ty_context(c, 0);
      FILE* out = std::tmpfile();
      if (out != nullptr) {
        if (write_ty(out, g)) {
          std::rewind(out);
          ty* back = read_ty(out);
          if (back != nullptr && back->lri->row_cell != g->lri->row_cell) __builtin_trap();
          free_ty(back, 0);
        }
        fclose_file(out);
      }
      free_ty(g, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
