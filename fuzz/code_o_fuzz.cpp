// Fuzz target: read_code_o (all five code kinds) on arbitrary bytes; an
// accepted code decodes the rest of the input as a bit stream, is written,
// read back, and must decode the same values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* f = std::tmpfile();
  if (f) {
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    if (code_o* c = read_code_o(f)) {
      const long used = std::ftell(f);
      const uint8_t* rest = data + (used > 0 ? used : 0);
      const size_t n = size - static_cast<size_t>(used > 0 ? used : 0);
      bit_vector* v = bit_vector_over_bytes(const_cast<uint8_t*>(rest), static_cast<uint32_t>(n));
      FILE* out = std::tmpfile();
      code_o* r = nullptr;
      if (out && c->write(c, out)) {
        std::rewind(out);
        r = read_code_o(out);
        if (r == nullptr || r->tag != c->tag) std::abort();
      }
      uint32_t p = 0;
      for (int k = 0; k < 256 && p < 8 * n; ++k) {
        uint32_t l1 = 0, l2 = 0;
        const int32_t x1 = c->decode(c, v, p, &l1);
        if (r) {
          const int32_t x2 = r->decode(r, v, p, &l2);
          if (x1 != x2 || l1 != l2) std::abort();
        }
        if (l1 == 0) break;
        p += l1;
      }
      if (r) r->release(r, 0);
      if (out) std::fclose(out);
      free_bit_vector_shell(v);
      c->release(c, 0);
    }
    std::fclose(f);
  }
  fuzz_support::restore_conditions();
  return 0;
}
