// Fuzz target of read_mul_l4: a body is refused, or read into an automaton
// whose arrivals lie below its state count and whose transition lists are
// sorted; written and read again it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mvfs/mul_l4.h"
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
    if (MUL_L4* m = read_mul_l4(f)) {
      for (uint32_t s = 0; s < m->nb_states; ++s)
        for (const mul_l4_trans* t = m->state[s]->first; t; t = t->next)
          if (t->labels[m->nb_bands] >= m->nb_states) std::abort();
      if (!is_sorted_mul_l4(m, nullptr)) std::abort();
      FILE* g = std::tmpfile();
      if (g != nullptr && write_mul_l4(g, m)) {
        std::string first = contents(g);
        rewind(g);
        if (MUL_L4* back = read_mul_l4(g)) {
          FILE* h = std::tmpfile();
          if (h != nullptr && write_mul_l4(h, back) && contents(h) != first) std::abort();
          if (h != nullptr) fclose_file(h);
          release_mul_l4(back, 0);
        }
      }
      if (g != nullptr) fclose_file(g);
      release_mul_l4(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
