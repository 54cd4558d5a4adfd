// Language package tagging into a tagging context with class matches: the
// context's tags and offsets against the package's own tagging of the
// text, its matches against a plain run of the class matcher.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvcl/huf_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtcat/cattool/language_pkg_text.h"
#include "mvtcat/tests/cattool_tagger.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

struct tagging_package_free {
  void operator()(language_pkg* p) const { free_language_pkg(p, 0); }
};
using tagging_package_own = std::unique_ptr<language_pkg, tagging_package_free>;
struct context_free {
  void operator()(wtagger_context* c) const { free_wtagger_context(c, 0); }
};
using context_own = std::unique_ptr<wtagger_context, context_free>;

// A class matcher over "term,class" lines, tokenizing letters.
clmatcher* make_classes(const std::string& lines) {
  const std::string path = vizev_testing::temp_path("pkg_classes.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return nullptr;
  std::fputs(lines.c_str(), f);
  std::fclose(f);
  set_verbose_build(0);
  classifier* c = new_string_classifier(path.c_str(), ',', 1);
  set_verbose_build(1);
  std::remove(path.c_str());
  tokenizer_o* t = new_from_charset_tokenizer_o("[a-zA-Z]");
  return c != nullptr && t != nullptr ? new_clmatcher(t, c, nullptr) : nullptr;
}

// "first-last start-end class" per match, ";" between.
std::string listed(uint32_t n, const d_int* words, const d_int* bytes,
                   const std::vector<std::string>& classes) {
  std::string out;
  for (uint32_t i = 0; i < n; i++) {
    if (i > 0) out += ";";
    out += std::to_string(get_d_int(words, 2 * i)) + "-" +
           std::to_string(get_d_int(words, 2 * i + 1)) + " " +
           std::to_string(get_d_int(bytes, 2 * i)) + "-" +
           std::to_string(get_d_int(bytes, 2 * i + 1)) + " " + classes[i];
  }
  return out;
}

// The matches held by the context, their strings read through its offsets.
std::string context_matches(const wtagger_context* c) {
  std::vector<std::string> classes;
  for (uint32_t i = 0; i < c->match_count; i++)
    classes.emplace_back(get_d_string(c->match_strings) + get_d_int(c->match_offsets, i));
  return listed(c->match_count, c->token_pairs, c->byte_pairs, classes);
}

// The matches of a plain run of the matcher over the text.
std::string plain_matches(const clmatcher* m, const char* text) {
  d_int* words = new_d_int(8);
  d_int* bytes = new_d_int(8);
  d_string* infos = new_d_string(8);
  const uint32_t n = match_clmatcher(words, bytes, infos, text, 1, m);
  std::vector<std::string> classes;
  for (const char* s = get_d_string(infos); classes.size() < n; s += classes.back().size() + 1)
    classes.emplace_back(s);
  std::string out = listed(n, words, bytes, classes);
  free_d_int(words);
  free_d_int(bytes);
  free_d_string(infos);
  return out;
}

// "count:tags|start-end ..." of the package's own tagging of the text.
std::string package_tags(const language_pkg* p, const char* text, language_pkg_work* work) {
  std::string tags;
  int32_t starts[16] = {}, ends[16] = {};
  const uint32_t n = tag_text_language_pkg(&tags, starts, ends, 16, text, p, work);
  std::string out = std::to_string(n) + ":" + tags + "|";
  for (uint32_t i = 0; i < n && i < 16; i++)
    out += std::to_string(starts[i]) + "-" + std::to_string(ends[i]) + " ";
  return out;
}

// The same from what the context holds after tagging n tokens.
std::string context_tags(const wtagger_context* c, uint32_t n) {
  std::string tags, offsets;
  for (uint32_t i = 0; i < n; i++) {
    if (i > 0) tags += " ";
    const char* name = first_name_sentence_tags(c->tags, i);
    tags += name != nullptr ? name : "";
    offsets += std::to_string(token_char_start_sentence(c->s, i)) + "-" +
               std::to_string(token_char_end_sentence(c->s, i)) + " ";
  }
  return std::to_string(n) + ":" + tags + "|" + offsets;
}

struct LanguagePkgTaggingContext : ::testing::Test {
  cattool_test::tagger_own tagger = cattool_test::make_tagger(
      {{"John", "PN"}, {"saw", "V"}, {"the", "Det"}, {"new", "A"}, {"city", "N"}, {"hall", "N"}},
      {"york"});
  clmatcher* classes = make_classes("new/york,CITY\ncity/hall,BUILDING\nJohn,PERSON\n");
  tagging_package_own package;
  language_pkg_work* work = new_language_pkg_work();
  void SetUp() override {
    ASSERT_NE(tagger, nullptr);
    ASSERT_NE(classes, nullptr);
    package.reset(
        build_language_pkg(tagger.get(), nullptr, nullptr, 2, nullptr, nullptr, nullptr, classes));
    ASSERT_TRUE(package);
  }
  void TearDown() override { free_language_pkg_work(work, package.get()); }
};

TEST_F(LanguagePkgTaggingContext, TagsAndMatchesAsThePackageAndTheMatcherGiveThem) {
  context_own c(new_tagging_context_language_pkg(package.get()));
  ASSERT_TRUE(c);
  const char* texts[] = {"John saw the new york city hall", "the city hall", "saw the", "  "};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const uint32_t n = tag_and_classify_language_pkg(c.get(), text, package.get(), work);
    EXPECT_EQ(context_tags(c.get(), n), package_tags(package.get(), text, work));
    EXPECT_EQ(context_matches(c.get()), plain_matches(classes, text));
  }
  // The first text by hand: five tags, then the matches in text order.
  const char* text = texts[0];
  EXPECT_EQ(tag_and_classify_language_pkg(c.get(), text, package.get(), work), 7u);
  EXPECT_EQ(context_tags(c.get(), 3), "3:PN V Det|0-3 5-7 9-11 ");
  EXPECT_EQ(c->match_count, 3u);
  EXPECT_EQ(context_matches(c.get()), "0-0 0-3 PERSON;3-4 13-20 CITY;5-6 22-30 BUILDING");
  // A text without a match leaves no match of the text before.
  EXPECT_EQ(tag_and_classify_language_pkg(c.get(), "saw the", package.get(), work), 2u);
  EXPECT_EQ(c->match_count, 0u);
}

TEST_F(LanguagePkgTaggingContext, WithoutClassMatcherOrTagger) {
  tagging_package_own bare(build_short_language_pkg(tagger.get(), nullptr, nullptr));
  context_own c(new_tagging_context_language_pkg(bare.get()));
  ASSERT_TRUE(c);
  const char* text = "John saw the new york city hall";
  EXPECT_EQ(tag_and_classify_language_pkg(c.get(), text, package.get(), work), 7u);
  EXPECT_EQ(c->match_count, 3u);
  // The package without a matcher tags and stores no match.
  EXPECT_EQ(tag_and_classify_language_pkg(c.get(), text, bare.get(), work), 7u);
  EXPECT_EQ(c->match_count, 0u);
  EXPECT_EQ(context_tags(c.get(), 7), package_tags(bare.get(), text, work));
  tagging_package_own none(new_language_pkg());
  EXPECT_EQ(new_tagging_context_language_pkg(none.get()), nullptr);
}

TEST_F(LanguagePkgTaggingContext, AContextOfAnotherTaggerIsRefused) {
  vizev_testing::recording_handler rec;
  cattool_test::tagger_own other = cattool_test::make_tagger({{"city", "N"}}, {});
  context_own foreign(new_wtagger_tagging_context(other.get()));
  context_own plain(new_wtagger_context());
  ASSERT_TRUE(foreign && plain);
  for (wtagger_context* c : {foreign.get(), plain.get()}) {
    EXPECT_EQ(tag_and_classify_language_pkg(c, "the city hall", package.get(), work), 0u);
    EXPECT_EQ(c->match_count, 0u);
  }
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Not a tagging context of this tagger\n"));
  // The other tagger's own context tags its texts.
  EXPECT_EQ(tag_text_into_context_wtagger(foreign.get(), "the city", other.get()), 2u);
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
}

}  // namespace
