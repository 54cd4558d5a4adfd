// Fuzz target of the bottom-up network reader: an accepted network is
// emptied and refilled without reading out of bounds, and writes and reads
// back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvtag/bup_rtn.h"

namespace {

void exercise(bup_rtn* n) {
  FSOBJECT* first = n->nb_subs > 0 ? n->subs[0] : nullptr;
  if (first == nullptr) return;
  reset_bup_rtn(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_bup_rtn, [](bup_rtn*) {}, write_bup_rtn,
      [](bup_rtn* n) {
        exercise(n);
        free_bup_rtn(n, 0);
      });
}
