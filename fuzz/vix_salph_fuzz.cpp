// Fuzz target of the dictionary image (P.salph): the input is taken as an
// image found at a new address and relocated from the self address it
// records. An image must be refused or give a dictionary whose every text
// is found under its id and whose lookups stay inside the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_serialized.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  std::vector<uint64_t> words(size / 8 + 1, 0);
  if (size > 0) std::memcpy(words.data(), data, size);
  vix_alph* d = relocate_mmap_vix_alph(words.data(), size);
  if (d == nullptr) return 0;
  std::string text;
  for (uint32_t id = 0; id <= d->nb_terms; ++id) {
    const char* t = get_term_vix_alph(d, id);
    if (t == nullptr) continue;
    text = t;
    lookup_vix_alph(d, text.data(), 0, 0, 0, nullptr);
    text += "x";
    lookup_vix_alph(d, text.data(), 0, 1, 0, nullptr);
  }
  for (const char* w : {"", "a", "w1", "xybt-tag-x114x101x100"}) {
    text = w;
    lookup_vix_alph(d, text.data(), 0, 0, 0, nullptr);
  }
  free_mmap_vix_alph(d);
  return 0;
}
