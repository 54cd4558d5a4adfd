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

#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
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
  if (size > 1 << 16) return 0;
  set_p_catch(ignore_condition);
  set_mem_catch(ignore_condition);
  set_mem_functions(capped_alloc, capped_realloc, std::free);
  FILE* f = std::tmpfile();
  if (f != nullptr) {
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    if (MUL_DIR_4* m = read_mul_dir_4(f)) {
      walk(m);
      FILE* g = std::tmpfile();
      if (g != nullptr && write_mul_dir_4(g, m)) {
        std::string first = contents(g);
        rewind(g);
        if (MUL_DIR_4* back = read_mul_dir_4(g)) {
          FILE* h = std::tmpfile();
          if (h != nullptr && write_mul_dir_4(h, back) && contents(h) != first) std::abort();
          if (h != nullptr) fclose_file(h);
          free_mul_dir_4(back, 0);
        } else {
          std::abort();  // what was written must read back
        }
      }
      if (g != nullptr) fclose_file(g);
      free_mul_dir_4(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
