// Fuzz target of read_g_hash_long: the bytes must be refused or give a
// holder that answers lookups and writes back (frozen) and reads again to the
// same answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mvdt/g_hash_long.h"
#include "mvdt/hash_long.h"
#include "mvdt/static_hash_long.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

void ignore_condition(uint32_t, const char*) {}

constexpr uint64_t kMaxBlock = uint64_t{1} << 24;
void* capped_alloc(uint64_t n) { return n > kMaxBlock ? nullptr : std::malloc(n ? n : 1); }
void* capped_realloc(void* p, uint64_t n) { return n > kMaxBlock ? nullptr : std::realloc(p, n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  set_p_catch(ignore_condition);
  set_mem_catch(ignore_condition);
  set_mem_functions(capped_alloc, capped_realloc, std::free);
  FILE* f = std::tmpfile();
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::rewind(f);
  g_hash_long* g = read_g_hash_long(f);
  std::fclose(f);
  if (g) {
    uint32_t answers[32];
    for (uint32_t k = 0; k < 32; ++k) answers[k] = find_g_hash_long(k * 40503u, g);
    FILE* h = std::tmpfile();
    if (h && write_g_hash_long(h, g)) {
      std::rewind(h);
      g_hash_long* back = read_g_hash_long(h);
      if (back) {
        for (uint32_t k = 0; k < 32; ++k)
          if (find_g_hash_long(k * 40503u, back) != answers[k]) std::abort();
        free_g_hash_long(back, back->owner);
      }
    }
    if (h) std::fclose(h);
    free_g_hash_long(g, g->owner);
  }
  reset_mem_functions();
  return 0;
}
