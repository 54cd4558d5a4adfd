// Fuzz target of the language package reader: an accepted package must
// analyse words without reading out of bounds and write and read back to
// the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvstd/d_string.h"
#include "mvtcat/catrules/language_pkg.h"

namespace {

void exercise(language_pkg* p) {
  language_pkg_work* w = new_language_pkg_work();
  d_string* out = new_d_string(64);
  if (w != nullptr && out != nullptr)
    for (const char* word : {"dog", "", "Dogs", "\xC3\xA9t\xC3\xA9"})
      analyze_word_language_pkg(out, word, nullptr, p, w);
  if (out != nullptr) free_d_string(out);
  free_language_pkg_work(w, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(data, size, read_language_pkg, exercise,
                                             write_language_pkg,
                                             [](language_pkg* p) { free_language_pkg(p, 0); });
}
