// Fuzz target of dictionary-object images (affix and chained dictionaries,
// pattern segmenters): the input is 8 bytes giving the layout base, then the
// image. It is refused, or relocated (on the heap, then in a pool) into an
// object that looks words up without reading outside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_image.h"
#include "mvstd/d_strings.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  const image_reloc r = fuzz_support::based_image(data, size, words);
  plmr* pool = new_plmr(4096);
  for (plmr* p : {static_cast<plmr*>(nullptr), pool}) {
    mdic_o* o = relocate_image_plmr_mdic_o(words.data(), &r, p);
    if (o == nullptr) continue;
    d_strings* roots = new_d_strings(4);
    d_strings* tags = new_d_strings(4);
    if (roots && tags)
      for (const char* w :
           {"abcd", "2024", "ab42", "", "xyzxyzxyz", "walqalam", "kitabha", "haustuer", "hofhof"})
        lookup_mdic_o(roots, tags, w, o);
    free_d_strings(roots, 0);
    free_d_strings(tags, 0);
    free_mdic_o(o);
  }
  free_plmr(pool);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
