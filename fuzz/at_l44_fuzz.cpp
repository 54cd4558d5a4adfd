// Fuzz target: read_at_l44 on one automaton body (with an alphabet, possibly
// a file-cookie reference). A body that reads back is checked, written, read
// again and written again: the two writes must be equal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvfs/at_l44.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  AT_L44* a = read_at_l44(fp);
  fclose_file(fp);
  if (a != nullptr) {
    if (!assert_struct_at_l44(a)) abort();
    fuzz_support::check_memory_rewrite(a, write_at_l44, read_at_l44,
                                       [](AT_L44* b) { free_at_l44(b, 0); });
    free_at_l44(a, 0);
  }
  fuzz_support::restore_conditions();
  return 0;
}
