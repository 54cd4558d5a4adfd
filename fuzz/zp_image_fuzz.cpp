// Fuzz target: the relocation of memory images of this folder's types. The
// first byte selects the type (bit vector, HF_ASCII, code_o, alpha_n,
// REG_MAPPING); the rest is an image laid out at base 0 (file form). A
// wrapper that is accepted is used (decodes / values) and released.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvzp/alpha_n.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/reg_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const size_t n = size - 1;
  std::vector<uint64_t> words(n / 8 + 1, 0);
  char* img = reinterpret_cast<char*>(words.data());
  std::memcpy(img, data + 1, n);
  const image_reloc r = make_image_reloc(img, n, 0);
  uint8_t zeros[64] = {0};
  bit_vector* probe = bit_vector_over_bytes(zeros, sizeof zeros);
  switch (data[0] % 5) {
    case 0:
      if (bit_vector* v = offset_pointers_bit_vector(img, &r)) {
        for (uint32_t p = 0; p < 8 * v->nbytes && p < 4096; p += 7)
          (void)get_bits_bit_vector(v, p, 9);
        free_bit_vector_shell(v);
      }
      break;
    case 1:
      if (HF_ASCII* c = offset_pointers_hf_ascii(img, &r)) {
        (void)decode_symbol_hf_ascii(c, probe, 0, nullptr);
        free_hf_ascii_wrapper(c);
      }
      break;
    case 2:
      if (code_o* c = offset_pointers_code_o(img, &r)) {
        (void)c->decode(c, probe, 0, nullptr);
        c->release(c, 0);
      }
      break;
    case 3:
      if (alpha_n* a = offset_pointers_alpha_n(img, &r)) {
        (void)decode_alpha_n(a, probe, 0, nullptr);
        free_alpha_n_wrapper(a);
      }
      break;
    case 4:
      if (REG_MAPPING* m = offset_pointers_reg_mapping(img, &r)) {
        for (uint32_t i = 0; i < m->count && i < 4096; ++i) (void)value_reg_mapping(i, m);
        free_reg_mapping_wrapper(m);
      }
      break;
  }
  free_bit_vector_shell(probe);
  fuzz_support::restore_conditions();
  return 0;
}
