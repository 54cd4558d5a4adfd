// Fuzz target of the punctuation mapping readers: 0 the body
// (read_uni_punc_mapping), 1 the memory image laid out at address 0.
// An accepted mapping is looked up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvstd/mmap_image.h"
#include "mvuni/uni_punc_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  // Parity decides: 2 reads the body as 0 does, 3 takes the image.
  if (data[0] % 2 == 0) {
    if (FILE* f = fuzz_support::tmpfile_of(body, n)) {
      if (uni_punc_mapping* m = read_uni_punc_mapping(f)) {
        // The range runs past 0xFFFF, so values wider than 16 bits are looked up too.
        for (uint32_t u = 0; u < 70000; u += 7) get_uni_punc_mapping(m, u);
        free_uni_punc_mapping(m, 0);
      }
      std::fclose(f);
    }
  } else {
    // Whole words keep the image 8-aligned, and the extra one keeps data() usable when n is 0. For
    // n = 9 this gives 3 words, yet the relocation is told 9 bytes.
    std::vector<uint64_t> words((n + 7) / 8 + 1, 0);
    if (n) std::memcpy(words.data(), body, n);
    image_reloc r = make_image_reloc(words.data(), n, 0);
    if (uni_punc_mapping* m = offset_pointers_uni_punc_mapping(words.data(), &r)) {
      for (uint32_t u = 0; u < 70000; u += 7) get_uni_punc_mapping(m, u);
      // The vector owns the image bytes, hence -1 here and 0 for a mapping read from a stream.
      free_uni_punc_mapping(m, -1);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
