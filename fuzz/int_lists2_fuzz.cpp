// Fuzz target: read_int_lists2 (stream) and read_image_int_lists2 over a
// complete image; accepted lists are read key by key.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "mvdt/int_lists2.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

void exercise(const int_lists2* l) {
  d_int* out = new_d_int(4);
  if (!out) return;
  for (uint32_t k = 0; k <= l->key_count && k < 4096; k++) (void)get_int_lists2(out, k, l);
  free_d_int(out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp) {
    if (int_lists2* l = read_int_lists2(fp)) {
      exercise(l);
      // The same bytes as an image (the reader above proved them complete).
      std::vector<uint8_t> img(data, data + image_size_int_lists2(l));
      const uint8_t* cursor = img.data();
      if (int_lists2* m = read_image_int_lists2(&cursor)) {
        exercise(m);
        free_int_lists2(m);
      }
      free_int_lists2(l);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
