// Image input shared by the fuzz targets of object images: the input bytes
// taken as a mapped image of one kind. Header-only; fuzz code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvstd/mmap_image.h"

namespace fuzz_support {

// Copies the input into `words` (8-aligned), forces the kind tag to `tag`
// (only that kind's relocation is exercised) and relocates the image from
// the layout base it records, as a mapping does. Returns the object (free
// it with free_fso before `words` goes), or null when the image is refused.
// REQUIRES: size >= FSO_IMAGE_RECORD.
inline FSOBJECT* image_object_as(uint32_t tag, const uint8_t* data, size_t size,
                                 std::vector<uint64_t>& words) {
  words.assign((size + 7) / 8, 0);
  char* view = reinterpret_cast<char*>(words.data());
  std::memcpy(view, data, size);
  std::memcpy(view + FSO_IMAGE_TAG_AT, &tag, 4);
  uint64_t base;
  std::memcpy(&base, view + FSO_IMAGE_BASE_AT, 8);
  image_reloc r = make_image_reloc(view, size, base);
  return offset_pointers_fsobject(view, &r);
}

}  // namespace fuzz_support
