// The built-in CJK parser reached through the front: documents in a
// Japanese or Korean encoding give the terms of their UTF-8 form (iconv
// makes the encoded form), and the session encoding is checked against the
// language.
#include <iconv.h>

#include <filesystem>
#include <string>

#include "mvcjk/cjkseg.h"
#include "testing/recording_handler.h"
#include "textfront_internal.h"
#include "tf_fixture.h"

namespace {

// A dictionary without words whose index carries the class bits of the
// language: enough for runs, merge rules and single-character segments.
std::string class_only_dictionary(cjkseg_class_fn classes) {
  std::string data;
  auto u32 = [](std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  u32(data, CJKSEG_INDEX_ENTRIES * 4);
  for (uint32_t ch = 0; ch < CJKSEG_INDEX_ENTRIES; ++ch) {
    uint32_t bits = 0;
    classes(ch, &bits);
    u32(data, bits & 0xFF000000u);
  }
  uint8_t sum[4];
  cjkseg_dict_checksum(reinterpret_cast<const uint8_t*>(data.data()), data.size(), sum);
  std::string file = "\xFF\xFE";
  file.push_back(static_cast<char>(CJKSEG_BACKWARD));
  file.push_back(0);
  file.append(reinterpret_cast<const char*>(sum), 4);
  u32(file, static_cast<uint32_t>(data.size()));
  return file + data;
}

std::string iconv_from_utf8(const char* to, const std::string& utf8) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* op = out.data();
  size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &op, &out_left), static_cast<size_t>(-1)) << to;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

struct TextfrontCjkseg : tftest::tf_session {
  void SetUp() override {
    tf_session::SetUp();
    std::filesystem::create_directories(dir.path() + "/root/lexmo/qelmisc");
    dir.write("root/lexmo/qelmisc/dict_jp", class_only_dictionary(cjkseg_class_japanese));
    dir.write("root/lexmo/qelmisc/dict_kr", class_only_dictionary(cjkseg_class_korean));
    s.set_env_override("QELROOT", dir.path() + "/root");
  }
  // "term@position" per term; "none" when the call gives no list.
  std::string segment(const std::string& text, const char* language, const char* encoding) {
    std::string lang = language;
    int32_t state[15] = {-1};
    term_record* t = textfront_cjkseg_segment(text.data(), static_cast<int32_t>(text.size()),
                                              lang.data(), encoding, 0, state);
    if (!t) return "none";
    std::string out;
    for (term_record* x = t; x; x = x->next)
      out += tftest::text_of(x->term2, x->term2_length) + "@" + std::to_string(x->offset) + " ";
    textfront_free_terms(t);
    return out;
  }
};

TEST_F(TextfrontCjkseg, EncodedDocumentsGiveTheirUtf8Terms) {
  struct encoded_case {
    const char* language;
    const char* iconv_name;  // makes the encoded document
    const char* name;        // the document's encoding as the caller names it
    std::string utf8;
  } cases[] = {
      {"japanese", "SHIFT_JIS", "shift-jis", "日本の東京タワーは高い。ｶﾀｶﾅ 123円\n東京"},
      {"japanese", "SHIFT_JIS", "Shift_JIS", "漢字とひらがな"},
      {"japanese", "EUC-JP", "euc-jp", "日本語の文"},
      {"korean", "EUC-KR", "euc-kr", "한국어 문장입니다. 서울 2024년\n부산"},
      {"korean", "EUC-KR", "EUC_KR", "대한민국"},
      // Encodings of the host's own transcoders.
      {"japanese", "UTF-16LE", "utf-16le", "日本の東京タワー"},
      {"japanese", "WINDOWS-1252", "cp_1252", "abc123 xyz"},
  };
  for (const encoded_case& c : cases) {
    const std::string expected = segment(c.utf8, c.language, "utf-8");
    ASSERT_NE(expected, "none") << c.utf8;
    EXPECT_EQ(segment(iconv_from_utf8(c.iconv_name, c.utf8), c.language, c.name), expected)
        << c.name << " " << c.utf8;
  }
  EXPECT_EQ(issued(842, 124), 0);
  EXPECT_EQ(issued(842, 138), 0);
}

TEST_F(TextfrontCjkseg, UnknownEncodingsAndBadBytesGiveNoTerms) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(segment("abc", "japanese", "no-such-encoding"), "none");
  EXPECT_EQ(segment("abc", "japanese", nullptr), "none");
  EXPECT_EQ(issued(842, 124), 2);
  // A lead byte without its trail byte, and a byte no table maps.
  EXPECT_EQ(segment("\x93\xFA\x96", "japanese", "shift-jis"), "none");
  EXPECT_EQ(segment("\xB0\xA1\xFF", "korean", "euc-kr"), "none");
  EXPECT_EQ(issued(842, 138), 2);
  // Without a dictionary the encoding is never reached.
  std::filesystem::remove(dir.path() + "/root/lexmo/qelmisc/dict_kr");
  EXPECT_EQ(segment("\xB0\xA1", "korean", "euc-kr"), "none");
  EXPECT_EQ(issued(842, 310), 1);
  EXPECT_EQ(issued(842, 126), 1);
  EXPECT_EQ(issued(842, 124), 3);
}

TEST_F(TextfrontCjkseg, SessionEncodingMustHoldTheLanguage) {
  ASSERT_TRUE(s.set_session_encoding("utf-8"));
  EXPECT_NE(segment("日本", "japanese", "utf-8"), "none");
  EXPECT_EQ(issued(842, 321), 0);
  // A Latin session cannot hold Japanese terms: warned, work goes on.
  ASSERT_TRUE(s.set_session_encoding("latin1"));
  EXPECT_NE(segment("日本", "japanese", "utf-8"), "none");
  EXPECT_EQ(issued(842, 321), 1);
  cjkseg_context other;
  cjkseg_check_encoding(&other);
  EXPECT_NE(s.all_lines().find("Language name is not available!"), std::string::npos);
}

}  // namespace
