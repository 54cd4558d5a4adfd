// Fuzz target of the TR_LT113, TR_LT114 and AT_LT14 object images: the
// first input byte picks the kind, the rest is taken as a mapped image (its
// layout base read at offset 16, as a mapping does); it is refused, or
// relocated into an object whose states the slots walk without leaving the
// image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_image.h"
#include "fuzz_support.h"
#include "fuzz_walk.h"
#include "mvfs/at_lt14.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_lt113.h"
#include "mvfs/tr_lt114.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + FSO_IMAGE_RECORD || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  static constexpr uint32_t kTags[] = {TR_LT113_TAG, TR_LT114_TAG, AT_LT14_TAG};
  std::vector<uint64_t> words;
  if (FSOBJECT* f = fuzz_support::image_object_as(kTags[data[0] % 3], data + 1, size - 1, words)) {
    fuzz_support::walk_fso(f);
    free_fso(f);
  }
  reset_mem_functions();
  return 0;
}
