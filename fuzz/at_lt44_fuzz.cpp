// Fuzz target of read_at_lt44: a body is refused, or read into an automaton
// that passes its structural check (lists in state order, ended, arrivals in
// range); written and read again it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mvfs/at_lt44.h"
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
    if (AT_LT44* m = read_at_lt44(f)) {
      if (!assert_struct_at_lt44(m)) std::abort();
      FILE* g = std::tmpfile();
      if (g != nullptr && write_at_lt44(g, m)) {
        std::string first = contents(g);
        rewind(g);
        if (AT_LT44* back = read_at_lt44(g)) {
          FILE* h = std::tmpfile();
          if (h != nullptr && write_at_lt44(h, back) && contents(h) != first) std::abort();
          if (h != nullptr) fclose_file(h);
          free_at_lt44_builder(back, 0);
        }
      }
      if (g != nullptr) fclose_file(g);
      free_at_lt44_builder(m, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
