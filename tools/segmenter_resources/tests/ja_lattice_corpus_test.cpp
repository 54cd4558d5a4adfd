// The built Japanese lattice file: it loads with its kind, a damaged copy
// is refused, sentences whose segmentation by the ipadic analyzer MeCab
// was checked by hand come out with its words and lemmas, and over every
// line of the Japanese corpus (when present) each dictionary segment is
// a word whose entries hold the entry its tag names, and every word handed
// out is the text between its offsets, the words tiling the line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_costs.h"
#include "mvcjk/j_lattice.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/japanese_best.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

const std::string kJaBest = std::string(CJK_RESOURCE_DIR) + "/ja.best.seg";

std::u16string utf16_of(const std::string& s) {
  d_ustring* buf = new_d_ustring(static_cast<uint32_t>(s.size()) + 1);
  utf8_to_utf16_d_ushort(buf, s.c_str());
  std::u16string out(reinterpret_cast<const char16_t*>(get_d_ustring(buf)), length_d_ustring(buf));
  free_d_ustring(buf);
  return out;
}
const uint16_t* units(const std::u16string& s) {
  return reinterpret_cast<const uint16_t*>(s.c_str());
}

// The word's entry range holds e: the segment is that entry's word.
bool ja_entry_of_word(const uint16_t* word, uint32_t n, const j_mdic* d, uint32_t e) {
  const uint32_t v = j_mdic_word_value(word, n, d);
  if (v < 2 || e < v - 2) return false;
  for (uint32_t k = v - 2; k < e; ++k)
    if ((d->costs->entries[k].item & J_ENTRY_LAST) != 0) return false;
  return true;
}

TEST(JapaneseLatticeResources, CorpusSegmentsAreTheirEntriesAndWordsAreTheirText) {
  std::vector<std::string> lines;
  {
    std::ifstream in(std::string(CJK_CORPORA) + "/ja.txt");
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) GTEST_SKIP() << "no ja.txt in " << CJK_CORPORA;
  u_tokenizer_o* seg = load_u_tokenizer_o(kJaBest.c_str());
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->type, U_TKZ_JAPANESE);
  EXPECT_EQ(is_japanese_best_u_tokenizer_o(seg), 1);
  const j_mdic* d = j_mdic_of_segmenter(seg);
  ASSERT_NE(d->costs, nullptr);
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  d_int* ends = new_d_int(100);
  d_int* tags = new_d_int(100);
  j_lattice_work* work = new_j_lattice_work();
  size_t words = 0, entries = 0;
  for (const auto& line : lines) {
    const std::u16string text = utf16_of(line);
    // Lines of the corpus fit one piece; longer ones are checked through
    // the segmenter only.
    if (text.size() <= 900) {
      const uint32_t n = j_segment_lattice(ends, tags, units(text), d, work);
      uint32_t from = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const auto to = static_cast<uint32_t>(get_d_int(ends, i));
        ASSERT_GT(to, from) << line;
        const auto tag = static_cast<uint32_t>(get_d_int(tags, i));
        if ((tag & J_TAG_ENTRY) != 0) {
          ASSERT_TRUE(ja_entry_of_word(units(text) + from, to - from, d, tag & ~J_TAG_ENTRY))
              << line;
          ++entries;
        } else {
          ASSERT_TRUE(is_j_special_tag(tag)) << line;
        }
        from = to;
      }
      ASSERT_EQ(from, text.size()) << line;
    }
    uint32_t next = 0;
    for (auto* s = first_token_u_tokenizer_o(seg, st, units(text)); s != nullptr;
         s = next_token_u_tokenizer_o(seg, st, units(text))) {
      const std::u16string w(reinterpret_cast<const char16_t*>(get_token_u_tokenizer_state(st)));
      ASSERT_LE(st->end, text.size()) << line;
      ASSERT_EQ(w, text.substr(st->start, st->end - st->start + 1)) << line;
      // Words tile the line except for what the English tokenizer skips.
      ASSERT_GE(st->start, next) << line;
      for (uint32_t k = next; k < st->start; ++k) ASSERT_LT(text[k], 256u) << line;
      next = st->end + 1;
      ++words;
    }
    for (uint32_t k = next; k < text.size(); ++k) ASSERT_LT(text[k], 256u) << line;
  }
  EXPECT_GT(words, lines.size());
  EXPECT_GT(entries, lines.size());
  free_j_lattice_work(work, 0);
  free_d_int(ends);
  free_d_int(tags);
  free_state_u_tokenizer_o(seg, st, 0);
  free_u_tokenizer_o(seg, 0);
}

// Words and lemmas as `mecab` with mecab-ipadic gives them, each checked by
// hand: "word/lemma" pairs, the lemma left out where it is the word.
TEST(JapaneseLatticeResources, SentencesCutAsTheIpadicAnalyzerCutsThem) {
  struct row {
    const char* text;
    const char* words;
  } rows[] = {
      {"提供しました。", "提供 し/する まし/ます た 。"},
      {"存在しない場合はエラーになります。",
       "存在 し/する ない 場合 は エラー に なり/なる ます 。"},
      {"設定ファイルを編集してください。", "設定 ファイル を 編集 し/する て ください/くださる 。"},
      {"パッケージをインストールすると、依存関係も解決されます。",
       "パッケージ を インストール する と 、 依存 関係 も 解決 さ/する れ/れる ます 。"},
      {"私は東京に住んでいます。", "私 は 東京 に 住ん/住む で い/いる ます 。"},
      {"このコマンドは使えません。", "この コマンド は 使え/使える ませ/ます ん 。"},
  };
  u_tokenizer_o* seg = load_u_tokenizer_o(kJaBest.c_str());
  ASSERT_NE(seg, nullptr);
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  d_string* utf8 = new_d_string(64);
  for (const row& r : rows) {
    const std::u16string text = utf16_of(r.text);
    std::string got;
    for (auto* s = first_token_u_tokenizer_o(seg, st, units(text)); s != nullptr;
         s = next_token_u_tokenizer_o(seg, st, units(text))) {
      utf16_to_utf8_d_string(utf8, get_token_u_tokenizer_state(st));
      const std::string word = get_d_string(utf8);
      utf16_to_utf8_d_string(utf8, get_tag_u_tokenizer_state(st));
      const std::string tag = get_d_string(utf8);
      // The tag is the chosen entry's analysis alone: "lemma;tags".
      ASSERT_EQ(tag.find(','), std::string::npos) << tag;
      const std::string lemma = tag.substr(0, tag.find(';'));
      got += (got.empty() ? "" : " ") + word + (lemma == word ? "" : "/" + lemma);
    }
    EXPECT_EQ(got, r.words) << r.text;
  }
  free_d_string(utf8);
  free_state_u_tokenizer_o(seg, st, 0);
  free_u_tokenizer_o(seg, 0);
}

TEST(JapaneseLatticeResources, RefusesADamagedCopy) {
  auto bytes = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string file = bytes(kJaBest);
  ASSERT_GT(file.size(), 100u);
  file[file.size() / 2] ^= 0x01;
  vizev_testing::temp_dir tmp;
  const std::string copy = tmp.path("ja_best_damaged");
  {
    std::ofstream out(copy, std::ios::binary);
    out << file;
  }
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(load_u_tokenizer_o(copy.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(0, copy + ": corrupted file\n"));
  }
  std::remove(copy.c_str());
}

}  // namespace
