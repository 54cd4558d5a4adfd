// Japanese encoding detection and one-call conversion: real prose in each
// encoding (iconv), converted with tables that iconv enumerates, compared
// with iconv's own UTF-16; and the scoring rules on small rows.
#include "mvdt/japanese_encoding/jp_detect.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvstd/d_ustring.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/cjk_tables.h"
#include "testing/source_dir.h"

namespace {

using cjk_testing::convert;
using cjk_testing::slurp;

uint32_t be16(const std::string& s) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[0]) << 8 |
                               static_cast<unsigned char>(s[1]));
}

// Conversion tables of the whole JIS X 0208 set, made with iconv.
class JpDetectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new enc_test::scratch_dir;
    std::ofstream jis2(dir_->file("jpconv_jis2.tab")), sjs(dir_->file("jpconv_sjs.tab")),
        cp932(dir_->file("cp932.tab"));
    char line[64];
    for (int a = 0xA1; a <= 0xFE; a++)
      for (int b = 0xA1; b <= 0xFE; b++) {
        std::string e{static_cast<char>(a), static_cast<char>(b)}, u, s;
        if (!convert(e, "EUC-JP", "UTF-16BE", &u) || u.size() != 2) continue;
        if (!convert(e, "EUC-JP", "SHIFT_JIS", &s) || s.size() != 2) continue;
        std::snprintf(line, sizeof line, "0x%04X\t0x%04X\t0x%04X\t#\n", be16(s),
                      (a - 0x80) << 8 | (b - 0x80), be16(u));
        jis2 << line;
        std::snprintf(line, sizeof line, "0x%04X\t0x%04X\t#\n", be16(s), be16(u));
        sjs << line;
        cp932 << line;
      }
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::u16string to_unicode(const std::string& text, int contype) {
    d_ustring* out = new_d_ustring(8);
    jp_to_unicode(out, text.c_str(), contype, dir_->path.c_str());
    EXPECT_GE(out->length, 1u);
    EXPECT_EQ(out->buf[out->length - 1], 0);  // the extra 0 unit
    std::u16string s(reinterpret_cast<char16_t*>(out->buf), out->length - 1);
    free_d_ustring(out);
    return s;
  }
  static enc_test::scratch_dir* dir_;
};
enc_test::scratch_dir* JpDetectTest::dir_ = nullptr;

TEST_F(JpDetectTest, RealProseInEachEncoding) {
  std::string text = slurp(vizev_testing::source_dir() + "/vizev/src/mvdt/tests/data/cjk/ja.txt");
  std::string expected_be;
  ASSERT_TRUE(convert(text, "UTF-8", "UTF-16BE", &expected_be));
  std::u16string expected;
  for (size_t i = 0; i + 1 < expected_be.size(); i += 2)
    expected.push_back(static_cast<char16_t>(be16(expected_be.substr(i, 2))));
  struct row {
    const char* enc;
    int detected;
  } rows[] = {{"SHIFT_JIS", JP_DETECTED_SJIS},
              {"EUC-JP", JP_DETECTED_EUC},
              {"ISO-2022-JP", JP_DETECTED_JIS}};
  for (const row& r : rows) {
    std::string bytes;
    ASSERT_TRUE(convert(text, "UTF-8", r.enc, &bytes));
    EXPECT_EQ(detect_jp_encoding(bytes.c_str()), r.detected) << r.enc;
    EXPECT_EQ(to_unicode(bytes, 13), expected) << r.enc;
  }
}

TEST_F(JpDetectTest, ScoringRules) {
  enc_test::recording_handler h;
  // Hiragana "aiu" in Shift-JIS scores only there; in EUC-JP only there.
  const char sjs[] = "\x82\xA0\x82\xA2\x82\xA4";
  const char euc[] = "\xA4\xA2\xA4\xA4\xA4\xA6";
  EXPECT_EQ(score_sjs(sjs), 3);
  EXPECT_EQ(score_euc(sjs), 0);
  EXPECT_EQ(detect_jp_encoding(sjs), JP_DETECTED_SJIS);
  EXPECT_EQ(detect_jp_encoding(euc), JP_DETECTED_EUC);
  // JIS: hiragana after ESC $ B; the same bytes without ESC score 0.
  EXPECT_EQ(score_jis("\x1B$B$\"$$\x1B(B"), 2);
  EXPECT_EQ(score_jis("$\"$$"), 0);
  EXPECT_EQ(detect_jp_encoding("\x1B$B$\"$$\x1B(B"), JP_DETECTED_JIS);
  // A designation followed by a line feed stays in one-byte mode.
  EXPECT_EQ(score_jis("\x1B$B\n$\"$$"), 0);
  // ASCII: 5 and copied unit for unit; "0A" reads as a UTF-16 kana unit.
  EXPECT_EQ(detect_jp_encoding("plain text"), JP_DETECTED_ASCII);
  EXPECT_EQ(detect_jp_encoding(""), JP_DETECTED_ASCII);
  EXPECT_EQ(to_unicode("plain", 13), u"plain");
  EXPECT_EQ(detect_jp_encoding("room 0A"), JP_DETECTED_UTF16);
  // UTF-16BE hiragana: detected as 6 and converted to nothing.
  EXPECT_EQ(detect_jp_encoding("\x30\x42\x30\x44"), JP_DETECTED_UTF16);
  EXPECT_EQ(to_unicode("\x30\x42\x30\x44", 13), u"");
  ASSERT_EQ(h.list().size(), 2u);
  EXPECT_EQ(h.list()[0].message, "This input is already Unicode.\n");
  EXPECT_EQ(h.list()[1].code, 4u);
  // Equal Shift-JIS and EUC-JP scores: Shift-JIS.
  EXPECT_EQ(detect_jp_encoding("\xE0\xA1"), JP_DETECTED_SJIS);
  EXPECT_EQ(is_ascii_text("a\x80"), 0);
  // Another contype converts nothing.
  EXPECT_EQ(to_unicode("abc", 3), u"");
}

}  // namespace
