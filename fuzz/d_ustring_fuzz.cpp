// Fuzz target: read_d_ustring, and the UTF-16 line reader over the same
// bytes.
#include <cstdint>
#include <cstdio>

#include "mvstd/d_ustring.h"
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
    if (d_ustring* s = read_d_ustring(fp)) free_d_ustring(s);
    rewind(fp);
    d_ustring* line = new_d_ustring(8);
    int order = 0;
    for (int k = 0; line && k < 100000 && fgets_d_ustring(line, fp, &order, k & 1); k++) {
    }
    free_d_ustring(line);
    fclose(fp);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
