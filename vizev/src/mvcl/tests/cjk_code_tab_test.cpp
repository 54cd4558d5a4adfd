// Chinese and Korean code tables: the text and pair forms, conversions,
// stream characters, the stand-alone form and the memory image.
#include "mvcl/cjk_code_tab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvuni/tests/encoding_test_util.h"

namespace {

using us_own = std::unique_ptr<d_ustring, free_fn<free_d_ustring>>;
using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using big5_own = std::unique_ptr<big5_tab, free_fn<free_big5_tab>>;
using gb_own = std::unique_ptr<gb_tab, free_fn<free_gb_tab>>;
using ksc_own = std::unique_ptr<ksc_tab, free_fn<free_ksc_tab>>;

// T cannot be deduced from the arguments, so callers name it, while R follows from the reader.
// Calls sharing a scratch directory overwrite the same t.txt, which works because the file is
// closed before the table is handed back.
template <class T, class R>
T* read_text(const enc_test::scratch_dir& d, const std::string& text, R reader) {
  std::string p = d.file("t.txt");
  // The unnamed stream dies at the end of this statement, which flushes and closes the file; with
  // a named stream still open, the fopen below could find it empty.
  std::ofstream(p) << text;
  FILE* f = std::fopen(p.c_str(), "r");
  T* t = reader(f);
  std::fclose(f);
  return t;
}

TEST(CjkCodeTab, TextFormAndLookups) {
  enc_test::scratch_dir d;
  // Blanks and a tab both separate the two numbers, text after them is accepted, and the line
  // without numbers does not stop the table from being built.
  big5_own b(
      read_text<big5_tab>(d, "0xA440 0x4E00 one\n0xA4A1\t0x4E59\nbad line\n", read_text_big5_tab));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(big5_to_uni(0xA440, b.get()), 0x4E00u);
  EXPECT_EQ(uni_to_big5(0x4E00, b.get()), 0xA440u);
  EXPECT_EQ(big5_to_uni(0xA3FF, b.get()), 0xA3FFu);  // unlisted: its own number
  // Worked: 0x3021 + 0x8080 = 0xB0A1, so 0xB0A1 must give 0x554A and the way back must add the
  // same offset.
  gb_own g(read_text<gb_tab>(d, "0x3021 0x554A\n", read_text_gb_tab));
  EXPECT_EQ(gb_to_uni(0xB0A1, g.get()), 0x554Au);  // row/column code + 0x8080
  EXPECT_EQ(uni_to_gb(0x554A, g.get()), 0xB0A1u);
}

TEST(CjkCodeTab, ConversionsAndLeadBytes) {
  enc_test::scratch_dir d;
  big5_own b(read_text<big5_tab>(d, "0xA440 0x4E00\n0xA0A1 0x1111\n", read_text_big5_tab));
  gb_own g(read_text<gb_tab>(d, "0x3021 0x554A\n", read_text_gb_tab));
  us_own u(new_d_ustring(1));
  // The length 0 makes the converter find the end of the text itself. The literal is split because
  // \x40b would be read as one hex escape.
  big5_to_ustring(u.get(),
                  "a\xA4\x40"
                  "b",
                  0, b.get());
  EXPECT_EQ(std::vector<uint16_t>(u->buf, u->buf + u->length),
            (std::vector<uint16_t>{'a', 0x4E00, 'b'}));
  big5_to_ustring(u.get(), "\xA0\xA1", 2, b.get());  // 0xA0 starts a pair in Big5
  EXPECT_EQ(u->length, 1u);
  gb_to_ustring(u.get(), "\xA0\xB0\xA1", 3, g.get());  // but not in GB
  EXPECT_EQ(std::vector<uint16_t>(u->buf, u->buf + u->length),
            (std::vector<uint16_t>{0xA0, 0x554A}));
  big5_to_ustring(u.get(), "x\xA4", 2, b.get());  // a final lead byte is dropped
  EXPECT_EQ(u->length, 1u);
  ds_own s(new_d_string(1));
  // The closing 0 ends the units for ustring_to_big5; ustring_to_big5_with_len gets the count 1
  // instead and so stops before 'z'.
  const uint16_t units[] = {0x4E00, 'z', 0};
  ustring_to_big5(s.get(), units, b.get());
  EXPECT_EQ(std::string(s->buf, s->length), "\xA4\x40z");  // 'z' is below 256: one byte
  ustring_to_big5_with_len(s.get(), units, 1, b.get());
  EXPECT_EQ(std::string(s->buf, s->length), "\xA4\x40");
}

TEST(CjkCodeTab, StreamCharacters) {
  enc_test::scratch_dir d;
  std::string p = d.file("c");
  // Two equal pairs serve the two byte orders, then come a plain letter and a lead byte at the
  // very end. The literal is split because 'A' is a hex digit and would join the \x40 escape.
  std::ofstream(p, std::ios::binary) << "\xA4\x40\xA4\x40"
                                        "A\x81";
  FILE* f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(getc_big5(f, 0), 0xA440);
  EXPECT_EQ(getc_big5(f, 1), 0x40A4);
  EXPECT_EQ(getc_big5(f, 0), 'A');
  EXPECT_EQ(getc_gb(f, 0), -1);  // lead byte without its second
  std::fclose(f);
  f = std::fopen(p.c_str(), "wb");
  // The return value is the code as passed in, whatever the byte order; the swap made by the flag
  // 1 shows in the file, B0 A1 and then A1 B0.
  EXPECT_EQ(putc_ksc(f, 0xB0A1, 0), 0xB0A1);
  EXPECT_EQ(putc_ksc(f, 0xB0A1, 1), 0xB0A1);
  EXPECT_EQ(putc_ksc(f, 'q', 0), 'q');
  std::fclose(f);
  std::ifstream in(p, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "\xB0\xA1\xA1\xB0q");
}

TEST(CjkCodeTab, PairFormStandAloneAndImage) {
  enc_test::scratch_dir d;
  gb_own g(read_text<gb_tab>(d, "0x3021 0x554A\n", read_text_gb_tab));
  std::string p = d.file("pairs");
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_EQ(write_gb_tab(f, g.get()), 1);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  ksc_own k(read_ksc_tab(f));  // the pair form has no header: any member reads it
  std::fclose(f);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(ksc_to_uni(0xB0A1, k.get()), 0x554Au);

  enc_test::recording_handler rec;
  std::ofstream(p, std::ios::binary) << std::string(1000, '\0');
  f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(read_gb_tab(f), nullptr);  // cut short: refused
  std::fclose(f);

  f = std::fopen(p.c_str(), "wb");
  ASSERT_EQ(write_bin_c_gb_maptb(f, g.get()), 1);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  gb_own s(read_bin_c_gb_maptb(f));
  std::fclose(f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 65536u);
  EXPECT_EQ(gb_to_uni(0xB0A1, s.get()), 0x554Au);
  std::ifstream in(p, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::string bad = all;
  bad[8] = 1;  // table type
  std::ofstream(p, std::ios::binary) << bad;
  f = std::fopen(p.c_str(), "rb");
  // Counting first proves that the message compared below came from this read and not from an
  // earlier refusal. Worked: 18948909 is 0x121232D, and byte 8 set to 1 replaces its lowest byte,
  // giving 0x1212301 = 18948865.
  size_t before = rec.list().size();
  EXPECT_EQ(read_bin_c_gb_maptb(f), nullptr);
  std::fclose(f);
  ASSERT_GT(rec.list().size(), before);
  EXPECT_EQ(rec.list().back().message,
            "Unknown file type (" + std::to_string((18948909u & ~0xFFu) | 1u) + ")\n");
  std::ofstream(p, std::ios::binary) << all.substr(0, all.size() - 2);  // one u16 short
  f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(read_bin_c_gb_maptb(f), nullptr);
  std::fclose(f);
  f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(read_bin_c_big5_maptb(f), nullptr);  // a GB file is not a Big5 file
  std::fclose(f);

  // Images: buffer form and direct form, mapped.
  uint64_t size = 0;
  std::string img = d.file("gb.img");
  ASSERT_EQ(create_mmapfile_gb_tab(g.get(), img.c_str(), &size), 1);
  EXPECT_EQ(size, 393280u);
  gb_tab* m = get_mmap_gb_tab(img.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->marker, -1);
  EXPECT_EQ(gb_to_uni(0xB0A1, m), 0x554Au);
  EXPECT_EQ(uni_to_gb(0x554A, m), 0xB0A1u);
  // Mapped tables stay raw pointers because gb_own would call free_gb_tab on them. This one is
  // released before the next line writes a new image to the same path.
  free_mmap_gb_tab(m);
  ASSERT_EQ(create_mmapfile_direct_gb_tab(g.get(), img.c_str()), 1);
  m = get_mmap_gb_tab_with_plmr(img.c_str(), nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(gb_to_uni(0xB0A1, m), 0x554Au);
  free_mmap_gb_tab(m);
  // The image is shortened by rewriting it in place, so no mapping of it may still be in use:
  // touching pages past the new end of a mapped file raises SIGBUS.
  std::ifstream ii(img, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(ii)), {});
  std::ofstream(img, std::ios::binary) << image.substr(0, image.size() - 16);
  EXPECT_EQ(get_mmap_gb_tab(img.c_str()), nullptr);  // truncated: refused
}

}  // namespace
