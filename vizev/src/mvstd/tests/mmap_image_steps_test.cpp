// Tests of the shared steps of image functions (laid-out writes, word
// rebasing, wrapper records) and of a flat container whose data pointer is
// absent while its length is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

// Lays out 16 bytes: the base, then the bytes 1..8.
uint64_t lay_out_sample(char* buf, uint64_t base, const void*) {
  std::memcpy(buf, &base, 8);
  for (int i = 0; i < 8; ++i) buf[8 + i] = static_cast<char>(i + 1);
  return 16;
}

TEST(ImageSteps, LaidOutImageIsWrittenAtAnAlignedPosition) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);  // position 3: refused
  EXPECT_EQ(write_laid_out_image(f, 16, lay_out_sample, nullptr), 0u);
  std::fputs("defgh", f);  // position 8
  EXPECT_EQ(write_laid_out_image(f, 16, lay_out_sample, nullptr), 16u);
  char got[24];
  std::rewind(f);
  ASSERT_EQ(std::fread(got, 1, sizeof got, f), sizeof got);
  uint64_t base;
  std::memcpy(&base, got + 8, 8);
  EXPECT_EQ(base, 8u);  // the base is the stream position
  EXPECT_EQ(got[16], 1);
  EXPECT_EQ(got[23], 8);
  std::fclose(f);
}

TEST(ImageSteps, RebasedWordsAreChecked) {
  std::vector<uint64_t> buf(4);
  char* t = reinterpret_cast<char*>(buf.data());
  image_reloc r = make_image_reloc(t, 32, 1000);  // laid out at 1000
  bool ok = true;
  const uint32_t* w = image_rebase_words(&r, reinterpret_cast<void*>(uintptr_t{1008}), 4, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(reinterpret_cast<const char*>(w), t + 8);
  // Absent with a count, past the end, misaligned: each clears ok.
  for (uintptr_t stored : {uintptr_t{0}, uintptr_t{1024}, uintptr_t{1002}}) {
    ok = true;
    EXPECT_EQ(image_rebase_words(&r, reinterpret_cast<void*>(stored), 4, &ok), nullptr);
    EXPECT_FALSE(ok) << stored;
  }
  ok = true;
  EXPECT_EQ(image_rebase_words(&r, nullptr, 0, &ok), nullptr);  // absent and empty
  EXPECT_TRUE(ok);
}

TEST(ImageSteps, WrapperRecordsComeFromThePoolOrTheHeap) {
  void* h = new_image_record(nullptr, 24);
  ASSERT_NE(h, nullptr);
  mem_free(h);
  plmr* pool = new_plmr(4096);
  ASSERT_NE(pool, nullptr);
  EXPECT_NE(new_image_record(pool, 24), nullptr);
  EXPECT_EQ(new_image_record(pool, uint64_t{1} << 33), nullptr);  // does not fit a pool
  free_plmr(pool);
}

// A static string list whose bytes pointer is absent but whose size is not
// is refused (it used to be read through the null pointer).
TEST(ImageSteps, StaticStringsWithAbsentBytesAreRefused) {
  d_strings* l = new_d_strings(4);
  add_d_strings(l, "x");
  static_d_strings* s = build_static_d_strings(1, l);
  ASSERT_NE(s, nullptr);
  uint64_t n = size_static_d_strings_image(s);
  std::vector<uint64_t> buf(n / 8);
  char* t = reinterpret_cast<char*>(buf.data());
  ASSERT_EQ(copy_static_d_strings_image(t, s), n);
  image_reloc r = make_image_reloc(t, n, reinterpret_cast<uintptr_t>(t));
  reinterpret_cast<static_d_strings*>(t)->bytes = nullptr;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(offset_pointers_static_d_strings(t, &r), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
  release_static_d_strings(s, 0);
  free_d_strings(l, 0);
}

}  // namespace
