// Fuzz target of read_hash_lset and of the hash_lset image wrapper. The
// first byte chooses: 0 reads the stored form (refused, or a verified table
// whose sequences keep their ids through a write and a second read); 1 wraps
// the rest as a memory image laid out at address 0 (refused, or a table
// whose lookups stay inside the bytes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvdt/hash_lset.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t which = data[0] % 2;
  ++data;
  --size;
  if (which == 1) {
    std::vector<uint64_t> buf(size / 8 + 1);
    std::memcpy(buf.data(), data, size);
    image_reloc r = make_image_reloc(buf.data(), size, 0);
    if (hash_lset* t = offset_pointers_hash_lset(buf.data(), &r)) {
      const uint32_t probe[] = {1, 2, 3, MV_END};
      (void)lookup_hash_lset(t, probe);
      for (uint32_t i = 0; i < t->count && i < 64; ++i) {
        const uint32_t* s = sequence_of_id_hash_lset(t, i);
        (void)lookup_hash_lset(t, s);
      }
      free_hash_lset(t);
    }
    return 0;
  }
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (hash_lset* t = read_hash_lset(f)) {
      if (!verify_hash_lset(t)) std::abort();
      FILE* g = std::tmpfile();
      if (g && write_hash_lset(g, t)) {
        std::rewind(g);
        hash_lset* back = read_hash_lset(g);
        if (!back || back->count != t->count) std::abort();
        for (uint32_t i = 0; i < t->count; ++i)
          if (lookup_hash_lset(back, sequence_of_id_hash_lset(t, i)) != i) std::abort();
        free_hash_lset(back);
      }
      if (g) std::fclose(g);
      free_hash_lset(t);
    }
    std::fclose(f);
  }
  reset_mem_functions();
  return 0;
}
