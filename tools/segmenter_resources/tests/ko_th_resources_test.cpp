// The Korean and Thai segmenter files of the build. ko.seg loads as the
// Korean kind, written again it is the same bytes, a damaged copy is
// refused, and Hangul words come out whole with the dictionary's analyses.
// th.seg gives back every word of the hunspell-th list (the list itself is
// the reference) and splits the listed compounds into their parts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/k_mdic.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

std::u16string utf16(const std::string& s) {
  d_ustring* u = new_d_ustring(64);
  utf8_to_utf16_d_ushort(u, s.c_str());
  std::u16string out(reinterpret_cast<const char16_t*>(get_d_ustring(u)), length_d_ustring(u));
  free_d_ustring(u);
  return out;
}

struct word {
  std::u16string text, tag;
  uint32_t start, end;
};

std::vector<word> words_of(u_tokenizer_o* seg, u_tokenizer_state* st, const std::u16string& text) {
  std::vector<word> out;
  const auto* t = reinterpret_cast<const uint16_t*>(text.c_str());
  for (auto* s = first_token_u_tokenizer_o(seg, st, t); s != nullptr;
       s = next_token_u_tokenizer_o(seg, st, t))
    out.push_back({reinterpret_cast<const char16_t*>(get_token_u_tokenizer_state(s)),
                   reinterpret_cast<const char16_t*>(get_tag_u_tokenizer_state(s)),
                   get_start_u_tokenizer_state(s), get_end_u_tokenizer_state(s)});
  return out;
}

std::string bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KoreanResources, LoadsWritesBackTheSameBytesAndAnalysesWords) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/ko.seg";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "not built: " << path;
  u_tokenizer_o* seg = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->type, U_TKZ_KOREAN);
  ASSERT_NE(k_mdic_of_segmenter(seg), nullptr);
  vizev_testing::temp_dir tmp;
  const std::string copy = tmp.path("ko_again");
  ASSERT_EQ(save_u_tokenizer_o(copy.c_str(), seg), 1);
  EXPECT_TRUE(bytes(copy) == bytes(path));
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(300000);
    f.put('\x55');
  }
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(load_u_tokenizer_o(copy.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(0, copy + ": corrupted file\n"));
  }
  std::filesystem::remove(copy);
  // Each word is its text between its offsets; Hangul runs are whole words
  // whose analyses hold the dictionary's morphemes.
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  const std::u16string text = utf16("데비안 시스템은 Linux 커널을 씁니다. 학교에서");
  const auto ws = words_of(seg, st, text);
  ASSERT_EQ(ws.size(), 7u);
  for (const word& w : ws) EXPECT_EQ(text.substr(w.start, w.end - w.start + 1), w.text);
  const std::pair<size_t, std::string> tags[] = {
      {0, "데비안:NNP/"}, {1, "시스템:NNG/은:J/"}, {3, "커널:NNG/을:J/"}, {6, "학교:NNG/에서:J/"}};
  for (const auto& [i, part] : tags)
    EXPECT_NE(ws[i].tag.find(utf16(part)), std::u16string::npos) << i;
  EXPECT_EQ(ws[2].text, u"Linux");
  // The split option: the agreed morpheme spans.
  set_korean_split_words(seg, 1);
  const auto spans = words_of(seg, st, utf16("학교에서"));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].text, utf16("학교"));
  EXPECT_EQ(spans[1].text, utf16("에서"));
  free_state_u_tokenizer_o(seg, st, 0);
  free_u_tokenizer_o(seg, 0);
}

// ko.lang: each word's root is the longest listed stem before a particle or
// ending (an inflected predicate's root is its lemma), with its tag in the
// generic role rows' names.
TEST(KoreanResources, WordListAnalyzerFindsRootsAndTags) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/ko.lang";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "not built: " << path;
  lang_analyzer* a = lang_analyzer_load(path.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(lang_analyzer_kind(a), 2u);
  lang_analysis* r = lang_analyzer_new(2);
  const uint32_t n =
      lang_analyzer_analyze(r, "데비안 시스템은 Linux 커널을 씁니다. 학교에서 물렀다", a);
  std::vector<std::string> got;
  for (uint32_t i = 0; i < n; ++i)
    got.push_back(std::string(lang_analyzer_word_text(r, i)) + "|" + lang_analyzer_word_root(r, i) +
                  "|" + lang_analyzer_word_tag(r, i));
  const std::vector<std::string> want = {
      "데비안|데비안|NNP", "시스템은|시스템|NN", "Linux|Linux|ASCII", "커널을|커널|NN",
      "씁니다|쓰다|VB",    "학교에서|학교|NN",   "물렀다|무르다|VB"};
  EXPECT_EQ(got, want);
  lang_analyzer_free_analysis(r);
  lang_analyzer_free(a);
}

// Predicates a noun makes with 하, 되 and 시키 come back with the noun as
// their stem, as the dictionary's own analyses begin (사용/NNG + 하/XSV +
// ㅂ니다/EF), and the tag of a verb (an adjective for a root, XR); a noun
// with its particle stays a noun. These used to fall back to "DEFAULT";
// 사용 and 파일 alone used to come back as the verbs 사다 and 파이다.
TEST(KoreanResources, NounPredicatesComeBackWithTheirStems) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/ko.lang";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "not built: " << path;
  lang_analyzer* a = lang_analyzer_load(path.c_str());
  ASSERT_NE(a, nullptr);
  lang_analysis* r = lang_analyzer_new(2);
  const struct {
    const char* word;
    const char* want;
  } rows[] = {
      {"사용합니다", "사용|VB"},
      {"설치하려면", "설치|VB"},
      {"로드합니다", "로드|VB"},
      {"설치되었습니다", "설치|VB"},
      {"사용했다", "사용|VB"},
      {"변경하는", "변경|VB"},
      {"실행시키면", "실행|VB"},
      {"변경되었습니다", "변경|VB"},
      {"사용은", "사용|NN"},
      {"설치를", "설치|NN"},
      {"씁니다", "쓰다|VB"},
      // a listed noun over an inflected reading of its surface (사다, 파이다)
      {"사용", "사용|NN"},
      {"파일", "파일|NN"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(lang_analyzer_analyze(r, row.word, a), 1u) << row.word;
    EXPECT_EQ(std::string(lang_analyzer_word_root(r, 0)) + "|" + lang_analyzer_word_tag(r, 0),
              row.want)
        << row.word;
  }
  lang_analyzer_free_analysis(r);
  lang_analyzer_free(a);
}

TEST(ThaiResources, ListedWordsComeBackAndCompoundsSplit) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/th.seg";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "not built: " << path;
  u_tokenizer_o* seg = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->type, U_TKZ_THAI);
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  std::ifstream in(CJK_TH_DIC);
  std::string line;
  std::getline(in, line);
  size_t listed = 0, whole = 0;
  while (std::getline(in, line)) {
    const std::u16string w = utf16(line.substr(0, line.find('/')));
    if (w.empty()) continue;
    ++listed;
    const auto got = words_of(seg, st, w);
    if (got.size() == 1 && got[0].text == w) ++whole;
  }
  EXPECT_GT(listed, 51000u);
  // A listed word alone is one word, but for the listed compounds, whose
  // parts come out.
  EXPECT_GE(whole + 20, listed);
  const auto school = words_of(seg, st, utf16("ฉันไปโรงเรียน"));
  ASSERT_EQ(school.size(), 4u);
  EXPECT_EQ(school[2].text, utf16("โรง"));
  EXPECT_EQ(school[3].text, utf16("เรียน"));
  free_state_u_tokenizer_o(seg, st, 0);
  free_u_tokenizer_o(seg, 0);
}

}  // namespace
