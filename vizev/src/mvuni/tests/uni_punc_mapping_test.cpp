// Punctuation mapping: the text build, the file body, the stand-alone file
// and the memory image.
#include "mvuni/uni_punc_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/mmap_image.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

// Taking the owner from the record lets one deleter serve built and loaded mappings as well as
// those wired from an image, whose owner is -1.
struct del {
  void operator()(uni_punc_mapping* m) const { free_uni_punc_mapping(m, m->owner); }
};
using own = std::unique_ptr<uni_punc_mapping, del>;

TEST(UniPuncMappingTest, TextBuildAndLookups) {
  enc_test::recording_handler h;
  enc_test::scratch_dir dir;
  std::string path = dir.file("punc.txt");
  // Both arrows, => and ->, separate a pair. The blank line and the line without a pair add
  // nothing to pair_count and raise no message.
  std::ofstream(path) << "2019=>0027\n\n00A0->0020\nno pair here\n";
  own m(load_from_txt_uni_punc_mapping(path.c_str()));
  ASSERT_TRUE(m);
  EXPECT_EQ(get_uni_punc_mapping(m.get(), 0x2019), 0x27u);
  EXPECT_EQ(get_uni_punc_mapping(m.get(), 0x00A0), 0x20u);
  EXPECT_EQ(get_uni_punc_mapping(m.get(), 0x41), 0u);
  EXPECT_EQ(get_uni_punc_mapping(m.get(), 80000), 0u);  // beyond the table
  EXPECT_EQ(m->pair_count, 2u);
  EXPECT_TRUE(h.list().empty());

  // The key has three digits, which raises a message but does not drop the line: its value 0x27 is
  // stored under key 0.
  std::ofstream(path) << "201=>0027\n";
  own bad(load_from_txt_uni_punc_mapping(path.c_str()));
  ASSERT_TRUE(bad);
  ASSERT_EQ(h.list().size(), 1u);
  EXPECT_EQ(h.list()[0].message, "Incorrect format in \"201\".");
  EXPECT_EQ(get_uni_punc_mapping(bad.get(), 0), 0x27u);  // key counted as 0

  EXPECT_EQ(load_from_txt_uni_punc_mapping(dir.file("none").c_str()), nullptr);
  EXPECT_EQ(h.list().back().message, "Unable to open " + dir.file("none") + ".");
}

TEST(UniPuncMappingTest, FileRoundTripAndRefusals) {
  enc_test::recording_handler h;
  enc_test::scratch_dir dir;
  own m(new_uni_punc_mapping());
  set_d_int(m->table, 0x2019, 0x27);
  // set_d_int writes only the table, so the count is set by hand. It is stored in the body as a
  // value of its own.
  m->pair_count = 1;
  std::string path = dir.file("p.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  // write_uni_punc_mapping writes the body alone. The loader expects these two words in front of
  // it.
  write_two_u32(f, BIN_OLD_HEADER, UNI_PUNC_MAPPING_TYPE);
  ASSERT_TRUE(write_uni_punc_mapping(f, m.get()));
  std::fclose(f);
  own back(load_uni_punc_mapping(path.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pair_count, 1u);
  EXPECT_EQ(get_uni_punc_mapping(back.get(), 0x2019), 0x27u);
  EXPECT_TRUE(h.list().empty());

  // Truncated: refused, not read as zeros.
  std::filesystem::resize_file(path, 200);
  EXPECT_EQ(load_uni_punc_mapping(path.c_str()), nullptr);
  EXPECT_FALSE(h.list().empty());

  f = std::fopen(path.c_str(), "wb");
  // The file ends right after the wrong type word. The message names the type and the path, so the
  // type is judged before a body is needed.
  write_two_u32(f, BIN_OLD_HEADER, 42);
  std::fclose(f);
  EXPECT_EQ(load_uni_punc_mapping(path.c_str()), nullptr);
  EXPECT_EQ(h.list().back().message, "Incorrect file type in " + path + ".");

  // Another owner leaves the record alone.
  free_uni_punc_mapping(m.get(), 7);
  EXPECT_EQ(get_uni_punc_mapping(m.get(), 0x2019), 0x27u);
}

TEST(UniPuncMappingTest, ImagesCopiedAndWritten) {
  own m(new_uni_punc_mapping());
  set_d_int(m->table, 0xFF0C, ',');
  m->pair_count = 3;
  uint64_t size = size_uni_punc_mapping_image(m.get());
  std::vector<uint64_t> buf(size / 8 + 1);
  ASSERT_EQ(copy_uni_punc_mapping_image(buf.data(), m.get()), size);
  // The copied image holds addresses for the buffer it was written into, so that buffer's address
  // is the base. The buffer is declared before w and therefore outlives it.
  image_reloc r = make_image_reloc(buf.data(), size, reinterpret_cast<uint64_t>(buf.data()));
  own w(offset_pointers_uni_punc_mapping(buf.data(), &r));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->owner, -1);
  EXPECT_EQ(w->pair_count, 3u);
  EXPECT_EQ(get_uni_punc_mapping(w.get(), 0xFF0C), uint32_t{','});

  char* mem = nullptr;
  size_t n = 0;
  FILE* f = open_memstream(&mem, &n);
  ASSERT_EQ(write_uni_punc_mapping_image(f, m.get()), size);
  std::fclose(f);
  std::vector<uint64_t> file(n / 8 + 1);
  std::memcpy(file.data(), mem, n);
  std::free(mem);
  // In the written form positions count from the start of the image, so the base is 0.
  image_reloc r2 = make_image_reloc(file.data(), n, 0);
  own w2(offset_pointers_uni_punc_mapping(file.data(), &r2));
  ASSERT_TRUE(w2);
  EXPECT_EQ(get_uni_punc_mapping(w2.get(), 0xFF0C), uint32_t{','});

  // A table position outside the image is refused.
  enc_test::recording_handler h;
  // Byte 8 of the image holds the table's position, and n + 64 lies past its end. The write comes
  // after the last lookup through w2, which was wired from the same bytes.
  store_u32(reinterpret_cast<char*>(file.data()) + 8, static_cast<uint32_t>(n + 64));
  EXPECT_EQ(offset_pointers_uni_punc_mapping(file.data(), &r2), nullptr);
  EXPECT_FALSE(h.list().empty());
}

}  // namespace
