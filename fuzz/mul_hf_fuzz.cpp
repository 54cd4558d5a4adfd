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

#include "mvfs/fsobject.h"
#include "mvfs/fsobject_huf.h"
#include "mvfs/mul_hf.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

void ignore_condition(uint32_t, const char*) {}

constexpr uint64_t kMaxBlock = uint64_t{1} << 24;
void* capped_alloc(uint64_t n) { return n > kMaxBlock ? nullptr : std::malloc(n ? n : 1); }
void* capped_realloc(void* p, uint64_t n) { return n > kMaxBlock ? nullptr : std::realloc(p, n); }

std::string contents(FILE* f) {
  std::string out;
  fflush(f);
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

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
    FILE* g = std::tmpfile();
    if (g != nullptr && write_mul_hf(g, m)) {
      std::string first = contents(g);
      rewind(g);
      if (MUL_HF* back = read_mul_hf(g)) {
        FILE* h = std::tmpfile();
        if (h != nullptr && write_mul_hf(h, back) && contents(h) != first) std::abort();
        if (h != nullptr) fclose_file(h);
        release_mul_hf(back, 0);
      } else {
        std::abort();  // what was written must read back
      }
    }
    if (g != nullptr) fclose_file(g);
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
  if (size > 1 << 16) return 0;
  set_p_catch(ignore_condition);
  set_mem_catch(ignore_condition);
  set_mem_functions(capped_alloc, capped_realloc, std::free);
  try_body(data, size);
  try_image(data, size);
  reset_mem_functions();
  return 0;
}
