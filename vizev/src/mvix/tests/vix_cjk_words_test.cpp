// Chinese, Japanese and Arabic words in the full-text index: the index tool
// builds an index with the word tokenizer the build makes for the language
// (<build>/resources/zh.tkzo, jp.tkzo: the CJK tokenizer adapter over the
// language's segmenter; ar.utf8.tkzo: the word tokenizer with the Arabic
// marks), keeps it in the index, and cuts a search's words with it, so a
// word written between other characters, with no blank or ASCII mark beside
// it, is found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/program_run.h"

namespace {

// The urls of an answer ("url=..." lines).
std::set<std::string> answer_urls(const std::string& answer) {
  std::set<std::string> urls;
  size_t at = 0;
  while ((at = answer.find("url=", at)) != std::string::npos) {
    const size_t end = answer.find('\n', at);
    urls.insert(answer.substr(at + 4, end == std::string::npos ? end : end - at - 4));
    at = end;
  }
  return urls;
}

TEST(VixCjkWords, SegmentedWordsAreFound) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  const std::string sentences = mvix_test::resource_path("en.utf8.stkzo");
  const struct {
    const char* tokenizer;
    std::vector<std::string> texts;  // doc0.txt, doc1.txt, ...
    struct query {
      const char* words;
      std::set<std::string> docs;
    };
    std::vector<query> queries;
  } cases[] = {
      // 文件 ("file") between other characters and the marks 。 and ，:
      // before the index had its segmenter, each line was one word.
      {"zh.tkzo",
       {"打开文件，然后保存。", "请删除旧的文件。", "我们在北京大学学习。"},
       {{"文件", {"doc0.txt", "doc1.txt"}},
        {"保存", {"doc0.txt"}},
        {"打开文件", {"doc0.txt"}},  // the phrase of 打开 and 文件
        {"北京大学", {"doc2.txt"}},
        {"文件保存", {}}}},
      {"jp.tkzo",
       {"ファイルを開いてください。", "設定ファイルの形式", "ディレクトリを作成します。"},
       {{"ファイル", {"doc0.txt", "doc1.txt"}},
        {"形式", {"doc1.txt"}},
        {"作成", {"doc2.txt"}},
        {"設定ファイル", {"doc1.txt"}},
        {"ファイル作成", {}}}},
      // The Arabic comma, semicolon and question mark end the word before
      // them: with the English marks alone, "الملف،" was one word.
      {"ar.utf8.tkzo",
       {"تعذر فتح الملف، حاول مرة أخرى؟", "الملف مفقود؛ تحقق منه", "اسم الملف"},
       {{"الملف", {"doc0.txt", "doc1.txt", "doc2.txt"}},
        {"مفقود", {"doc1.txt"}},
        {"أخرى", {"doc0.txt"}},
        {"الملف،", {"doc0.txt"}}}},  // the word, then the mark
  };
  std::string missing;
  for (const auto& c : cases) {
    const std::string tokenizer = mvix_test::resource_path(c.tokenizer);
    if (tokenizer.empty() || sentences.empty()) {
      missing += std::string(" ") + c.tokenizer;
      continue;
    }
    mvix_test::scratch dir;
    std::string list;
    for (size_t i = 0; i < c.texts.size(); ++i)
      list += dir.write("doc" + std::to_string(i) + ".txt", c.texts[i] + "\n") + "\n";
    const std::string fields = dir.write("fields.config", "std:body:body\n");
    const std::string prefix = dir.path("ix");
    const mvix_test::program_run built = mvix_test::run_program(
        {VIX_TOOL_PATH, "-build", "-prefix", prefix, "-list", dir.write("list", list), "-ext",
         "txt", "txt", "-fields", fields, "-tkzo", tokenizer, "-sent_tkzo", sentences});
    ASSERT_EQ(built.status, 0) << c.tokenizer << ": " << built.err;
    std::string requests;
    for (const auto& q : c.queries)
      requests += "BSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=0 BLNDISP=0 QUERY={^" +
                  std::string(q.words) + "^} ENDRQ\n";
    const mvix_test::program_run asked =
        mvix_test::run_program({VIX_TOOL_PATH, "-query", "-prefix", prefix}, &requests, true);
    ASSERT_EQ(asked.status, 0) << c.tokenizer << ": " << asked.err;
    // One answer per request, each ending with "OK" and an empty line.
    size_t at = 0;
    for (const auto& q : c.queries) {
      const size_t end = asked.out.find("OK\n\n", at);
      ASSERT_NE(end, std::string::npos) << c.tokenizer << ": " << asked.out;
      std::set<std::string> expected;
      for (const std::string& d : q.docs) expected.insert(dir.path(d));
      EXPECT_EQ(answer_urls(asked.out.substr(at, end + 1 - at)), expected)
          << c.tokenizer << " " << q.words << ": " << asked.out.substr(at, end + 1 - at);
      at = end + 4;
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "not built (the CJK resources):" << missing;
#endif
}

}  // namespace
