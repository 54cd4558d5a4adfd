// Chinese, Japanese and Arabic through the tokenizer sets that the build
// makes (chinese.uhtagger, jp.uhtagger, ar.uhtagger): the set-up fills the
// table with the CJK or the Korean-and-Arabic callback, and every term is the
// document's text at its offset, with the role of its language's map.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "engine_option_record.h"
#include "testing/recording_handler.h"
#include "textfront_internal.h"
#include "tf_fixture.h"
#include "tf_resources.h"

namespace {

#ifdef LANG_RESOURCE_DIR
// The folder that holds the built tokenizer sets, fixed at compile time.
const std::string kResources = LANG_RESOURCE_DIR;
#else
// Without the build definition the path stays empty, set_up returns false, and the tests skip
// instead of failing.
const std::string kResources;
#endif

struct TextfrontTokenizerSets : tftest::tf_session {
  vizev_testing::recording_handler rec;
  engine_option_record options{};
  parser_table table{};
  std::unique_ptr<tf_resources::english_resources> res;
  // Members rather than locals, because the table keeps raw c_str() pointers to them; they must
  // stay unchanged while the front is set up.
  std::string tagger, stkzo;

  void SetUp() override {
    // The base set-up comes first: it loads the module that binds the front to a host, which
    // textfront_engine_setup requires.
    tf_session::SetUp();
    // Only the case mapping of these English resources goes into the table; the tagger comes from
    // the set file that set_up names.
    res = std::make_unique<tf_resources::english_resources>(dir.path(), "the,0:Det\n");
    ASSERT_TRUE(res->ok);
    engine_option_record_init(&options);
    table.case_mapping_path = res->casemap.c_str();
    table.option_record = &options;
  }
  // Runs after skipped tests too, where no engine was set up; textfront_terminate allows that.
  void TearDown() override { textfront_terminate(0); }

  // Sets the front up for the language over the set file (skipped when the
  // build has not made it).
  bool set_up(const char* language, const char* set_file, const char* stkzo_file = nullptr) {
    tagger = kResources + "/" + set_file;
    if (kResources.empty() || !std::filesystem::exists(tagger)) return false;
    // Copies the name without its terminating NUL, so the rest of the field keeps what
    // engine_option_record_init left there.
    memcpy(options.language, language, strlen(language));
    table.tagger_path = tagger.c_str();
    if (stkzo_file) {
      stkzo = kResources + "/" + stkzo_file;
      table.sentence_tokenizer_path = stkzo.c_str();
    }
    // A failed set-up is recorded here but true is still returned: the result says that the set
    // file exists, not that the engine loaded.
    EXPECT_EQ(textfront_engine_setup(&table, &options), 0u) << s.all_lines();
    return true;
  }

  // An owning copy of a term_record, so that checks can run after the list has been freed.
  struct term {
    std::string text, role, parent;
    int32_t offset, type;
  };
  std::vector<term> parse(const std::string& text, const char* language, uint32_t flags) {
    // Every option combination goes through this one slot; the flags alone tell the callback
    // whether to tag or stem.
    term_record* t = table.parse_stemmed_tagged(text.c_str(), static_cast<int32_t>(text.size()),
                                                language, "utf-8", flags);
    // text_of turns a null pointer or a length of -1 into an empty string, so a term without a
    // role has an empty role here. A null list gives an empty vector.
    std::vector<term> out;
    for (const term_record* x = t; x; x = x->next)
      out.push_back({tftest::text_of(x->term, x->term_length),
                     tftest::text_of(x->role, x->role_length),
                     tftest::text_of(x->parent, x->parent_length), x->offset, x->token_type});
    table.free_terms(t);
    return out;
  }

  // Every term is the text at its offset, in document order; joined they
  // give the document without its blanks.
  void expect_document_text(const std::vector<term>& terms, const std::string& text) {
    std::string joined, bare;
    // Starts below zero so that a first term at offset 0 passes the strict comparison.
    int32_t last = -1;
    for (const term& t : terms) {
      // An offset outside the text, negative ones included, makes compare throw std::out_of_range,
      // which also fails the test.
      EXPECT_EQ(text.compare(static_cast<size_t>(t.offset), t.text.size(), t.text), 0)
          << t.text << "@" << t.offset;
      EXPECT_GT(t.offset, last) << t.text;
      last = t.offset;
      joined += t.text;
    }
    // Dropping single bytes is sound in UTF-8, since a blank never occurs inside a multi-byte
    // character.
    for (char c : text)
      if (c != ' ') bare.push_back(c);
    // Catches text that no term covers, which the offset checks alone would let through.
    EXPECT_EQ(joined, bare);
  }
};

TEST_F(TextfrontTokenizerSets, ChineseTermsAreSegmenterWordsWithRoles) {
  if (!set_up("chinese", "chinese.uhtagger")) GTEST_SKIP() << "chinese.uhtagger not built";
  EXPECT_EQ(table.parse_plain, textfront_parse_cjk);
  EXPECT_EQ(table.parse_stemmed_tagged, textfront_parse_cjk);
  EXPECT_EQ(table.role_map, pos_map_chinese);
  EXPECT_NE(table.tokenizer_set, nullptr);
  EXPECT_EQ(table.terminate, textfront_terminate);
  const std::string text = "我爱北京天安门。人民日报说：“你好”！天气很好。";
  const std::vector<term> terms = parse(text, "chinese", kOptTagging | kOptStemming);
  expect_document_text(terms, text);
  // A word that occurs twice keeps its last role. One the segmenter did not produce reads as an
  // empty role below, so the comparison fails.
  std::map<std::string, std::string> role;
  for (const term& t : terms) {
    role[t.text] = t.role;
    EXPECT_EQ(t.parent, t.text);  // no base forms for Chinese
  }
  EXPECT_EQ(role["北京"], "Prop");
  EXPECT_EQ(role["爱"], "Verb");
  EXPECT_EQ(role["天气"], "Noun");
  // Without tagging no role.
  for (const term& t : parse(text, "chinese", 0)) EXPECT_TRUE(t.role.empty()) << t.text;
  // The second sentence starts where the first ended.
  std::vector<int32_t> weather;
  for (const term& t : parse("天气很好。天气很好。", "chinese", 0))
    if (t.text == "天气") weather.push_back(t.offset);
  // Offsets count bytes from the start of the document: the first sentence has five characters of
  // three bytes each, so the second begins at 15.
  EXPECT_EQ(weather, (std::vector<int32_t>{0, 15}));
  EXPECT_TRUE(parse("", "chinese", 0).empty());
}

TEST_F(TextfrontTokenizerSets, ChineseNounGroupsOfEverySentence) {
  if (!set_up("chinese", "chinese.uhtagger")) GTEST_SKIP() << "chinese.uhtagger not built";
  const std::string text = "中国人民银行发布报告。他读了《人民日报》。";
  // Called directly rather than through a table slot, but still after set_up, and the caller owns
  // the returned list.
  term_record* groups =
      textfront_cjk_noun_group_terms(text.c_str(), static_cast<int32_t>(text.size()), "chinese");
  std::vector<std::string> texts;
  for (const term_record* t = groups; t; t = t->next) {
    const std::string form = tftest::text_of(t->term, t->term_length);
    texts.push_back(form);
    // Offsets run on across sentences: the first takes 33 bytes and four characters precede the
    // title, so 人民日报 lies at byte 45.
    EXPECT_EQ(text.compare(static_cast<size_t>(t->offset), form.size(), form), 0)
        << form << "@" << t->offset;
    EXPECT_EQ(tftest::text_of(t->role, t->role_length), "NOUN_GROUP");
    EXPECT_EQ(tftest::text_of(t->parent, t->parent_length), form);
  }
  textfront_free_terms(groups);
  // The title between the marks is a group of the second sentence.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "人民日报"), texts.end());
  EXPECT_EQ(textfront_cjk_noun_group_terms("", 0, "chinese"), nullptr);
}

TEST_F(TextfrontTokenizerSets, JapaneseTermsTakeBaseFormsUnderStemming) {
  if (!set_up("japanese", "jp.uhtagger")) GTEST_SKIP() << "jp.uhtagger not built";
  EXPECT_EQ(table.role_map, pos_map_japanese);
  const std::string text = "私は東京で本を読む。雨が降った！";
  const std::vector<term> terms = parse(text, "japanese", kOptTagging | kOptStemming);
  expect_document_text(terms, text);
  // Stays false when 読む is not a term of its own, so the one check below covers segmentation, base
  // form and role. The word is already in its base form, hence the equal parent.
  bool read = false;
  for (const term& t : terms)
    if (t.text == "読む") read = t.parent == "読む" && !t.role.empty();
  EXPECT_TRUE(read);
}

TEST_F(TextfrontTokenizerSets, ArabicWordsComeFromTheAnalyzerBySentence) {
  if (!set_up("arabic", "ar.uhtagger", "ar.utf8.stkzo")) GTEST_SKIP() << "ar.uhtagger not built";
  EXPECT_EQ(table.parse_plain, textfront_parse_korean_arabic);
  EXPECT_EQ(table.role_map, pos_map_lookup);
  EXPECT_NE(g_textfront.stream, nullptr);
  const std::string text = "ذهب الولد إلى المدرسة. الكتاب جميل";
  const std::vector<term> terms = parse(text, "arabic", kOptStemming);
  // Fatal, because terms.back() below needs a non-empty vector. The text has six words.
  ASSERT_GE(terms.size(), 5u);
  for (const term& t : terms) {
    EXPECT_EQ(text.compare(static_cast<size_t>(t.offset), t.text.size(), t.text), 0)
        << t.text << "@" << t.offset;
    EXPECT_FALSE(t.parent.empty());
  }
  // The last sentence has no closing full stop; its final word must come out all the same.
  EXPECT_EQ(terms.back().text, "جميل");
}

// The closed word classes take their roles; other words stay nouns.
TEST_F(TextfrontTokenizerSets, ArabicClosedClassesTakeTheirRoles) {
  if (!set_up("arabic", "ar.uhtagger", "ar.utf8.stkzo")) GTEST_SKIP() << "ar.uhtagger not built";
  const std::string text = "ذهب الولد إلى المدرسة مع أصدقائه. هذا هو الكتاب الذي لم يقرأه";
  const std::vector<term> terms = parse(text, "arabic", kOptTagging | kOptStemming);
  // المدرسة stands for the words outside the closed classes.
  const std::map<std::string, std::string> want = {
      {"إلى", "Prep"},  {"مع", "Prep"}, {"هذا", "Pron"},    {"هو", "Pron"},
      {"الذي", "Pron"}, {"لم", "Part"}, {"المدرسة", "Noun"}};
  std::map<std::string, std::string> got;
  for (const term& t : terms)
    if (want.count(t.text)) got[t.text] = t.role;
  // Comparing whole maps also fails when a wanted word is missing from the terms, not just when
  // its role differs.
  EXPECT_EQ(got, want);
}

}  // namespace
