// A language package whose word tagger carries a bottom-up word grammar:
// stored, read back and used to tag texts like the package without it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_set.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvtag/botup_gram_word.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/wtagger.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtcat/cattool/language_pkg_text.h"
#include "mvtcat/tests/cattool_tagger.h"
#include "testing/stream_bytes.h"

namespace {

struct package_free {
  void operator()(language_pkg* p) const { free_language_pkg(p, 0); }
};
using package_own = std::unique_ptr<language_pkg, package_free>;

// "new york" is rule 1, whose unit is a proper noun.
botup_gram_word* new_york_grammar(alph_o* a) {
  FSOBJECT* main = new_fso_of_alphabets(1, &a, 1);
  for (int i = 0; i < 3; ++i) FSO_addState(main);
  const uint32_t new_id = find_or_add_alph_o(a, "new"), york = find_or_add_alph_o(a, "york");
  FSO_addTrans(main, 0, &new_id, 1);
  FSO_addTrans(main, 1, &york, 2);
  FSO_setStateType(main, 2, 1);
  botup_gram_word* g = new_main_botup_gram_word(main);
  alph_o* bands[2] = {a, init_alph_o_from_type(ALPH_TAG_INT)};
  FSOBJECT* unit = new_fso_of_alphabets(2, bands, 1);
  FSO_addState(unit);
  FSO_addState(unit);
  const uint32_t labels[2] = {find_or_add_alph_o(a, "PN"), 0};
  FSO_addTrans(unit, 0, labels, 1);
  FSO_setStateType(unit, 1, 5);
  FSOBJECT* members[2] = {nullptr, unit};
  g->top_fsos = new_fso_set(2, members);
  ++g->top_fsos->refcount;
  free_fso(unit);
  return g;
}

std::string tags_of(const language_pkg* p, const char* text) {
  std::string tags;
  int32_t starts[16] = {}, ends[16] = {};
  language_pkg_work* work = new_language_pkg_work();
  const uint32_t n = tag_text_language_pkg(&tags, starts, ends, 16, text, p, work);
  free_language_pkg_work(work, p);
  return std::to_string(n) + ":" + tags;
}

TEST(LanguagePkgGrammar, AGrammarCarryingTaggerIsStoredReadAndTags) {
  const char* text = "the dog saw new york";
  cattool_test::tagger_own plain = cattool_test::make_tagger(
      {{"the", "Det"}, {"dog", "N"}, {"saw", "V"}, {"new", "A"}, {"york", "PN"}}, {});
  package_own without(build_short_language_pkg(plain.get(), nullptr, nullptr));
  const std::string expect = tags_of(without.get(), text);
  EXPECT_EQ(expect, "5:Det N V A PN");
  cattool_test::tagger_own tagger = cattool_test::make_tagger(
      {{"the", "Det"}, {"dog", "N"}, {"saw", "V"}, {"new", "A"}, {"york", "PN"}}, {});
  botup_gram_word* g = new_york_grammar(tagger->wdic->mrph_dic->alphabet);
  tagger->grammar = g;
  ++g->refcount;
  package_own with(build_short_language_pkg(tagger.get(), nullptr, nullptr));
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_language_pkg(f, with.get()), 1); });
  FILE* in = stream_bytes::stream_of(bytes);
  package_own back(read_language_pkg(in));
  fclose_file(in);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->tagger != nullptr && back->tagger->grammar != nullptr);
  EXPECT_EQ(tags_of(with.get(), text), expect);
  EXPECT_EQ(tags_of(back.get(), text), expect);
  // Tagging into the package's tagging context parses with the grammar too
  // and gives the same tags.
  wtagger_context* c = new_tagging_context_language_pkg(back.get());
  ASSERT_NE(c, nullptr);
  language_pkg_work* work = new_language_pkg_work();
  EXPECT_EQ(tag_and_classify_language_pkg(c, text, back.get(), work), 5u);
  std::string tags = "5:";
  for (uint32_t i = 0; i < 5; i++) {
    const char* name = first_name_sentence_tags(c->tags, i);
    tags += std::string(i > 0 ? " " : "") + (name != nullptr ? name : "");
  }
  EXPECT_EQ(tags, expect);
  EXPECT_EQ(c->match_count, 0u);  // no class matcher
  free_language_pkg_work(work, back.get());
  free_wtagger_context(c, 0);
}

}  // namespace
