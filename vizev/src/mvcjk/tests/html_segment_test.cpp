// Segmenting an HTML document into a stream of words, over a small Chinese
// dictionary: the words of hand-checked documents, a GB2312 document
// encoded by iconv, and the refusals.
#include "mvcjk/html_segment.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/encoding.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/stream_bytes.h"

namespace html_segment_test {

std::u16string from_utf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t v;
    int n;
    if (c < 0x80)
      v = c, n = 1;
    else if (c < 0xE0)
      v = c & 0x1F, n = 2;
    else
      v = c & 0x0F, n = 3;
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(v));
    i += n;
  }
  return out;
}

// A plain Chinese segmenter over the words (UTF-8), each with one tag.
u_tokenizer_o* segmenter_of(const std::vector<std::string>& words) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(16, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  for (const std::string& w : words) {
    std::u16string units = from_utf8(w);
    add_path_utf16_at_l44(a, 0, reinterpret_cast<const uint16_t*>(units.c_str()), 2);
  }
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  const std::u16string tag = u"1n";
  const uint16_t* strings[] = {reinterpret_cast<const uint16_t*>(tag.c_str())};
  c_mdic* d = make_c_mdic(f, strings, 1);
  return d ? u_tokenizer_new_chinese_with(d) : nullptr;
}

// The stream's lines: UTF-16 big-endian units, each line ended by 000A.
std::vector<std::u16string> lines_of(const std::string& bytes) {
  std::vector<std::u16string> out(1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t u = static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                       static_cast<unsigned char>(bytes[i + 1]));
    if (u == 0x000A)
      out.emplace_back();
    else
      out.back().push_back(u);
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

std::vector<std::u16string> words_of(const std::vector<std::string>& utf8) {
  std::vector<std::u16string> out;
  for (const std::string& w : utf8) out.push_back(from_utf8(w));
  return out;
}

struct SegmentHtml : ::testing::Test {
  void SetUp() override {
    seg = segmenter_of({"我们", "学习", "中文", "中", "文字"});
    ASSERT_NE(seg, nullptr);
  }
  void TearDown() override { free_u_tokenizer_o(seg, 0); }
  std::string run(const std::string& bytes, int32_t encoding, const chmap* map, int* result) {
    return stream_bytes::written([&](FILE* f) {
      *result = segment_html_to_stream(f, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       encoding, map, seg);
    });
  }
  u_tokenizer_o* seg = nullptr;
};

// Each document's words were worked out by hand: the markup goes (script
// and comments with their content), references are decoded, Latin runs of
// letters and digits are words, other bytes below 256 only separate, CJK
// units take the longest dictionary word or stand alone.
TEST_F(SegmentHtml, WordsOfHandCheckedDocuments) {
  struct row {
    const char* html;
    std::vector<std::string> words;
  };
  const row rows[] = {
      {"<p>我们<b>学习</b>中文</p>", {"我们", "学习", "中文"}},
      {"<html><head><script>var 中文=1;</script></head><body>中文字&amp;ab1 x</body></html>",
       {"中文", "字", "ab1", "x"}},
      {"<!-- 学习 -->中<br>文字。", {"中", "文字", "。"}},
      {"a&lt;b&#062;c", {"a", "b", "c"}},
      // References decode to Latin-1 letters (U+00E9, U+00A0): below 256
      // and not ASCII, they only separate.
      {"caf&eacute;s&nbsp;中文", {"caf", "s", "中文"}},
      {"<td>文</td>", {"文"}},
      {"<p></p>", {}},
      {"", {}},
  };
  for (const row& r : rows) {
    int result = -1;
    std::string out = run(r.html, ENCODING_UTF8, nullptr, &result);
    EXPECT_EQ(result, 1) << r.html;
    EXPECT_EQ(lines_of(out), words_of(r.words)) << r.html;
    EXPECT_EQ(out.size() % 2, 0u);
  }
}

// The same document in GB2312, encoded by iconv, gives the same words
// through the character-set map.
TEST_F(SegmentHtml, GbDocumentThroughTheMap) {
  std::string path = enc_test::resource("chmap.bin");
  if (!enc_test::exists(path)) GTEST_SKIP() << "resource not built: " << path;
  chmap* map = load_chmap(path.c_str());
  ASSERT_NE(map, nullptr);
  std::string html = "<div class=\"t\">我们学习<i>中文</i>, 2024</div>";
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string gb(html.size() * 2, '\0');
  char* in = html.data();
  size_t in_left = html.size();
  char* out = gb.data();
  size_t out_left = gb.size();
  ASSERT_NE(iconv(cd, &in, &in_left, &out, &out_left), static_cast<size_t>(-1));
  iconv_close(cd);
  gb.resize(gb.size() - out_left);
  int result = -1;
  std::string bytes = run(gb, ENCODING_GB, map, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(lines_of(bytes), words_of({"我们", "学习", "中文", "2024"}));
  free_chmap(map, 0);
}

// An encoding the map does not serve is refused: an error, no words.
TEST_F(SegmentHtml, RefusesAnUnservedEncoding) {
  enc_test::recording_handler rec;
  int result = -1;
  std::string out = run("<p>中文</p>", ENCODING_GB, nullptr, &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(rec.list().size(), 1u);
  EXPECT_EQ(rec.list()[0].code, 0u);
}

}  // namespace html_segment_test
