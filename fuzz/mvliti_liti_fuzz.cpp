// Fuzz target of the entity rule file reader: a file image (header words,
// then the rule object); an accepted object gives its accessors and text
// items over a short text, and writes what reads back.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvdt/alph_o.h"
#include "mvliti/liti.h"
#include "mvliti/ti.h"
#include "mvstd/bin_io.h"
#include "mvtcat/concepts/mcat_setup.h"

namespace {

liti* read_file(FILE* f) {
  uint32_t first = 0;
  return read_two_u32(f, &first) == LITI_TYPE ? read_liti(f) : nullptr;
}

void exercise(liti* x) {
  (void)token_class_label_liti(x, 1);
  (void)is_suffix_class_liti(x, 43);
  if (x->alphabet == nullptr || x->alphabet->find == nullptr) return;
  ti* t = new_ti();
  set_text_ti(t, "John Smith lives in Paris. He works.");
  if (sync_alph_ti(t, x->alphabet) != 0) tokenize_ti(t, x);
  free_ti(t, x, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Category objects hold a use of the shared grammars while they live;
  // one held for the program keeps each input from building them anew.
  [[maybe_unused]] static const bool shared_grammars = (init_mcat(), true);
  return fuzz_support::read_exercise_rewrite(data, size, read_file, exercise, write_liti_file,
                                             [](liti* x) { liti_free(x, 0); });
}
