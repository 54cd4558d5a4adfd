// Fuzz target: read_fso_set, then every member extracted (indexes 0..7)
// into a fresh object, and the set written and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_set.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// Reads a set from the input, asks it for members one at a time, then writes it to memory and
// aborts if that copy cannot be read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 14)) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  fso_set* set = read_fso_set(fp);
  fclose_file(fp);
  if (set != nullptr) {
    // The indexes are tried without asking how many members the set holds.
    for (uint32_t i = 0; i < 8; ++i) {
      // The set's combined object makes the receiving object through its own slot; an empty slot
      // or a null result ends the loop.
      FSOBJECT* r =
          set->combined->init_new_fso ? set->combined->init_new_fso(set->combined) : nullptr;
      if (r == nullptr) break;
      get_fso_set(r, set, i);
      free_fso(r);
    }
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    if (out != nullptr) {
      write_fso_set(out, set);
      fclose_file(out);
      // buf and len are final only once out is closed, and in reads buf in place, so buf is freed
      // after in.
      FILE* in = fmemopen(buf, len, "rb");
      fso_set* again = in ? read_fso_set(in) : nullptr;
      if (in) fclose_file(in);
      if (again == nullptr) abort();
      release_fso_set(again, 0);
      free(buf);
    }
    release_fso_set(set, 0);
  }
  fuzz_support::restore_conditions();
  return 0;
}
