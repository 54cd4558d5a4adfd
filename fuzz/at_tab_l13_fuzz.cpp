// Fuzz target: read_at_tab_l13; an accepted table is looked up, walked
// through the finite-state slots, displayed and checked.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fuzz_support.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/fsobject.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  // A real file, so that the bounded reader knows how many bytes remain.
  FILE* fp = tmpfile();
  if (fp) {
    fwrite(data, 1, size, fp);
    rewind(fp);
    if (AT_TAB_L13* t = read_at_tab_l13(fp)) {
      for (const char* probe : {"a", "ab", "b", "cat", "bat", "", "zzzz"})
        (void)lookup_at_tab_l13(probe, t);
      if (FSOBJECT* f = at_tab_l13_fso_wrap(t)) {
        fso_trans_buf* b = f->getTransX(f);
        for (uint32_t s = 0; b != nullptr && s < f->nb_states && s < 4096; ++s) {
          (void)f->stateType(f, s);
          for (fso_trans_buf* h = f->firstTransX(f, b, s); h; h = f->nextTransX(f, h))
            (void)f->arrStateX(f, h);
          for (fso_trans_buf* h = f->firstTransLetX(f, b, s, 'a', 0); h;
               h = f->nextTransLetX(f, h, 'a', 0))
            (void)f->labelX(f, h, 0);
        }
        if (b != nullptr) f->freeTransX(f, b);
        FILE* sink = fopen("/dev/null", "w");
        if (sink) {
          display_at_tab_l13(sink, t);
          fclose(sink);
        }
        check_at_tab_l13(t);
        free_fso(f);  // the last holder frees the table
      } else {
        free_at_tab_l13(t, 0);
      }
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
