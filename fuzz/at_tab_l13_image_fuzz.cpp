// Fuzz target of AT_TAB_L13 images: the input is 8 bytes giving the layout
// base, then the image. It is refused, or relocated into a table whose
// lookups never leave the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/at_tab_l13_image.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + sizeof(AT_TAB_L13) || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  image_reloc r = fuzz_support::based_image(data, size, words);
  char* view = reinterpret_cast<char*>(words.data());
  if (AT_TAB_L13* t = offset_pointers_at_tab_l13(view, &r)) {
    const char* texts[] = {"a", "ab", "abc", "bca", "cab", "zzz", ""};
    for (const char* s : texts) (void)lookup_at_tab_l13(s, t);
    free_at_tab_l13(t, -1);
  }
  reset_mem_functions();
  return 0;
}
