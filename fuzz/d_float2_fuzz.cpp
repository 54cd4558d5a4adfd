// Fuzz target: read_d_float2, then a round trip through write_d_float2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mvdt/d_float2.h"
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
    if (d_float2* t = read_d_float2(fp)) {
      FILE* out = tmpfile();
      if (out && write_d_float2(out, t)) {
        rewind(out);
        d_float2* r = read_d_float2(out);
        if (!r || r->row_count != t->row_count) std::abort();
        free_d_float2(r);
      }
      if (out) fclose(out);
      free_d_float2(t);
    }
    fclose(fp);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
