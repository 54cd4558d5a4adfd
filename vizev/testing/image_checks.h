// Checks of a relocatable memory image that records its own layout base:
// the image moved to other addresses (below and above where it was laid
// out) answers like the object it was made from; every prefix of it that
// loses data is refused with the image refusal; a flipped byte anywhere is refused or
// relocated into an object that answers without reading outside the image
// (the sanitized build catches a stray read); and every stored pointer word
// moved outside the image, or off its alignment, is refused or relocated
// into an object that answers without reading outside it. Header-only; GoogleTest programs only.
//
//   image_checks::expect_sound(laid, size, relocate, answers, release, expect);
//
// laid holds the image laid out at laid.data() (size bytes); relocate(record,
// reloc) returns a new object or null; answers(object) gives a canonical text
// of its answers; release(object) frees it; expect is the text of the object
// the image was made from. Installs its own recording handler.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mvstd/mmap_image.h"
#include "testing/recording_handler.h"

namespace image_checks {

struct limits {
  uint64_t flip_bytes = 6000;     // bytes flipped one by one; a spread beyond
  uint64_t pointer_words = 3000;  // pointer words moved one by one; a spread beyond
};

template <class Relocate, class Answers, class Release>
void expect_sound(const std::vector<uint64_t>& laid, uint64_t size, Relocate relocate,
                  Answers answers, Release release, const std::string& expect,
                  limits lim = limits{}) {
  ASSERT_GT(size, 0u);
  ASSERT_LE(size, laid.size() * 8);
  const auto base = reinterpret_cast<uint64_t>(laid.data());
  // Moved below and above the base (two fresh buffers: at least one of them
  // lies on the other side of the original from the other).
  for (int copy = 0; copy < 2; ++copy) {
    std::vector<uint64_t> moved(laid.begin(), laid.end());
    const image_reloc r = make_image_reloc(moved.data(), size, base);
    auto* o = relocate(moved.data(), &r);
    ASSERT_TRUE(o) << "copy " << copy;
    EXPECT_EQ(answers(o), expect) << "copy " << copy;
    release(o);
  }
  vizev_testing::recording_handler rec;
  std::vector<uint64_t> work(laid.begin(), laid.end());
  // Every prefix. A cut inside the last word may take padding alone (an
  // image that does not record its size cannot tell); such a prefix is
  // refused or answers alike. Every shorter one loses data and is refused.
  for (uint64_t n = 0; n < size; ++n) {
    rec.clear();
    const image_reloc r = make_image_reloc(work.data(), n, base);
    auto* o = relocate(work.data(), &r);
    if (o != nullptr && n + 8 > size) {
      EXPECT_EQ(answers(o), expect) << "prefix " << n << " of " << size;
      release(o);
      continue;
    }
    EXPECT_FALSE(o) << "prefix " << n << " of " << size;
    if (o) release(o);
    EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE)) << "prefix " << n;
  }
  auto exercise = [&](const char* what, uint64_t at) {
    const image_reloc r = make_image_reloc(work.data(), size, base);
    if (auto* o = relocate(work.data(), &r)) {
      answers(o);
      release(o);
    } else {
      EXPECT_GT(rec.count(), 0u) << what << " at " << at << ": refused silently";
    }
    rec.clear();
  };
  // Byte flips.
  const uint64_t flip_step = size <= lim.flip_bytes ? 1 : size / lim.flip_bytes + 1;
  for (uint64_t i = 0; i < size; i += flip_step) {
    auto* bytes = reinterpret_cast<unsigned char*>(work.data());
    const unsigned char mask = (i / flip_step) % 2 ? 0x80 : 0x01;
    bytes[i] ^= mask;
    exercise("flip", i);
    bytes[i] ^= mask;
  }
  // Pointer words: those holding an address inside the image.
  std::vector<uint64_t> pointers;
  for (uint64_t w = 0; w < size / 8; ++w)
    if (laid[w] >= base && laid[w] < base + size) pointers.push_back(w);
  EXPECT_FALSE(pointers.empty());
  const uint64_t step =
      pointers.size() <= lim.pointer_words ? 1 : pointers.size() / lim.pointer_words + 1;
  for (uint64_t p = 0; p < pointers.size(); p += step) {
    const uint64_t w = pointers[p];
    for (const uint64_t moved : {base + size, base - 8, base + size + 4096, laid[w] + 4}) {
      work[w] = moved;
      exercise("pointer word", w * 8);
    }
    work[w] = laid[w];
  }
}

}  // namespace image_checks
