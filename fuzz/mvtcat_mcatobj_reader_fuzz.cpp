// Fuzz target of the category object reader: an accepted object is dumped,
// and writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/concepts/mcat_setup.h"

namespace {

void exercise(mcatobj* o) {
  FILE* sink = std::tmpfile();
  if (sink == nullptr) return;
  print_mcatobj(sink, o);
  std::fclose(sink);
}

int write_copy(FILE* f, mcatobj* o) { return write_mcatobj_no_concepts(f, o); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Category objects hold a use of the shared grammars while they live;
  // one held for the program keeps each input from building them anew.
  [[maybe_unused]] static const bool shared_grammars = (init_mcat(), true);
  return fuzz_support::read_exercise_rewrite(data, size, read_mcatobj, exercise, write_copy,
                                             [](mcatobj* o) { free_mcatobj(o, 0); });
}
