// Fuzz target of the readers of the lazy kinds (determinization, intersection
// and union). The first byte picks the kind; the rest is its body. An object
// that reads must answer questions about its first states under its reset
// policy, and write itself again.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_lazy.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"

namespace {

// Walks breadth first through at most 64 states.
void walk(FSOBJECT* f) {
  fso_trans_buf* b = f->getTransX(f);
  if (b == nullptr) return;
  uint32_t labels[16];
  const uint32_t dims = f->spaceDim(f);
  uint32_t todo[64] = {0};
  uint32_t n = 1;
  for (uint32_t k = 0; k < n; ++k) {
    (void)f->stateType(f, todo[k]);
    for (fso_trans_buf* t = f->firstTransX(f, b, todo[k]); t != nullptr; t = f->nextTransX(f, t)) {
      if (dims <= 16) f->labelsX(f, labels, t);
      const uint32_t to = f->arrStateX(f, t);
      bool seen = false;
      for (uint32_t x = 0; x < n; ++x) seen = seen || todo[x] == to;
      if (!seen && n < 64) todo[n++] = to;
    }
  }
  f->freeTransX(f, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  const uint32_t tag = FSO_DYN_UNION + data[0] % 3;
  FILE* f = fuzz_support::tmpfile_of(data + 1, size - 1);
  if (f != nullptr) {
    if (FSOBJECT* o = read_internal_fsobject(f, tag)) {
      for (int round = 0; round < 2; ++round) {
        o->reset(o);
        walk(o);
      }
      if (FILE* out = tmpfile()) {
        (void)o->write(o, out);
        fclose_file(out);
      }
      free_fso(o);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
