// Input of the fuzz targets of record images that do not store their
// layout base: 8 bytes giving the base, then the image. Header-only; fuzz
// code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mvstd/mmap_image.h"

namespace fuzz_support {

// Copies the image part of the input into `words` (8-aligned) and returns
// its relocation from the base the input names.
// REQUIRES: size >= 8.
inline image_reloc based_image(const uint8_t* data, size_t size, std::vector<uint64_t>& words) {
  uint64_t base;
  std::memcpy(&base, data, 8);
  words.assign((size - 8 + 7) / 8, 0);
  std::memcpy(words.data(), data + 8, size - 8);
  return make_image_reloc(words.data(), size - 8, base);
}

}  // namespace fuzz_support
