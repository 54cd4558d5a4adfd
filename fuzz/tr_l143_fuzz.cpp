// Fuzz target of read_tr_l143. A body that reads must pass verify_tr_l143,
// answer lookups and rank walks inside its states, and read back from its
// own writing to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mvfs/tr_l143.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

void ignore_condition(uint32_t, const char*) {}

constexpr uint64_t kMaxBlock = uint64_t{1} << 24;
void* capped_alloc(uint64_t n) { return n > kMaxBlock ? nullptr : std::malloc(n ? n : 1); }
void* capped_realloc(void* p, uint64_t n) { return n > kMaxBlock ? nullptr : std::realloc(p, n); }

std::string contents(FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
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
    if (TR_L143* t = read_tr_l143(f)) {
      if (!verify_tr_l143(t)) std::abort();
      (void)lookup_tr_l143("ab", t);
      if (d_string* s = new_d_string(10)) {
        for (uint32_t r = 0; r < 4; ++r) (void)nb_to_dstring_tr_l143(s, r, t);
        free_d_string(s);
      }
      FILE* g = std::tmpfile();
      if (g != nullptr && write_tr_l143(g, t)) {
        std::string once = contents(g);
        std::rewind(g);
        TR_L143* back = read_tr_l143(g);
        if (back == nullptr) std::abort();
        FILE* h = std::tmpfile();
        if (h != nullptr) {
          write_tr_l143(h, back);
          if (contents(h) != once) std::abort();
          fclose_file(h);
        }
        destroy_tr_l143(back);
      }
      if (g != nullptr) fclose_file(g);
      destroy_tr_l143(t);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  return 0;
}
