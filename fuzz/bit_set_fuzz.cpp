// Fuzz target: read_bit_set, then a write and a second read that must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mvdt/bit_set.h"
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
    if (bit_set* s = read_bit_set(fp)) {
      (void)count_bit_set(s);
      FILE* out = tmpfile();
      if (out && write_bit_set(out, s)) {
        rewind(out);
        bit_set* r = read_bit_set(out);
        if (!r || r->byte_count != s->byte_count + 1 || std::memcmp(r->bytes, s->bytes, s->byte_count) != 0)
          std::abort();
        free_bit_set(r);
      }
      if (out) fclose(out);
      free_bit_set(s);
    }
    fclose(fp);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
