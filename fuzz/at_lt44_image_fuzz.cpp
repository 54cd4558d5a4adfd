// Fuzz target of the AT_LT44 object image: the input is taken as a mapped
// image (its layout base read at offset 16, as a mapping does); it is
// refused, or relocated into an automaton whose every state the slots walk
// without leaving the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_image.h"
#include "fuzz_support.h"
#include "mvdt/alph_o.h"
#include "mvfs/at_lt44.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

void walk(FSOBJECT* f) {
  fso_trans_buf* c = f->getTransX(f);
  if (c == nullptr) return;
  char text[1000];
  for (uint32_t s = 0; s < f->nb_states && s < 4096; ++s) {
    (void)f->stateType(f, s);
    (void)f->firstTransLetX(f, c, s, 1, 0);
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t; t = f->nextTransX(f, t)) {
      (void)f->arrStateX(f, t);
      f->vlabel(text, f, f->labelX(f, t, 0), 0);
    }
  }
  f->freeTransX(f, c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < FSO_IMAGE_RECORD || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  if (FSOBJECT* f = fuzz_support::image_object_as(AT_LT44_TAG, data, size, words)) {
    walk(f);
    free_fso(f);
  }
  reset_mem_functions();
  return 0;
}
