// Fuzz target of the AT_LT44 object image: the input is taken as a mapped
// image (its layout base read at offset 16, as a mapping does); it is
// refused, or relocated into an automaton whose every state the slots walk
// without leaving the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_lt44.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

void ignore_condition(uint32_t, const char*) {}

constexpr uint64_t kMaxBlock = uint64_t{1} << 24;
void* capped_alloc(uint64_t n) { return n > kMaxBlock ? nullptr : std::malloc(n ? n : 1); }
void* capped_realloc(void* p, uint64_t n) { return n > kMaxBlock ? nullptr : std::realloc(p, n); }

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
  if (size < FSO_IMAGE_RECORD || size > 1 << 16) return 0;
  set_p_catch(ignore_condition);
  set_mem_catch(ignore_condition);
  set_mem_functions(capped_alloc, capped_realloc, std::free);
  std::vector<uint64_t> words((size + 7) / 8);
  char* view = reinterpret_cast<char*>(words.data());
  std::memcpy(view, data, size);
  uint32_t tag = AT_LT44_TAG;  // only this kind's relocation is exercised
  std::memcpy(view + FSO_IMAGE_TAG_AT, &tag, 4);
  uint64_t base;
  std::memcpy(&base, view + FSO_IMAGE_BASE_AT, 8);
  image_reloc r = make_image_reloc(view, size, base);
  if (FSOBJECT* f = offset_pointers_fsobject(view, &r)) {
    walk(f);
    free_fso(f);
  }
  reset_mem_functions();
  return 0;
}
