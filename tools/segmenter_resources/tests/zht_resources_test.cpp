// The Traditional Chinese segmenter file zht.best.seg of the build: a
// traditional sentence keeps its words whole (我們, 軟體, 作業系統), the
// same words in simplified characters segment as the simplified segmenter
// cuts them, and over the Chinese corpus (when present) the traditional
// text that the conversion program makes is cut where the simplified
// segmenter cuts its original. Both lattice files cut the words their
// dictionary lacks (runs of single characters) as the word list's own
// segmenter cuts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/u_tokenizer_o.h"

namespace {

const std::string kTraditional = std::string(CJK_RESOURCE_DIR) + "/zht.best.seg";
const std::string kSimplified = std::string(CJK_RESOURCE_DIR) + "/zh.best.seg";

std::vector<std::string> zht_words(u_tokenizer_o* seg, const std::string& text) {
  std::vector<std::string> out;
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  for (auto* s = first_token_utf8_chinese_best(seg, st, text.c_str()); s != nullptr;
       s = next_token_utf8_chinese_best(seg, st))
    out.push_back(get_utf8_text_u_tokenizer_state(st));
  free_state_u_tokenizer_o(seg, st, 0);
  return out;
}

std::string zht_joined(u_tokenizer_o* seg, const std::string& text) {
  std::string out;
  for (const std::string& w : zht_words(seg, text)) out += (out.empty() ? "" : " ") + w;
  return out;
}

size_t zht_chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Character offsets after each word but the last.
std::set<size_t> zht_boundaries(const std::vector<std::string>& words) {
  std::set<size_t> out;
  size_t at = 0;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    for (unsigned char c : words[i]) at += (c & 0xC0) != 0x80;
    out.insert(at);
  }
  return out;
}

class TraditionalChinese : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::filesystem::exists(kTraditional)) trad = load_u_tokenizer_o(kTraditional.c_str());
    if (std::filesystem::exists(kSimplified)) simp = load_u_tokenizer_o(kSimplified.c_str());
  }
  static void TearDownTestSuite() {
    if (trad != nullptr) free_u_tokenizer_o(trad, 0);
    if (simp != nullptr) free_u_tokenizer_o(simp, 0);
  }
  void SetUp() override {
    if (trad == nullptr || simp == nullptr) GTEST_SKIP() << "not built: " << kTraditional;
  }
  static u_tokenizer_o* trad;
  static u_tokenizer_o* simp;
};
u_tokenizer_o* TraditionalChinese::trad = nullptr;
u_tokenizer_o* TraditionalChinese::simp = nullptr;

// Segmentations checked by hand. The first sentence used to lose 我, give
// 們 alone and cut 作業系統 into characters over the simplified dictionary.
TEST_F(TraditionalChinese, TraditionalSentencesKeepTheirWords) {
  ASSERT_TRUE(is_chinese_best_u_tokenizer_o(trad));
  const struct {
    const char* text;
    const char* words;
  } rows[] = {
      // Taiwan vocabulary.
      {"我們的軟體套件提供作業系統的檔案管理功能。",
       "我們 的 軟體 套件 提供 作業系統 的 檔案管理 功能 。"},
      // Standard traditional forms of the same words.
      {"我們的軟件包提供操作系統的文件管理功能。",
       "我們 的 軟件包 提供 操作系統 的 文件 管理 功能 。"},
      // Latin runs go to the English tokenizer as on the simplified road.
      {"請使用Debian的軟體庫。", "請 使用 Debian 的 軟體 庫 。"},
  };
  for (const auto& r : rows) EXPECT_EQ(zht_joined(trad, r.text), r.words) << r.text;
}

// Simplified text on the traditional road: the simplified words stay in the
// dictionary beside their traditional forms.
TEST_F(TraditionalChinese, SimplifiedTextSegmentsAsOnTheSimplifiedRoad) {
  for (const char* text :
       {"我们的软件包提供操作系统的文件管理功能。", "他安装了新的软件包，然后重新启动了电脑。",
        "文件系统是操作系统的一部分，正则表达式也很有用。"})
    EXPECT_EQ(zht_joined(trad, text), zht_joined(simp, text)) << text;
}

// Sentences of our own whose words the dictionary lacks (这是, the names
// 王小明, 张三丰, 小红帽), cut as the word list's segmenter (jieba 0.42.1,
// default mode) cuts them; on the traditional road their converted forms
// are cut at the same places.
TEST_F(TraditionalChinese, UnknownWordsAreCutAsTheWordListsSegmenterCutsThem) {
  const struct {
    const char* simplified;
    const char* traditional;
    const char* words;
  } rows[] = {
      {"这是一个新的软件包。", "這是一個新的軟件包。", "这是 一个 新 的 软件包 。"},
      {"王小明和李华去了上海浦东。", "王小明和李華去了上海浦東。",
       "王小明 和 李华去 了 上海浦东 。"},
      {"我们在北京大学学习。", "我們在北京大學學習。", "我们 在 北京大学 学习 。"},
      {"张三丰在武当山练功。", "張三丰在武當山練功。", "张三丰 在 武当山 练功 。"},
      {"请把这些文件复制到新目录里。", "請把這些文件複製到新目錄裏。",
       "请 把 这些 文件 复制到 新 目录 里 。"},
      {"这只是一个例子而已。", "這只是一個例子而已。", "这 只是 一个 例子 而已 。"},
      {"如果找不到该文件就会报错。", "如果找不到該文件就會報錯。",
       "如果 找 不到 该 文件 就 会 报错 。"},
      {"小红帽来到了外婆家门口。", "小紅帽來到了外婆家門口。", "小红帽 来到 了 外婆 家门口 。"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(zht_joined(simp, r.simplified), r.words) << r.simplified;
    EXPECT_EQ(zht_boundaries(zht_words(trad, r.traditional)),
              zht_boundaries(zht_words(simp, r.simplified)))
        << r.traditional;
  }
}

#ifdef CJK_OPENCC
// The corpus converted by the conversion program (the independent
// reference of which characters a traditional text holds) is cut where the
// simplified segmenter cuts the original: boundary F1 of at least 0.99 over
// the first 3,000 lines (0.998 over the whole corpus when this was written).
TEST_F(TraditionalChinese, ConvertedCorpusIsCutWhereItsOriginalIs) {
  const std::string corpus = std::string(CJK_CORPORA) + "/zh.txt";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no " << corpus;
  std::vector<std::string> lines;
  {
    std::ifstream in(corpus);
    std::string line;
    while (lines.size() < 3000 && std::getline(in, line)) lines.push_back(line);
  }
  const std::string command = "head -n 3000 '" + corpus + "' | " + CJK_OPENCC + " -c " +
                              CJK_OPENCC_CONFIG_DIR + "/s2t.json";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string converted;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) converted.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::vector<std::string> traditional;
  for (size_t at = 0; at < converted.size();) {
    size_t end = converted.find('\n', at);
    if (end == std::string::npos) end = converted.size();
    traditional.push_back(converted.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(traditional.size(), lines.size());
  size_t both = 0, only_trad = 0, only_simp = 0, changed = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (traditional[i] != lines[i]) ++changed;
    const auto wt = zht_words(trad, traditional[i]), ws = zht_words(simp, lines[i]);
    const auto bt = zht_boundaries(wt), bs = zht_boundaries(ws);
    if (zht_chars(traditional[i]) != zht_chars(lines[i]))
      continue;  // the conversion changed the number of characters
    for (size_t b : bt) (bs.count(b) ? both : only_trad)++;
    for (size_t b : bs) only_simp += bt.count(b) == 0;
  }
  EXPECT_GT(changed, lines.size() / 2);  // the conversion did change the text
  const double precision = static_cast<double>(both) / static_cast<double>(both + only_trad);
  const double recall = static_cast<double>(both) / static_cast<double>(both + only_simp);
  EXPECT_GE(2 * precision * recall / (precision + recall), 0.99);
}
#endif

}  // namespace
