// Text items through a tokenizer set (the Chinese and Arabic sets the build
// makes, when present): words, their offsets and sentences, tag items, and
// with the Arabic flag one item per dictionary analysis; a classifier keeps
// its set through its file in every version that has one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvcjk/lang_analyzer.h"
#include "mvcjk/tokenizer_set.h"
#include "mvliti/li_classifier.h"
#include "mvliti/liti.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvliti/ti.h"
#include "mvmrph/mdic.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

using namespace liti_fixture;

namespace {

struct segment_fixture {
  liti_own rules{assembled_liti()};
  ti* t = new_ti();
  liti_store* store = liti_store_new();
  liti_options* options = liti_options_new();
  tokenizer_set* set = nullptr;
  ~segment_fixture() {
    if (rules->classifier != nullptr) rules->classifier->token_set = nullptr;
    liti_options_free(options, 0);
    liti_store_free(store, rules.get(), 0);
    free_ti(t, nullptr, t->owner);
    free_tokenizer_set(set, 0);
  }
  bool load(const char* file) {
    const std::string path = enc_test::resource(file);
    if (!enc_test::exists(path)) return false;
    set = load_tokenizer_set(path.c_str());
    rules->classifier->token_set = set;
    return set != nullptr;
  }
  void fill(const std::string& text) {
    reset_ti(t);
    set_text_ti(t, text.c_str());
    sync_alph_ti(t, rules->alphabet);
    ASSERT_EQ(segment_ti(t, rules.get(), options, store), 1);
  }
  std::vector<std::string> labels_over(uint32_t word) {
    std::vector<std::string> out;
    d_string* s = new_d_string(32);
    for (uint32_t id = 0; id < t->item_count; ++id) {
      const ti_item* item = item_ti(t, id);
      if (item->start != word || item->end != word + 1) continue;
      label_text_ti(s, t, item->label);
      out.push_back(get_d_string(s));
    }
    free_d_string(s);
    return out;
  }
};

}  // namespace

TEST(TiSegment, UtfSixteenSentencesGiveWordsTagsAndSentenceNumbers) {
  segment_fixture fx;
  if (!fx.load("chinese.uhtagger")) GTEST_SKIP() << "chinese.uhtagger not built";
  for (uint32_t mode : {0u, 2u}) {  // any mode but 1 walks UTF-16 sentences
    fx.rules->tokenization_mode = mode;
    const std::string text = "我爱北京。天气很好。";
    fx.fill(text);
    ti* t = fx.t;
    ASSERT_EQ(t->word_count, 8u) << mode;
    EXPECT_EQ(t->word_texts,
              (std::vector<std::string>{"我", "爱", "北京", "。", "天气", "很", "好", "。"}));
    EXPECT_EQ(t->word_sentence, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    for (uint32_t w = 0; w < t->word_count; ++w) {
      EXPECT_EQ(text.substr(t->word_start[w], t->word_end[w] - t->word_start[w] + 1),
                t->word_texts[w]);
      EXPECT_EQ(t->word_paragraph[w], 0u);
      EXPECT_EQ(t->normalized_texts[w], t->word_texts[w]);
    }
    EXPECT_EQ(t->word_tags[2], "NS");
    // The word item, then its tag item; no class item.
    EXPECT_EQ(fx.labels_over(2), (std::vector<std::string>{"北京", ":NS"}));
  }
  // Without a set, no words.
  fx.rules->classifier->token_set = nullptr;
  fx.fill("我爱北京。");
  EXPECT_EQ(fx.t->word_count, 0u);
}

TEST(TiSegment, ArabicFlagAddsTheDictionarysAnalyses) {
  segment_fixture fx;
  if (!fx.load("ar.uhtagger")) GTEST_SKIP() << "ar.uhtagger not built";
  fx.rules->tokenization_mode = 0;  // the analyzer set has no segmenter: no words
  fx.fill("الكتاب جميل");
  EXPECT_EQ(fx.t->word_count, 0u);
  fx.rules->tokenization_mode = 1;  // sentences of the rule object's tokenizer
  fx.fill("الكتاب جميل");
  const uint32_t plain = fx.t->item_count;
  ASSERT_GE(fx.t->word_count, 1u);
  liti_options_set_arabic(fx.options, 1);
  fx.fill("الكتاب جميل");
  d_string* out = new_d_string(64);
  uint32_t analyses = 0;
  for (uint32_t w = 0; w < fx.t->word_count; ++w)
    analyses += lookup_word_mdic(out, fx.t->word_texts[w].c_str(),
                                 lang_analyzer_mdic(fx.set->analyzer)) > 0;
  free_d_string(out);
  if (analyses > 0)
    EXPECT_GT(fx.t->item_count, plain);
  else
    EXPECT_EQ(fx.t->item_count, plain);
}

TEST(TiSegment, ClassifierKeepsItsTokenizerSetThroughItsFile) {
  segment_fixture fx;
  if (!fx.load("chinese.uhtagger")) GTEST_SKIP() << "chinese.uhtagger not built";
  struct version_date {
    uint32_t date, version;
  } dates[] = {{0, 7}, {20100104, 3}};
  const uint32_t old_date = get_compatibility_date();
  for (const version_date& d : dates) {
    set_compatibility_date(d.date);
    const std::string bytes = stream_bytes::written(
        [&](FILE* f) { EXPECT_EQ(write_li_classifier(f, fx.rules->classifier), 1); });
    set_compatibility_date(old_date);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), d.version);
    li_classifier* back = stream_bytes::read_back(bytes, read_li_classifier);
    ASSERT_NE(back, nullptr) << d.version;
    ASSERT_NE(back->token_set, nullptr);
    EXPECT_EQ(get_mode_tokenizer_set(back->token_set), get_mode_tokenizer_set(fx.set));
    // The read-back set cuts the text as the loaded one does (in a fixture
    // of its own, whose items release their token list before the set).
    {
      segment_fixture reader;
      reader.set = back->token_set;
      back->token_set = nullptr;
      reader.rules->classifier->token_set = reader.set;
      reader.rules->tokenization_mode = 0;
      reader.fill("我爱北京。");
      EXPECT_EQ(reader.t->word_texts, (std::vector<std::string>{"我", "爱", "北京", "。"}));
    }
    free_li_classifier(back, 0);
    // Every cut of the file is refused.
    vizev_testing::recording_handler rec;
    for (size_t n = 0; n < bytes.size(); n += 1 + n / 2)
      EXPECT_EQ(stream_bytes::read_back(bytes.substr(0, n), read_li_classifier), nullptr) << n;
  }
}
