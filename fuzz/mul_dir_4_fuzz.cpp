// Fuzz target of read_mul_dir_4: a body is refused, or read into a table
// that every slot walks from base 0 without leaving it; what it writes reads
// back and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

void walk(MUL_DIR_4* m) {
  FSOBJECT* f = mul_dir_4_fso_wrap(m);
  if (f == nullptr) return;
  fso_trans_buf* c = f->getTransX(f);
  if (c != nullptr) {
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
  free_fso_surface(&f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    if (MUL_DIR_4* m = read_mul_dir_4(f)) {
      walk(m);
      fuzz_support::check_rewrite(m, write_mul_dir_4, read_mul_dir_4,
                                  [](MUL_DIR_4* back) { free_mul_dir_4(back, 0); });
      free_mul_dir_4(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
