// Fuzz target: read_hf_ascii (and the buffer reader) on arbitrary bytes; an
// accepted code decodes the input's bytes as a bit stream, is written as a
// version 2 body, read back, and must decode the same symbols.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t* cur = data;
  if (HF_ASCII* b = read_buffer_hf_ascii(&cur, data + size)) {
    if (cur < data || cur > data + size) std::abort();
    free_hf_ascii(b);
  }
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f) {
    if (HF_ASCII* c = read_hf_ascii(f)) {
      bit_vector* v =
          bit_vector_over_bytes(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
      FILE* out = std::tmpfile();
      HF_ASCII* r = nullptr;
      if (out && write_hf_ascii(out, c)) {
        std::rewind(out);
        r = read_hf_ascii(out);
        if (r == nullptr) std::abort();
      }
      uint32_t p = 0;
      for (int k = 0; k < 512 && p < 8 * size; ++k) {
        uint32_t l1 = 0, l2 = 0;
        const uint32_t s1 = decode_symbol_hf_ascii(c, v, p, &l1);
        if (r) {
          const uint32_t s2 = decode_symbol_hf_ascii(r, v, p, &l2);
          if (s1 != s2 || l1 != l2) std::abort();
        }
        if (l1 == 0 || l1 > 32) std::abort();
        p += l1;
      }
      free_hf_ascii(r);
      if (out) std::fclose(out);
      free_bit_vector_shell(v);
      free_hf_ascii(c);
    }
    std::fclose(f);
  }
  fuzz_support::restore_conditions();
  return 0;
}
