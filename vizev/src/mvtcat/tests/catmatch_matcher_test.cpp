// Term matcher: build from a term file, matching, storage and the fixed
// case folding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/uni_punc_mapping.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using catmatch_test::match;
using catmatch_test::run;

struct built {
  catmatch_test::folder dir;
  catmatch_test::action_sets sets;
  tokenizer_o* tokenizer = catmatch_test::word_tokenizer();
  mcat_matcher* m = nullptr;
  int32_t field_exist = 0, field_not_exist = 0, concept_terms = 0;
  // With a concept set, "[" lines are concept terms.
  explicit built(const std::string& terms, int fpat_only = 0, concepts* set = nullptr) {
    set_verbose_build(0);
    const std::string path = dir.write("terms.txt", terms);
    m = build_mcat_matcher(path.c_str(), &sets.next_id, sets.offsets, &sets.next_index, sets.lists,
                           &field_exist, &field_not_exist, &concept_terms, nullptr, 0, tokenizer,
                           nullptr, nullptr, fpat_only, set, nullptr, 0);
    if (m != nullptr) ++m->refcount;
  }
  ~built() {
    free_mcat_matcher(m, 0);
    free_tokenizer_o(tokenizer, 0);
  }
  // The rule-term ids behind each match's action string.
  std::vector<std::vector<int32_t>> ids(const std::vector<match>& ms) const {
    std::vector<std::vector<int32_t>> out;
    for (const match& x : ms) out.push_back(sets.set(std::stoi(x.action)));
    return out;
  }
};

// Bytes of the matcher as write_mcat_matcher stores it.
std::string stored(const mcat_matcher* m) {
  return stream_bytes::written(
      [&](FILE* f) { EXPECT_EQ(write_mcat_matcher_without_concept_set(f, m), 1); });
}

mcat_matcher* from_bytes(const std::string& bytes) {
  FILE* f = stream_bytes::stream_of(bytes);
  mcat_matcher* m = read_mcat_matcher(f);
  fclose(f);
  return m;
}

const char kAllClasses[] =
    "color,1\n"          // class 1
    "Color_C,2\n"        // class 2
    "colo*,3\n"          // class 3
    "New*_C,4\n"         // class 5
    "col?r,5\n"          // class 8
    "Co?or_C,6\n"        // class 9
    "FIELDEXIST,7\n"     // class 6
    "FIELDNOTEXIST,8\n"  // class 7
    "FIELDEXIST,9\n"     // class 6
    "MVNUMGT40,10\n"     // class 10
    "MVNUMLT50,11\n"     // class 10
    "of  New_L,12\n"     // class 11
    "[hue],13\n"         // class 4 with a concept set, else a plain term
    "new york,14\n"      // class 1, two tokens
    "color,15\n"         // class 1, same text as 1
    "color,9\n";         // class 1: "color,15" sorts before "color,9"

// A concept set with the concept "hue", found in "colour" and "hue".
concepts* hue_concepts() {
  concepts* set = concepts_fixture::classifier_set({"hue"}, {"colour,\nhue,\n"});
  ref_take(set->refcount);
  return set;
}

TEST(CatmatchMatcher, AllClassesOnOneText) {
  concepts_fixture::set_own set(hue_concepts());
  built b(kAllClasses, 0, set.get());
  ASSERT_NE(b.m, nullptr);
  ASSERT_NE(b.m->concept_matcher, nullptr);
  EXPECT_EQ(b.concept_terms, 1);
  const std::string text = "42 The Color of  New York, colour; hue";
  int32_t segments = 0;
  const std::vector<match> got = run(b.m, text, &segments);
  EXPECT_EQ(segments, 8);
  // Components run in their fixed order; within one, matches in text order.
  const std::vector<std::pair<match, std::vector<int32_t>>> expected = {
      {{2, 2, 7, 11, ""}, {1, 15, 9}},  // color (case-folded class matcher)
      {{4, 5, 17, 24, ""}, {14}},       // new york
      {{2, 2, 7, 11, ""}, {2}},         // Color_C
      {{2, 2, 7, 11, ""}, {3}},         // colo*
      {{6, 6, 27, 32, ""}, {3}},        // colo* in colour
      {{4, 4, 17, 19, ""}, {4}},        // New*_C
      {{2, 2, 7, 11, ""}, {5}},         // col?r
      {{2, 2, 7, 11, ""}, {6}},         // Co?or_C
      {{6, 6, 27, 32, ""}, {13}},       // [hue] found in colour
      {{7, 7, 35, 37, ""}, {13}},       // [hue] found in hue
      {{0, 0, 0, 1, ""}, {10}},         // 42 > 40
      {{0, 0, 0, 1, ""}, {11}},         // 42 < 50
      {{3, 4, 13, 19, ""}, {12}},       // "of  new" literal, two blanks as one
  };
  ASSERT_EQ(got.size(), expected.size());
  const auto ids = b.ids(got);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].t0, expected[i].first.t0);
    EXPECT_EQ(got[i].t1, expected[i].first.t1);
    EXPECT_EQ(got[i].c0, expected[i].first.c0);
    EXPECT_EQ(got[i].c1, expected[i].first.c1);
    EXPECT_EQ(ids[i], expected[i].second);
  }
  EXPECT_EQ(b.sets.set(b.field_exist), (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(b.sets.set(b.field_not_exist), (std::vector<int32_t>{8}));
}

TEST(CatmatchMatcher, ClassifierTable) {
  struct row {
    const char* line;
    int fpat_only;
    int concepts;
    int cls;
    const char* out;
  };
  const row rows[] = {
      {"Color_C,7", 0, 0, 2, "Color,7"},
      {"Color_C,7", 1, 0, 5, "Color,7"},
      {"a,b,9", 0, 0, 1, "a,b,9"},  // the last comma separates the id
      {"[X],1", 0, 0, 1, "[X],1"},  // no concepts: a plain term
      {"[X],1", 1, 0, 3, "[X],1"},
      {"[X],1", 0, 1, 4, "[X],1"},
      {"*ing_C,3", 0, 0, 5, "*ing,3"},
      {"c?t_C,3", 0, 0, 9, "c?t,3"},
      {"c\\?t,3", 0, 0, 1, "c\\?t,3"},  // an escaped question mark
      {"x?y*,3", 0, 0, 8, "x?y*,3"},    // the first marker decides
      {"a b_L,2", 0, 0, 11, "a b,2"},
      {"fieldexist,1", 0, 0, 6, "fieldexist,1"},
      {"FIELDNOTEXIST,1", 0, 0, 7, "FIELDNOTEXIST,1"},
      {"mvnumlt3,1", 0, 0, 10, "mvnumlt3,1"},
      {"Mvnumgt3,1", 0, 0, 1, "Mvnumgt3,1"},  // mixed case is a word
      {"", 0, 0, 0, ""},
  };
  for (const row& r : rows) {
    std::string out;
    EXPECT_EQ(classify_term_mcat_matcher(&out, r.line, r.fpat_only, r.concepts, nullptr), r.cls)
        << r.line;
    EXPECT_EQ(out, r.out) << r.line;
  }
}

TEST(CatmatchMatcher, ActionSetsFollowSortedTextOrder) {
  built b("word,5\nword,2\nterm,10\nterm,9\nother,2\nother,5\n");
  ASSERT_NE(b.m, nullptr);
  // "other" sorts first, then "term", then "word": one set per term, the
  // ids in text order (10 before 9); equal lists of different terms stay
  // two sets.
  EXPECT_EQ(b.sets.next_id, 3);
  EXPECT_EQ(b.sets.set(0), (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(b.sets.set(1), (std::vector<int32_t>{10, 9}));
  EXPECT_EQ(b.sets.set(2), (std::vector<int32_t>{2, 5}));
}

TEST(CatmatchMatcher, FieldTermsOnlyBuildNoMatcher) {
  built b("FIELDEXIST,12\nFIELDEXIST,3\n");
  EXPECT_EQ(b.m, nullptr);
  EXPECT_EQ(b.sets.set(b.field_exist), (std::vector<int32_t>{3, 12}));
  EXPECT_EQ(b.field_not_exist, 100000000);
}

TEST(CatmatchMatcher, BuildLeavesNoWorkFiles) {
  catmatch_test::private_tmpdir tmp;
  {
    built b(kAllClasses);
    ASSERT_NE(b.m, nullptr);
    // Nothing beside the term file, nothing in the temporary folder but the
    // test's own folder.
    EXPECT_EQ(catmatch_test::listing(b.dir.path), "terms.txt\n");
    EXPECT_EQ(catmatch_test::listing(tmp.path), b.dir.path.substr(tmp.path.size() + 1) + "\n");
  }
  EXPECT_EQ(catmatch_test::listing(tmp.path), "");
}

TEST(CatmatchMatcher, StoredVersionsMatchAlike) {
  built b(kAllClasses);
  ASSERT_NE(b.m, nullptr);
  const std::string text = "42 The Color of  New York, colour; hue";
  const std::vector<match> original = run(b.m, text);
  std::string bytes = stored(b.m);
  EXPECT_EQ(bytes.substr(4, 4), std::string("\7\0\0\0", 4));
  mcat_matcher* again = from_bytes(bytes);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(run(again, text), original);
  free_mcat_matcher(again, 0);

  // With the concept terms: stored with the concept set, the concept
  // matches come back too.
  concepts_fixture::set_own set(hue_concepts());
  built with_concepts(kAllClasses, 0, set.get());
  ASSERT_NE(with_concepts.m, nullptr);
  const std::vector<match> concept_original = run(with_concepts.m, text);
  EXPECT_EQ(concept_original.size(), original.size() + 1);  // "[hue]" twice, not once as a word
  bytes = stream_bytes::written(
      [&](FILE* f) { EXPECT_EQ(write_mcat_matcher_with_concept_set(f, with_concepts.m), 1); });
  again = from_bytes(bytes);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(run(again, text), concept_original);
  free_mcat_matcher(again, 0);

  // Version 4 keeps the tokenizer, the class matchers and the truncated
  // patterns; a matcher of those classes matches the same after reading.
  built old("color,1\nColor_C,2\ncolo*,3\nNew*_C,4\nnew york,5\n");
  ASSERT_NE(old.m, nullptr);
  const std::vector<match> old_original = run(old.m, text);
  EXPECT_EQ(old_original.size(), 6u);
  set_compatibility_date(20030101);
  bytes = stored(old.m);
  set_compatibility_date(0);
  EXPECT_EQ(bytes.substr(4, 4), std::string("\4\0\0\0", 4));
  again = from_bytes(bytes);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(run(again, text), old_original);
  free_mcat_matcher(again, 0);
}

TEST(CatmatchMatcher, ReaderRefusesBadData) {
  built b(kAllClasses);
  ASSERT_NE(b.m, nullptr);
  const std::string bytes = stored(b.m);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(from_bytes(std::string("\1\0\0\0\7\0\0\0", 8)), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type (1)\n"));
  std::string wrong = bytes;
  wrong[4] = 8;
  EXPECT_EQ(from_bytes(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (8)\n"));
  // Every cut of the stored bytes is refused with a message, never read
  // past its end.
  for (size_t n = 0; n < bytes.size(); n += (n < 64 ? 1 : 37)) {
    rec.clear();
    mcat_matcher* m = from_bytes(bytes.substr(0, n));
    EXPECT_EQ(m, nullptr) << n << " of " << bytes.size();
    EXPECT_GT(rec.count(MV_ERROR), 0u) << n;
    free_mcat_matcher(m, 0);
  }
}

TEST(CatmatchMatcher, BuildWithoutTokenizerRaises) {
  catmatch_test::folder dir;
  catmatch_test::action_sets sets;
  const std::string path = dir.write("t.txt", "color,1\n");
  vizev_testing::recording_handler rec;
  int32_t fe = 0, fne = 0;
  EXPECT_EQ(build_mcat_matcher(path.c_str(), &sets.next_id, sets.offsets, &sets.next_index,
                               sets.lists, &fe, &fne, nullptr, nullptr, 0, nullptr),
            nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "NO Tokenizer found \n"));
  EXPECT_EQ(sets.next_id, 0);
}

TEST(CatmatchMatcher, MatchingWithoutTokenizerRaises) {
  mcat_matcher* m = new_mcat_matcher();
  vizev_testing::recording_handler rec;
  int32_t segments = 7;
  EXPECT_TRUE(run(m, "some text", &segments).empty());
  EXPECT_TRUE(rec.saw(MV_ERROR, "NO Tokenizer found \n"));
  EXPECT_EQ(segments, 0);
  free_mcat_matcher(m, 0);
}

TEST(CatmatchMatcher, EmptyTextHasOnlyMarkers) {
  built b("colo*,1\n");
  int32_t segments = 5;
  EXPECT_TRUE(run(b.m, "", &segments).empty());
  EXPECT_EQ(segments, 0);
  EXPECT_TRUE(run(b.m, "  ;  ", &segments).empty());
  EXPECT_EQ(segments, 0);
}

TEST(CatmatchMatcher, FixedFoldingKeepsValidUtf8) {
  struct row {
    const char* in;
    const char* out;
  };
  const row rows[] = {
      {"ABC xyz", "abc xyz"},
      {"\xC3\x80\xC3\x89\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xBE"},  // À É Þ
      {"\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},                  // × and ß unchanged
      {"\xD0\x9F\xD0\xA0\xD0\xAF", "\xD0\xBF\xD1\x80\xD1\x8F"},  // П Р Я
      {"\xCE\xA9\xC4\x80", "\xCE\xA9\xC4\x80"},                  // Ω Ā: no known folding
      {"\xC3", "\xC3"},                                          // a lone lead byte
      {"\xC3"
       "A",
       "\xC3"
       "a"},
  };
  for (const row& r : rows) EXPECT_EQ(fold_text_mcat_matcher(r.in), r.out) << r.in;
  // Greek and Latin-Extended terms find their text.
  built b("\xCE\xA9mega,1\n\xC4\x80rt,2\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82,3\n");
  ASSERT_NE(b.m, nullptr);
  const auto got =
      run(b.m, "\xCE\xA9mega \xC4\x80rt \xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(b.ids(got), (std::vector<std::vector<int32_t>>{{1}, {2}, {3}}));
}

TEST(CatmatchMatcher, ApostropheSplitGivesTokenOffsets) {
  uni_punc_mapping* pm = new_uni_punc_mapping();
  set_d_int(pm->table, 0x2019, '\'');
  built b("don,1\nt,2\n");
  ASSERT_NE(b.m, nullptr);
  int32_t segments = 0;
  const auto got = run(b.m, "I don\xE2\x80\x99t", &segments, nullptr, pm);
  EXPECT_EQ(segments, 3);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (match{1, 1, 2, 8, got[0].action}));
  // The split-off segment carries its token's offsets.
  EXPECT_EQ(got[1], (match{2, 2, 2, 8, got[1].action}));
  free_uni_punc_mapping(pm, 0);
}

TEST(CatmatchMatcher, AlternativeMarkersBoundTheText) {
  built b("colo*,1\n");
  const auto got = run(b.m, "colour", nullptr, nullptr, nullptr, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (match{0, 0, 0, 5, "0"}));
}

}  // namespace

namespace {

// Alternative spellings: the tokens between "[A]" and "[\A]" are other
// spellings of the token before them, so that terms of either spelling
// match over the text's automaton. States counted by hand for
// "colour [A] color [\A] scheme" (tokens 1 to 5, the markers counted):
// 0 -/-> 1 -colour-> 7, the branch 1 -c-> 8 -o-> 9 -l-> 10 -o-> 11 -r-> 7,
// 7 -/-> 12 -scheme-> 18 -/-> 19.
TEST(CatmatchMatcher, AlternativeSpellingsMatchOverTheTextAutomaton) {
  mcat_matcher* m = new_mcat_matcher();
  ASSERT_NE(m, nullptr);
  m->tokenizer = new_from_charset_tokenizer_o("[A-Za-z\\[\\]\\\\]");
  ASSERT_NE(m->tokenizer, nullptr);
  incref_tokenizer_o(m->tokenizer);
  d_strings* terms = new_d_strings(4);
  for (const char* term : {"/colour/", "/color/scheme/", "/scheme/"}) add_d_strings(terms, term);
  m->term_fpat = new_fpat_from_strings(3, terms);
  ASSERT_NE(m->term_fpat, nullptr);
  ++m->term_fpat->refcount;
  mcat_matcher_work* w = new_mcat_matcher_work();
  auto pairs = [&](int n) {
    std::vector<std::pair<int, int>> out;
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
      out.emplace_back(get_d_int(w->raw_positions, 2 * i), get_d_int(w->raw_positions, 2 * i + 1));
    std::sort(out.begin(), out.end());
    return out;
  };
  using v = std::vector<std::pair<int, int>>;
  EXPECT_EQ(pairs(match_fso_mcat_matcher(nullptr, "colour [A] color [\\A] scheme", m, w)),
            (v{{0, 12}, {0, 19}, {7, 19}}));
  // The states where each token's '/' starts carry its number.
  EXPECT_EQ(get_d_int(w->kept_map, 0), 1);
  EXPECT_EQ(get_d_int(w->kept_map, 7), 5);
  // Without the alternative only the written spelling matches.
  EXPECT_EQ(pairs(match_fso_mcat_matcher(nullptr, "colour scheme", m, w)), (v{{0, 8}, {7, 15}}));
  EXPECT_EQ(pairs(match_fso_mcat_matcher(nullptr, "color scheme", m, w)), (v{{0, 14}, {6, 14}}));
  // No truncated-term matcher: no match; no tokenizer: refused.
  fpat* kept = m->term_fpat;
  m->term_fpat = nullptr;
  EXPECT_EQ(match_fso_mcat_matcher(nullptr, "colour", m, w), 0);
  m->term_fpat = kept;
  tokenizer_o* words = m->tokenizer;
  m->tokenizer = nullptr;
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(match_fso_mcat_matcher(nullptr, "colour", m, w), 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "NO Tokenizer found \n"));
  }
  m->tokenizer = words;
  free_d_strings(terms, 0);
  free_mcat_matcher_work(w);
  free_mcat_matcher(m, 0);
}

}  // namespace
