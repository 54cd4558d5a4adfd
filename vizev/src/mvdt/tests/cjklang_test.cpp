// CJK encoding and language detection: a language map built from code
// tables that iconv enumerates and frequency lists of real text, then real
// Japanese, Chinese and Korean prose converted with iconv into each encoding.
#include "mvdt/japanese_encoding/cjklang.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/p_catch.h"
#include "testing/cjk_tables.h"

namespace {

using cjk_testing::convert;
using cjk_testing::data_dir;
using cjk_testing::slurp;
using cjk_testing::table_folder;

// Holds one language map and one dictionary for the whole suite, both read from a temporary table
// folder. The tests share them, so a test must not leave them changed.
class CjkLangTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new table_folder;
    map_ = build_cjk_langmap_tab(folder_->dir.c_str());
    dict_ = new_hash_string(64, 0);
    read_cjkencdct(dict_, folder_->dir.c_str());
  }
  static void TearDownTestSuite() {
    free_cjk_langmap_tab(map_);
    free_hash_string(dict_);
    delete folder_;
  }
  // Detects bytes (one unit a byte) or, with utf16, units after 0xFEFF.
  static std::pair<int, int> detect(const std::string& bytes, bool utf16 = false) {
    d_ustring* t = cjk_testing::units_of(bytes, utf16);
    // 18 is none of the encodings the tests expect, so a call that leaves enc unset shows up as a
    // mismatch.
    int enc = 18;
    // Setting CJK_DEBUG in the environment passes 1 as the last argument.
    int lang = detect_cjk_lang(&enc, t, map_, dict_, getenv("CJK_DEBUG") ? 1 : 0);
    free_d_ustring(t);
    return {lang, enc};
  }
  static table_folder* folder_;
  static cjk_langmap_tab* map_;
  static hash_string* dict_;
};
table_folder* CjkLangTest::folder_ = nullptr;
cjk_langmap_tab* CjkLangTest::map_ = nullptr;
hash_string* CjkLangTest::dict_ = nullptr;

// Real prose in each encoding: (fixture, iconv encoding, language, encoding).
TEST_F(CjkLangTest, RealTextInEachEncoding) {
  ASSERT_NE(map_, nullptr);
  // The ISO-2022 rows expect an encoding but no decided language. Both 8-bit and ISO-2022 Korean
  // give encoding 9, so only the language tells those two rows apart.
  struct row {
    const char* file;
    const char* enc;
    bool utf16;
    int language, encoding;
  } rows[] = {
      {"ja.txt", "SHIFT_JIS", false, CJK_JAPANESE, 0},
      {"ja.txt", "EUC-JP", false, CJK_JAPANESE, 1},
      {"ja.txt", "ISO-2022-JP", false, CJK_UNDECIDED, 2},
      {"ja.txt", "UTF-16BE", true, CJK_JAPANESE, 3},
      {"zh_tw.txt", "BIG5", false, CJK_CHINESE, 4},
      {"zh_cn.txt", "GB2312", false, CJK_CHINESE, 5},
      {"zh_cn.txt", "ISO-2022-CN", false, CJK_UNDECIDED, 6},
      {"zh_cn.txt", "UTF-16BE", true, CJK_CHINESE, 8},
      {"ko.txt", "EUC-KR", false, CJK_KOREAN, 9},
      {"ko.txt", "ISO-2022-KR", false, CJK_UNDECIDED, 9},
      {"ko.txt", "UTF-16BE", true, CJK_KOREAN, 12},
  };
  for (const row& r : rows) {
    // The fixtures are stored as UTF-8 and converted here, so a row also depends on iconv knowing
    // its encoding name.
    std::string text = slurp(data_dir() + r.file), bytes;
    ASSERT_TRUE(convert(text, "UTF-8", r.enc, &bytes)) << r.file << " " << r.enc;
    // Whole text and its first lines alone.
    auto got = detect(bytes, r.utf16);
    EXPECT_EQ(got, std::make_pair(r.language, r.encoding)) << r.file << " in " << r.enc;
  }
}

TEST_F(CjkLangTest, AsciiAndUndecided) {
  // Plain ASCII and empty input give the same answer, language 7 with encoding 13.
  EXPECT_EQ(detect("Plain ASCII text, nothing else."), std::make_pair(7, 13));
  EXPECT_EQ(detect(""), std::make_pair(7, 13));
  // UTF-16: ten hangul syllables; hanzi that are not among the thirty.
  std::string hangul, rare;
  for (int i = 0; i < 10; i++) hangul += "\xAC\x00";
  for (int i = 0; i < 10; i++) rare += "\x9F\x8D";
  EXPECT_EQ(detect(hangul, true), std::make_pair(2, 12));
  EXPECT_EQ(detect(rare, true), std::make_pair(7, 17));
}

TEST_F(CjkLangTest, MapSurvivesWriteAndRead) {
  char* buf = nullptr;
  size_t n = 0;
  FILE* m = open_memstream(&buf, &n);
  write_cjk_langmap_tab(m, map_);
  // The stream has to be closed before buf and n are used, since open_memstream settles both on
  // flush or close.
  std::fclose(m);
  // 8 header bytes and 5 tables of 256 rows with 256 four-byte cells make 1310728 bytes.
  EXPECT_EQ(n, 8u + 5u * 256 * 256 * 4);
  FILE* f = fmemopen(buf, n, "rb");
  cjk_langmap_tab* back = read_cjk_langmap_tab(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  for (int t = 0; t < 5; t++)
    for (int r = 0; r < 256; r++)
      ASSERT_EQ(std::memcmp(back->tables[t][r], map_->tables[t][r], 1024), 0) << t << " " << r;
  free_cjk_langmap_tab(back);
  // Truncated and wrong version: refused.
  struct handler_guard {
    // Silences the errors that the two refused reads raise. The destructor restores the handler on
    // any exit from the test.
    handler_guard() {
      set_p_catch([](uint32_t, const char*) {});
    }
    ~handler_guard() { reset_p_catch(); }
  } guard;
  // One byte less than the full size is enough for a refusal.
  f = fmemopen(buf, n - 1, "rb");
  EXPECT_EQ(read_cjk_langmap_tab(f), nullptr);
  std::fclose(f);
  // Byte 4 lies within the 8-byte header, so the tables themselves stay intact and only the
  // version is wrong.
  buf[4] = 2;
  f = fmemopen(buf, n, "rb");
  EXPECT_EQ(read_cjk_langmap_tab(f), nullptr);
  std::fclose(f);
  // open_memstream allocates the buffer with malloc, so it goes back through free.
  std::free(buf);
}

// In the merge, 7 is the neutral start, so 7 with 1 gives 1. 0 and 1 combine to 3, and adding 2 to
// that gives 6. A language already in the set changes nothing, as in 6 with 2.
TEST(CjkLangHelpers, SetsAndDigits) {
  EXPECT_EQ(merge_cjk_langset(7, 1), 1);
  EXPECT_EQ(merge_cjk_langset(0, 1), 3);
  EXPECT_EQ(merge_cjk_langset(3, 2), 6);
  EXPECT_EQ(merge_cjk_langset(4, 0), 4);
  EXPECT_EQ(merge_cjk_langset(6, 2), 6);
  EXPECT_EQ(hex_byte_cjk("A4"), 0xA4);
  // A lower-case digit counts as 0 and raises no error, so hex text has to be in upper case.
  EXPECT_EQ(hex_digit_cjk('a'), 0);
  EXPECT_EQ(is_common_hanzi(0x7684), 1);
  EXPECT_EQ(is_common_hanzi(0x4E01), 0);
}

}  // namespace
