// Fuzz target of gene_map_fso images: the input is 8 bytes giving the layout
// base, then the image. It is refused, or relocated into a map that maps
// words without leaving the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_based_image.h"
#include "fuzz_support.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/gene_map_fso_image.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + sizeof(gene_map_fso) || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  std::vector<uint64_t> words;
  image_reloc r = fuzz_support::based_image(data, size, words);
  char* view = reinterpret_cast<char*>(words.data());
  if (gene_map_fso* g = offset_pointers_gene_map_fso(view, &r)) {
    d_string* out = new_d_string(16);
    d_string* work = new_d_string(16);
    if (out != nullptr && work != nullptr && g->state == 1)
      for (const char* w : {"ach", "bad", "xyz", ""}) map_word_gene_map_fso(out, w, g, 1, work);
    free_d_string(out);
    free_d_string(work);
    release_gene_map_fso(g, -1);
  }
  reset_mem_functions();
  return 0;
}
