// Fuzz target: read_kqd over a question-type dictionary object.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvqa/kqd.h"
#include "mvstd/bin_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  kqd* dict = read_kqd(fp);
  fclose_file(fp);
  // The result is passed on without a null test, so free_kqd must accept whatever read_kqd
  // returns, including its result for bytes it refuses.
  free_kqd(dict, 0);
  fuzz_support::restore_conditions();
  return 0;
}
