// Fuzz target: read_g_hash_string; an accepted holder answers lookups and
// writes again.
#include <cstdint>
#include <cstdio>

#include "mvdt/g_hash_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {
void ignore(uint32_t, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  set_p_catch(ignore);
  set_mem_catch(ignore);
  FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (fp) {
    if (g_hash_string* h = read_g_hash_string(fp)) {
      (void)find_g_hash_string("alpha", h);
      FILE* out = tmpfile();
      if (out) {
        (void)write_g_hash_string(out, h);
        fclose(out);
      }
      free_g_hash_string(h, 0);
    }
    fclose(fp);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
