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

namespace {

namespace fs = std::filesystem;

std::string data_dir() { return std::string(VIZEV_SOURCE_DIR) + "/vizev/src/mvdt/tests/data/cjk/"; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Converts with iconv; false when any byte does not convert.
bool convert(const std::string& in, const char* from, const char* to, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buf(in.size() * 4 + 16);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || il != 0) return false;
  out->assign(buf.data(), op);
  return true;
}

// The two-byte codes of an encoding that iconv maps to one BMP character.
std::vector<std::pair<int, int>> codes_of(const char* enc, int lead_lo, int lead_hi,
                                          bool (*trail)(int)) {
  std::vector<std::pair<int, int>> v;
  for (int a = lead_lo; a <= lead_hi; a++)
    for (int b = 0x40; b <= 0xFE; b++) {
      if (!trail(b)) continue;
      std::string in{static_cast<char>(a), static_cast<char>(b)}, out;
      if (convert(in, enc, "UTF-16BE", &out) && out.size() == 2) v.push_back({a, b});
    }
  return v;
}

void write_code_table(const fs::path& p, const char* header,
                      const std::vector<std::pair<int, int>>& codes, int minus) {
  std::ofstream o(p);
  o << "# generated with iconv\n";
  if (header) o << header << "\n";
  char line[32];
  for (auto [a, b] : codes) {
    std::snprintf(line, sizeof line, "0x%02X%02X\t0x0000\n", a - minus, b - minus);
    o << line;
  }
}

// The table set in a fresh folder.
struct table_folder {
  fs::path dir;
  table_folder() {
    dir = fs::temp_directory_path() / ("cjk_tables_" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto high = [](int b) { return b >= 0xA1 && b <= 0xFE; };
    auto big5_trail = [](int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); };
    auto sjs_trail = [](int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); };
    auto uhc_trail = [](int b) {
      return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || b >= 0x81;
    };
    write_code_table(dir / "big5enc.tab", nullptr, codes_of("BIG5", 0xA1, 0xF9, big5_trail), 0);
    write_code_table(dir / "gb2312.tab", "GB2312", codes_of("GB2312", 0xA1, 0xF7, high), 0x80);
    write_code_table(dir / "jis0208.tab", "JIS0208", codes_of("EUC-JP", 0xA1, 0xF4, high), 0x80);
    auto sjs = codes_of("SHIFT_JIS", 0x81, 0x9F, sjs_trail);
    auto sjs2 = codes_of("SHIFT_JIS", 0xE0, 0xEF, sjs_trail);
    sjs.insert(sjs.end(), sjs2.begin(), sjs2.end());
    write_code_table(dir / "sjs.tab", nullptr, sjs, 0);
    auto ksc = codes_of("EUC-KR", 0xA1, 0xFE, high);
    write_code_table(dir / "ksc5601.tab", nullptr, ksc, 0);
    // The extension codes of the unified Hangul code page.
    std::vector<std::pair<int, int>> ksx;
    for (auto code : codes_of("CP949", 0x81, 0xFE, uhc_trail))
      if (!std::binary_search(ksc.begin(), ksc.end(), code)) ksx.push_back(code);
    write_code_table(dir / "ksx.tab", nullptr, ksx, 0);
    // Frequency lists from the frequency fixtures.
    std::string gb, b5, kr;
    EXPECT_TRUE(convert(slurp(data_dir() + "freq_zh_cn.txt"), "UTF-8", "GB2312", &gb));
    EXPECT_TRUE(convert(slurp(data_dir() + "freq_zh_tw.txt"), "UTF-8", "BIG5", &b5));
    EXPECT_TRUE(convert(slurp(data_dir() + "freq_ko.txt"), "UTF-8", "EUC-KR", &kr));
    auto pairs_only = [](const std::string& s) {
      std::string r;
      for (size_t i = 0; i + 1 < s.size(); i++)
        if (static_cast<unsigned char>(s[i]) >= 0x80) r += s.substr(i, 2), i++;
      return r;
    };
    std::ofstream(dir / "freq.GB", std::ios::binary) << pairs_only(gb);
    std::ofstream(dir / "freq.B5", std::ios::binary) << pairs_only(b5);
    std::ofstream ko(dir / "freq.KSC");
    ko << "# row column, decimal\n";
    std::string kp = pairs_only(kr);
    for (size_t i = 0; i + 1 < kp.size(); i += 2)
      ko << int(static_cast<unsigned char>(kp[i])) << " "
         << int(static_cast<unsigned char>(kp[i + 1])) << " \n";
    std::ofstream(dir / "freq.KSX") << "0 0 \n";
    std::ofstream(dir / "cjkencdct.tab") << "0 $)A\n1 $B\n1 $@\n1 (J\n2 $)C\n";
  }
  ~table_folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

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
    d_ustring* t = new_d_ustring(static_cast<uint32_t>(bytes.size() + 2));
    uint32_t n = 0;
    if (utf16) {
      t->buf[n++] = 0xFEFF;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        t->buf[n++] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                            static_cast<unsigned char>(bytes[i + 1]));
    } else {
      for (char c : bytes) t->buf[n++] = static_cast<unsigned char>(c);
    }
    t->buf[n] = 0;
    t->length = n;
    int enc = 18;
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
    std::string text = slurp(data_dir() + r.file), bytes;
    ASSERT_TRUE(convert(text, "UTF-8", r.enc, &bytes)) << r.file << " " << r.enc;
    // Whole text and its first lines alone.
    auto got = detect(bytes, r.utf16);
    EXPECT_EQ(got, std::make_pair(r.language, r.encoding)) << r.file << " in " << r.enc;
  }
}

TEST_F(CjkLangTest, AsciiAndUndecided) {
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
  std::fclose(m);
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
    handler_guard() {
      set_p_catch([](uint32_t, const char*) {});
    }
    ~handler_guard() { reset_p_catch(); }
  } guard;
  f = fmemopen(buf, n - 1, "rb");
  EXPECT_EQ(read_cjk_langmap_tab(f), nullptr);
  std::fclose(f);
  buf[4] = 2;
  f = fmemopen(buf, n, "rb");
  EXPECT_EQ(read_cjk_langmap_tab(f), nullptr);
  std::fclose(f);
  std::free(buf);
}

TEST(CjkLangHelpers, SetsAndDigits) {
  EXPECT_EQ(merge_cjk_langset(7, 1), 1);
  EXPECT_EQ(merge_cjk_langset(0, 1), 3);
  EXPECT_EQ(merge_cjk_langset(3, 2), 6);
  EXPECT_EQ(merge_cjk_langset(4, 0), 4);
  EXPECT_EQ(merge_cjk_langset(6, 2), 6);
  EXPECT_EQ(hex_byte_cjk("A4"), 0xA4);
  EXPECT_EQ(hex_digit_cjk('a'), 0);
  EXPECT_EQ(is_common_hanzi(0x7684), 1);
  EXPECT_EQ(is_common_hanzi(0x4E01), 0);
}

}  // namespace
