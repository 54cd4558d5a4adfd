// Fuzz target of the MUL_DIR_4 object image: the input is taken as a mapped
// image (its layout base read at offset 16, as a mapping does); it is
// refused, or relocated into a table that every slot walks from base 0
// without leaving the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz_image.h"
#include "fuzz_support.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

void walk(FSOBJECT* f) {
  auto* m = static_cast<MUL_DIR_4*>(f->underlying);
  fso_trans_buf* c = f->getTransX(f);
  if (c == nullptr) return;
  std::vector<uint32_t> todo{0};
  std::set<uint32_t> seen{0};
  while (!todo.empty() && seen.size() < 256) {
    uint32_t s = todo.back();
    todo.pop_back();
    (void)f->stateType(f, s);
    (void)f->firstTransLetX(f, c, s, 1, m->nb_bands - 1);
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t; t = f->nextTransX(f, t)) {
      uint32_t a = f->arrStateX(f, t);
      if (seen.insert(a).second) todo.push_back(a);
    }
  }
  f->freeTransX(f, c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < FSO_IMAGE_RECORD || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  if (FSOBJECT* f = fuzz_support::image_object_as(MUL_DIR_4_TAG, data, size, words)) {
    walk(f);
    free_fso(f);
  }
  reset_mem_functions();
  return 0;
}
