// Fuzz target: read_alph_o over a stream holding up to four alphabet forms
// (references through file cookies included).
#include <cstdint>
#include <cstdio>
#include <set>

#include "mvdt/alph_o.h"
#include "mvstd/bin_io.h"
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
  if (fp == nullptr) return 0;
  std::set<alph_o*> seen;
  for (int i = 0; i < 4; ++i) {
    alph_o* a = read_alph_o(fp);
    if (a == nullptr) continue;
    // A reference to an object already read gives the same object.
    if (seen.insert(a).second) (void)find_alph_o(a, "x");
  }
  fclose_file(fp);
  for (alph_o* a : seen) release_alph_o(a, 0);
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
