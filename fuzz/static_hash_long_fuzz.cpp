// Fuzz target of read_static_hash_long and of the image wrapper of
// static_hash_long. The first byte chooses: 0 reads the stored form (which
// must refuse the bytes or give a verified table that writes back to exactly
// the bytes consumed); 1 treats the rest as a memory image laid out at
// address 0 and wraps it (which must refuse it or give a table whose
// lookups stay inside the bytes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvdt/static_hash_long.h"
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
  if (which == 0) {
    FILE* f = std::tmpfile();
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    static_hash_long* s = read_static_hash_long(f);
    const long consumed = std::ftell(f);
    std::fclose(f);
    if (s) {
      if (!verify_static_hash_long(s)) std::abort();
      FILE* g = std::tmpfile();
      if (g) {
        write_static_hash_long(g, s);
        const long n = std::ftell(g);
        std::rewind(g);
        std::string bytes(static_cast<size_t>(n), '\0');
        if (std::fread(bytes.data(), 1, bytes.size(), g) != bytes.size()) std::abort();
        std::fclose(g);
        if (n != consumed || std::memcmp(bytes.data(), data, bytes.size()) != 0) std::abort();
      }
      free_static_hash_long(s, s->owner);
    }
    return 0;
  }
  // An 8-aligned copy of the image, laid out at address 0 (a file image).
  std::vector<uint64_t> buf(size / 8 + 1);
  std::memcpy(buf.data(), data, size);
  image_reloc r = make_image_reloc(buf.data(), size, 0);
  static_hash_long* s = offset_pointers_static_hash_long(buf.data(), &r);
  if (s) {
    for (uint32_t k = 0; k < 64; ++k) (void)find_static_hash_long(k * 2654435761u, s);
    free_static_hash_long(s, -1);
  }
  return 0;
}
