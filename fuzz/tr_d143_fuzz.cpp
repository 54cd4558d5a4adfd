// Fuzz target of read_tr_d143. A body that reads must answer lookups and
// slot walks inside its table, read back from its own writing to the same
// bytes, and its memory image must relocate and answer the same lookups.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvfs/fso_display.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

const char* const kTexts[] = {"",     "a",     "ab",       "abc",  "b",
                              "\x01", "a\x01", "\x02\x03", "\xff", "zzzz"};

void exercise(TR_D143* t) {
  for (const char* w : kTexts) {
    uint32_t fv = 0;
    (void)lookup_tr_d143(&fv, w, t);
  }
  FSOBJECT* f = tr_d143_fso_wrap(t);
  if (f == nullptr) return;
  assert_struct_fsobject(f);  // walks every state reachable from base 0
  fso_trans_buf* b = f->getTransX(f);
  if (b != nullptr) {
    for (uint32_t x = 0; x < 256; ++x)
      if (f->firstTransLetX(f, b, 0, x, 0) != nullptr) (void)f->stateType(f, f->arrStateX(f, b));
    f->freeTransX(f, b);
  }
  free_fso_surface(&f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (TR_D143* t = read_tr_d143(f)) {
      exercise(t);
      // What is written reads back and writes the same bytes again.
      fuzz_support::check_rewrite(t, write_tr_d143, read_tr_d143,
                                  [](TR_D143* back) { free_tr_d143(back, 0); });
      // The memory image relocates and answers the same lookups.
      FSOBJECT* w = tr_d143_fso_wrap(t);
      if (w != nullptr) {
        uint64_t n = w->serializedSize(w);
        std::vector<uint64_t> image((n + 7) / 8);
        if (w->serialize(w, image.data()) != n) std::abort();
        image_reloc r =
            make_image_reloc(image.data(), n, reinterpret_cast<uintptr_t>(image.data()));
        if (TR_D143* m = offset_pointers_tr_d143(reinterpret_cast<char*>(image.data()) + 544, &r)) {
          for (const char* text : kTexts) {
            uint32_t a = 1, b = 1;
            if (lookup_tr_d143(&a, text, m) != lookup_tr_d143(&b, text, t) || a != b) std::abort();
          }
          free_tr_d143(m, -1);
        }
        free_fso_surface(&w);
      }
      free_tr_d143(t, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
