// Fuzz target of the category thesaurus reader: an accepted thesaurus finds
// its terms and lists their categories, and writes and reads back to the
// same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvltk/fpat.h"
#include "mvstd/d_int.h"
#include "mvtcat/catmatch/category_thesaurus.h"

namespace {

void exercise(category_thesaurus* t) {
  d_int* tokens = new_d_int(8);
  d_int* spans = new_d_int(8);
  d_int* types = new_d_int(8);
  fpat_token_work* w = new_fpat_token_work();
  if (tokens && spans && types && w) {
    const int n =
        match_tokens_fpat(tokens, spans, nullptr, types, "tee green hose", 1, t->matcher, w);
    for (int j = 0; j < n; ++j)
      categories_of_type_category_thesaurus(
          t, static_cast<uint32_t>(get_d_int(types, static_cast<uint32_t>(j))));
    for (uint32_t type = 0; type < 4; ++type) categories_of_type_category_thesaurus(t, type);
  }
  free_fpat_token_work(w);
  free_d_int(tokens);
  free_d_int(spans);
  free_d_int(types);
}

int write_copy(FILE* f, category_thesaurus* t) { return write_category_thesaurus(f, t); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_category_thesaurus, exercise, write_copy,
      [](category_thesaurus* t) { free_category_thesaurus(t, 0); });
}
