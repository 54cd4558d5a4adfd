// Fuzz target of read_mul_hf and of the MUL_HF image relocation: a body is
// refused, or read into a record whose every transition decodes inside its
// states; what it writes reads back and writes the same bytes again; the
// input is also tried as an image record (refused, or sound).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvfs/fsobject.h"
#include "mvfs/fsobject_huf.h"
#include "mvfs/mul_hf.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

// Walks every state through the slots; every target must be a state.
void walk(MUL_HF* m) {
  FSOBJECT* f = mul_hf_fso_wrap(m);  // takes a count: the release frees m
  if (f == nullptr) return;
  fso_trans_buf* c = f->getTransX(f);
  if (c != nullptr) {
    const uint32_t b = f->spaceDim(f);
    for (uint32_t s = 0; s < f->nb_states && s < 4096; ++s) {
      (void)f->stateType(f, s);
      (void)f->firstTransLetX(f, c, s, 'a', b - 1);
      for (fso_trans_buf* t = f->firstTransX(f, c, s); t; t = f->nextTransX(f, t))
        if (f->arrStateX(f, t) >= f->nb_states) std::abort();
    }
    f->freeTransX(f, c);
  }
  free_fso(f);
}

void try_body(const uint8_t* data, size_t size) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return;
  if (size) std::fwrite(data, 1, size, f);
  std::rewind(f);
  if (MUL_HF* m = read_mul_hf(f)) {
    fuzz_support::check_rewrite(m, write_mul_hf, read_mul_hf,
                                [](MUL_HF* back) { release_mul_hf(back, 0); });
    walk(m);
  }
  fclose_file(f);
}

// The input as an image laid out at base 0 (pointers are offsets).
void try_image(const uint8_t* data, size_t size) {
  std::vector<uint64_t> buf(size / 8 + 1);
  if (size != 0) std::memcpy(buf.data(), data, size);  // data may be null when empty
  image_reloc r = make_image_reloc(buf.data(), size, 0);
  if (MUL_HF* m = offset_pointers_mul_hf(buf.data(), &r)) {
    if (!verify_mul_hf(m)) std::abort();
    walk(m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  try_body(data, size);
  try_image(data, size);
  reset_mem_functions();
  return 0;
}
