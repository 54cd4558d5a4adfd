// The RTF reader: body text, skipped destinations, escapes and refusals.
#include "mvfilter/rtf_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvstd/d_string.h"
#include "testing/source_dir.h"

namespace {

std::string rtf(const std::string& data) {
  d_string* out = new_copy_d_string("old");
  const uint64_t n =
      convert_rtf_buffer_to_text(out, data.data(), static_cast<uint32_t>(data.size()));
  std::string s(out->buf, out->length);
  EXPECT_EQ(n, s.size());
  free_d_string(out);
  return s;
}

TEST(RtfReader, Cases) {
  const std::string long_word = "{\\rtf1 a\\" + std::string(100, 'q') + "123 b}";
  const std::string long_param = "{\\rtf1 a\\li" + std::string(100, '9') + " b}";
  struct row {
    std::string data;
    std::string out;
  } rows[] = {
      {"{\\rtf1 Hello\\par World}", "Hello\nWorld"},
      {"{\\rtf1 caf\\'e9}", "caf\xE9"},
      {"{\\rtf1 caf\\'E9!}", "caf\xE9!"},
      {"{\\rtf1 a{\\*\\unknownword hidden}b}", "ab"},
      {"{\\rtf1 a{\\unknownword shown}b}", "ashownb"},
      {"{\\rtf1 {\\info{\\title T}{\\author A}}{\\fonttbl{\\f0 Times;}}{\\header H}x}", "x"},
      {"{\\rtf1 {\\colortbl;\\red0;}{\\stylesheet{s}}{\\footnote f}{\\pict 0102}y}", "y"},
      {"{\\rtf1 x}}", ""},
      {"{\\rtf1 x", ""},
      {"}", ""},
      {"{\\rtf1 a\\'zz}", ""},
      {"{\\rtf1 a\\", ""},
      {"{\\rtf1 a\\li-", ""},
      {"{\\rtf1 a\nb\r\nc}", "abc"},
      {"{\\rtf1 \\bin3 {\\}x}", "{\\}x"},
      {"{\\rtf1 {\\pict\\bin2 }}}z}", "z"},
      {"{\\rtf1 a\\bin0 b}", "ab"},
      {"{\\rtf1 \\{\\}\\\\\\tab\\ldblquote q\\rdblquote}", "{}\\\t\"q\""},
      {"{\\rtf1 a\\\nb}", "a\nb"},
      {"{\\rtf1 \\b bold\\b0 \\i it\\i0 \\u233 e}", "boldit\xE9"},
      // Unicode escapes: a Latin-1 character as its byte, its fallback
      // dropped ("\\ucN" of them, per group); beyond Latin-1 the fallback
      // stands for the character.
      {"{\\rtf1 caf\\u233?s}", "caf\xE9s"},
      {"{\\rtf1 caf\\u233\\'e9s}", "caf\xE9s"},
      {"{\\rtf1 \\uc2 \\u233 xyz}", "\xE9z"},
      {"{\\rtf1 {\\uc0 \\u233 x}\\u233 yz}", "\xE9x\xE9z"},
      {"{\\rtf1 \\u8220\\'93q\\u-3913 ?}", "\x93q?"},
      {"{\\rtf1 a\\u233\\par b}", "a\xE9\nb"},
      {"{\\rtf1 x\\par}", "x\n"},
      {"{\\rtf1 \\'07\\'00a}", "a"},
      // Bytes stay as they are in this output, whatever the code page.
      {"{\\rtf1\\ansicpg1251 \\'cd\\'c0}", "\xCD\xC0"},
      {long_word, "ab"},
      {long_param, "ab"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(rtf(r.data), r.out) << r.data;
}

// UTF-8 output: a Unicode escape gives its character whatever it is, and a
// byte is a code page 1252 character (hand-checked UTF-8 bytes of "НА",
// "α", "日", U+F0B7, U+1F600, "€" and the quotation marks). Before, every
// character beyond Latin-1 came out as its fallback "?".
TEST(RtfReader, Utf8Cases) {
  struct row {
    std::string data;
    std::string out;
  } rows[] = {
      {"{\\rtf1 \\u1053?\\u1040? caf\\'e9}", "\xD0\x9D\xD0\x90 caf\xC3\xA9"},
      {"{\\rtf1 \\u945?\\u26085?}", "\xCE\xB1\xE6\x97\xA5"},
      {"{\\rtf1 \\u-3913 ?}", "\xEF\x82\xB7"},
      {"{\\rtf1 \\u-10179?\\u-8704?!}", "\xF0\x9F\x98\x80!"},
      // A surrogate without its other half is U+FFFD.
      {"{\\rtf1 \\u-10179?x}", "\xEF\xBF\xBDx"},
      {"{\\rtf1 \\u-10179?}", "\xEF\xBF\xBD"},
      {"{\\rtf1 \\u-8704?y}", "\xEF\xBF\xBDy"},
      {"{\\rtf1 \\'80 \\'93q\\'94}", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"{\\rtf1 \\uc2 \\u1053 xyz}", "\xD0\x9Dz"},
      {"{\\rtf1 \\u1053\\'cd\\u233\\'e9}", "\xD0\x9D\xC3\xA9"},
      {"{\\rtf1 {\\fonttbl{\\f0 \\u1053?;}}\\u0?a\\par}", "a\n"},
      {"{\\rtf1 \\u1053? x}}", ""},
      // "\ansicpgN": the bytes are characters of code page N, as WordPad
      // and older Word write them (UTF-8 as iconv gives it). Before, they
      // were read as code page 1252: "\'cd\'c0" came out as "ÍÀ".
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cd\\'c0\\'c7\\'c2\\'c0\\'cd\\'c8\\'c5}",
       "\xD0\x9D\xD0\x90\xD0\x97\xD0\x92\xD0\x90\xD0\x9D\xD0\x98\xD0\x95"},
      {"{\\rtf1\\ansi\\ansicpg1253 \\'e1\\'e2}", "\xCE\xB1\xCE\xB2"},
      {"{\\rtf1\\ansi\\ansicpg1250 \\'b3\\'f3d\\'9f}", "\xC5\x82\xC3\xB3\x64\xC5\xBA"},
      {"{\\rtf1\\ansi\\ansicpg1255 \\'f9\\'ec\\'e5\\'ed}", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      // A double-byte character's two bytes are one character, its second
      // byte also when it stands as itself ("\'83e" is テ).
      {"{\\rtf1\\ansi\\ansicpg932 \\'83e\\'83X\\'83g}", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
      {"{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\'ce\\'c4}", "\xE4\xB8\xAD\xE6\x96\x87"},
      // A first byte without its second, and a byte the code page does not
      // map, are U+FFFD.
      {"{\\rtf1\\ansicpg932 a\\'83}", "a\xEF\xBF\xBD"},
      {"{\\rtf1\\ansicpg932 \\'83\\par b}", "\xEF\xBF\xBD\nb"},
      {"{\\rtf1\\ansicpg1253 \\'d2x}", "\xEF\xBF\xBDx"},
      // A Unicode escape's fallback byte is dropped under any code page.
      {"{\\rtf1\\ansicpg1251\\uc1 \\u1053\\'cd\\'cd}", "\xD0\x9D\xD0\x9D"},
      // Code page 1252, and one the C library does not know, keep the table.
      {"{\\rtf1\\ansicpg1252 \\'80\\'e9}", "\xE2\x82\xAC\xC3\xA9"},
      {"{\\rtf1\\ansicpg99 \\'80\\'e9}", "\xE2\x82\xAC\xC3\xA9"},
  };
  for (const row& r : rows) {
    d_string* out = new_copy_d_string("old");
    const uint64_t n =
        convert_rtf_buffer_to_utf8(out, r.data.data(), static_cast<uint32_t>(r.data.size()));
    EXPECT_EQ(std::string(out->buf, out->length), r.out) << r.data;
    EXPECT_EQ(n, out->length) << r.data;
    free_d_string(out);
  }
}

}  // namespace

namespace {

std::vector<std::string> rtf_words(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w += c;
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}

std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A file written by latex2rtf from a LaTeX source (tests/data/about.tex):
// the body's words come out in order, and nothing of the font, colour and
// style tables or the document information does.
TEST(RtfReader, FileMadeByLatex2rtfGivesItsWordsInOrder) {
  const std::string dir = vizev_testing::source_dir() + "/vizev/src/mvfilter/tests/data/";
  const std::string text = rtf(read(dir + "about.rtf"));
  std::string tex = read(dir + "about.tex");
  const size_t begin = tex.find("\\maketitle") + 10, end = tex.find("\\end{document}");
  std::string body = tex.substr(begin, end - begin);
  const size_t section = body.find("\\section{");
  body.replace(section, 9, " ");
  const std::vector<std::string> expected = rtf_words(body), got = rtf_words(text);
  size_t at = 0;
  for (const std::string& w : got)
    if (at < expected.size() && w == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << text;
  for (const char* absent : {"Courier", "Times", "Normal", "heading", "green"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

}  // namespace
