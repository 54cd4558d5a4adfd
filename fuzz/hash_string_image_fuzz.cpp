// Fuzz target: wrapping memory images of hash_string (first byte even) and
// static_hash_string (odd) laid out at the buffer's address; every accepted
// image must answer lookups inside its bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  bool is_static = data[0] & 1;
  // Pointers in the input are offsets from the image start: lay the image
  // out as if it had been built at address 0 and found at `buf`.
  std::vector<uint64_t> words((size - 1 + 7) / 8, 0);
  std::memcpy(words.data(), data + 1, size - 1);
  image_reloc r = make_image_reloc(words.data(), size - 1, 0);
  d_string* out = new_d_string(16);
  if (is_static) {
    static_hash_string* s = offset_pointers_static_hash_string(words.data(), &r);
    if (s) {
      (void)find_static_hash_string("a", s);
      (void)string_of_id_static_hash_string(out, 0, s);
      (void)get_value_static_hash_string(out, "a", s);
      free_static_hash_string(s, -1);
    }
  } else {
    hash_string* t = offset_pointers_hash_string(words.data(), &r);
    if (t) {
      (void)find_hash_string("a", t);
      (void)string_of_id_hash_string(out, 0, t);
      (void)get_value_hash_string(out, "a", t);
      free_hash_string(t);
    }
  }
  free_d_string(out);
  fuzz_support::restore_conditions();
  return 0;
}
