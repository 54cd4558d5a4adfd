// Class matcher images: the memory form and the stream form rebuilt at
// another address answer as the matcher they were made from.
#include "mvcl/clmatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tests/tkzo_test_util.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

const char* const kMatcherLines = "new/york,CITY\nyork,TOWN\ncity/hall,BUILDING\nhall,ROOM\n";

// The classifier of kLines, built from a temporary file.
classifier* cities_classifier() {
  d_string* name = new_d_string(64);
  FILE* f = nullptr;
  if (make_temp_file(name, &f, nullptr) != 0) return nullptr;
  std::fputs(kMatcherLines, f);
  std::fclose(f);
  set_verbose_build(0);
  classifier* c = new_string_classifier(get_d_string(name), ',', 1);
  set_verbose_build(1);
  std::remove(get_d_string(name));
  free_d_string(name);
  return c;
}

// What a matcher answers: its classifier's information texts of keys, its tokenizer on a text,
// its case semantic's case type and the word at offset 24.
std::string matcher_answers(const clmatcher* m) {
  std::string out;
  d_string* info = new_d_string(16);
  for (const char* k : {"new/york", "york", "city/hall", "hall", "new", "yorks", ""})
    out += (classify_string(info, k, m->classes) ? get_d_string(info) : "-") + std::string(";");
  free_d_string(info);
  out += tkzo_test::texts(m->tokenizer, "new york, city hall!") + ";";
  out += m->semantic ? std::to_string(m->semantic->case_type) : "none";
  out += ";" + std::to_string(m->lower_case) + "," + std::to_string(m->pad);
  return out;
}

class ClmatcherImage : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.refcount = 1;
    m_.classes = cities_classifier();
    m_.tokenizer = new_from_charset_tokenizer_o("[a-z]");
    m_.lower_case = 1;
    m_.pad = 0xA5A5;  // the word at 24 is copied as it is, padding included
    m_.semantic = new_case_semantic();
    ASSERT_TRUE(m_.classes && m_.tokenizer && m_.semantic);
    m_.semantic->case_type = 2;
    m_.semantic->class_values[3] = 7;
  }
  void TearDown() override {
    free_classifier(m_.classes, 0);
    free_tokenizer_o(m_.tokenizer, 0);
    free_case_semantic(m_.semantic, 0);
  }
  clmatcher m_{};
};

TEST_F(ClmatcherImage, MemoryAndStreamFormsRebuildAlike) {
  case_semantic* semantic = m_.semantic;
  for (bool with_semantic : {true, false}) {
    m_.semantic = with_semantic ? semantic : nullptr;
    const std::string expect = matcher_answers(&m_);
    ASSERT_EQ(expect.rfind("CITY;TOWN;BUILDING;ROOM;-;-;-;new|york|city|hall;", 0), 0u) << expect;
    const uint64_t size = size_clmatcher_image(&m_);
    ASSERT_GT(size, 40u);
    // Memory form, moved to another buffer.
    std::vector<uint64_t> a(size / 8), b(size / 8);
    ASSERT_EQ(copy_clmatcher_image(a.data(), &m_), size);
    b = a;
    const image_reloc rm = make_image_reloc(b.data(), size, reinterpret_cast<uint64_t>(a.data()));
    std::fill(a.begin(), a.end(), 0);
    // Stream form after an 8-byte header, relocated from base 0.
    const std::string bytes = stream_bytes::written([&](FILE* f) {
      ASSERT_EQ(std::fwrite("12345678", 1, 8, f), 8u);
      EXPECT_EQ(write_clmatcher_image_direct(f, &m_), size);
    });
    ASSERT_EQ(bytes.size(), size + 8);
    std::vector<uint64_t> words(bytes.size() / 8);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const image_reloc rs = make_image_reloc(words.data(), bytes.size(), 0);
    for (const auto& [image, r] : {std::pair{b.data(), &rm}, std::pair{&words[1], &rs}}) {
      uint64_t word24 = 0;
      std::memcpy(&word24, &m_.lower_case, 8);
      EXPECT_EQ(image[3], word24);
      if (!with_semantic) {
        EXPECT_EQ(image[4], 0u);
      }
      clmatcher* heap = offset_pointers_clmatcher(image, r);
      ASSERT_TRUE(heap);
      EXPECT_EQ(heap->owner, -1);
      EXPECT_EQ(heap->semantic != nullptr, with_semantic);
      EXPECT_EQ(matcher_answers(heap), expect);
      free_clmatcher_image_copy(heap);
      plmr* pool = new_plmr(65536);
      clmatcher* pooled = offset_pointers_clmatcher_with_plmr(image, r, pool);
      ASSERT_TRUE(pooled);
      EXPECT_EQ(matcher_answers(pooled), expect);
      free_plmr(pool);
    }
  }
  m_.semantic = semantic;
}

TEST_F(ClmatcherImage, DamagedImagesAreRefused) {
  const uint64_t size = size_clmatcher_image(&m_);
  std::vector<uint64_t> a(size / 8);
  ASSERT_EQ(copy_clmatcher_image(a.data(), &m_), size);
  const auto base = reinterpret_cast<uint64_t>(a.data());
  vizev_testing::recording_handler rec;
  // Too short for the record, for a part, or a part word outside the image.
  for (uint64_t n : {uint64_t{32}, uint64_t{48}, size - 8}) {
    const image_reloc r = make_image_reloc(a.data(), n, base);
    EXPECT_FALSE(offset_pointers_clmatcher(a.data(), &r)) << n;
  }
  const image_reloc r = make_image_reloc(a.data(), size, base);
  for (size_t word : {1u, 2u, 4u}) {
    std::vector<uint64_t> d = a;
    d[word] += size;
    EXPECT_FALSE(offset_pointers_clmatcher(d.data(), &r)) << word;
  }
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid memory image.\n"));
  // Every single-word change is refused or rebuilds without reading outside.
  for (size_t w = 0; w < size / 8; ++w) {
    std::vector<uint64_t> d = a;
    d[w] ^= 0x0101010101010101ull;
    const image_reloc rd = make_image_reloc(d.data(), size, base);
    if (clmatcher* x = offset_pointers_clmatcher(d.data(), &rd)) free_clmatcher_image_copy(x);
  }
}

}  // namespace
