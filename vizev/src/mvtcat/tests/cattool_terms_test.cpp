// Language package tagging, span extraction and term extraction over texts
// tagged by a small word tagger.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtcat/cattool/language_pkg_text.h"
#include "mvtcat/tests/cattool_tagger.h"

namespace {

using term = std::pair<std::string, int>;

// Runs tagging, span extraction and term extraction over short texts whose words a small built-in
// tagger knows, so each expected tag and term can be worked out by hand. The fixture builds a
// language package from that tagger, and extract() turns the packed output of the extraction call
// into a list of terms with their kinds. Because extract() reads the fixture's package member,
// tests that try another package swap it in and must swap it back before TearDown frees it.
struct CattoolTerms : ::testing::Test {
  // A new test text may use only words listed here, as only these get a loop in the tagger's
  // transducer. "drives" and "a" stand in the vocabulary without a tag and so come out as UNK. The
  // tagger lives until the fixture is destroyed, after TearDown has freed the package built on it.
  cattool_test::tagger_own tagger = cattool_test::make_tagger({{"big", "A"},
                                                               {"red", "A"},
                                                               {"\"big\"", "A"},
                                                               {"dog", "N"},
                                                               {"car", "N"},
                                                               {"cat", "N"},
                                                               {"dogs", "Npl"},
                                                               {"cars", "Npl"},
                                                               {"John", "PN"},
                                                               {"Smith", "PN"},
                                                               {"and", "Conj"},
                                                               {"andrew", "Conj"},
                                                               {"is", "V"},
                                                               {"the", "Det"}},
                                                              {"drives", "a"});
  language_pkg* package = nullptr;
  language_pkg_work* work = new_language_pkg_work();
  void SetUp() override {
    ASSERT_NE(tagger, nullptr);
    package =
        build_language_pkg(tagger.get(), nullptr, nullptr, 2, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Needs the package as an argument, so it has to run before the package is freed.
    free_language_pkg_work(work, package);
    free_language_pkg(package, 0);
  }
  // The call packs the terms one after another, each ended by a NUL, and puts the kind of term i
  // in kinds[i].
  std::vector<term> extract(const char* text, const std::vector<int32_t>& requests,
                            uint32_t size = 200) {
    // The 'x' fill makes sure that a term ends at a NUL written by the call and not at memory that
    // happened to be zero.
    std::vector<char> buffer(size + 1, 'x');
    // The call is given no length for this array. Each term uses at least its NUL byte, so there
    // can be no more terms than bytes in the buffer.
    std::vector<int32_t> kinds(size + 1, -1);
    const uint32_t n =
        extract_terms_language_pkg(buffer.data(), size, kinds.data(), text, requests.data(),
                                   static_cast<uint32_t>(requests.size()), package, work);
    std::vector<term> out;
    const char* p = buffer.data();
    for (uint32_t i = 0; i < n; i++) {
      out.emplace_back(p, kinds[i]);
      // Steps over the text and its NUL to the start of the next term.
      p += out.back().first.size() + 1;
    }
    return out;
  }
};

// End offsets are inclusive: "John" is 0 to 3, and the one-letter "a" both starts and ends at 18.
TEST_F(CattoolTerms, TagsAndOffsets) {
  std::string tags;
  int32_t starts[8] = {}, ends[8] = {};
  EXPECT_EQ(tag_text_language_pkg(&tags, starts, ends, 8, "John Smith drives a car", package, work),
            5u);
  EXPECT_EQ(tags, "PN PN UNK UNK N");
  EXPECT_EQ(std::vector<int32_t>(starts, starts + 5), (std::vector<int32_t>{0, 5, 11, 18, 20}));
  EXPECT_EQ(std::vector<int32_t>(ends, ends + 5), (std::vector<int32_t>{3, 9, 16, 18, 22}));
  // With room for 2 the call still returns the full count of 3 but writes two tags, so a caller
  // can see the cut by comparing the result with the capacity.
  EXPECT_EQ(tag_text_language_pkg(&tags, starts, ends, 2, "big red car", package, work), 3u);
  EXPECT_EQ(tags, "A A");
  EXPECT_EQ(tag_text_language_pkg(&tags, starts, ends, 8, "  ", package, work), 0u);
  EXPECT_EQ(tags, "");
}

// By the rows, kind 1 is adjective and noun, 2 two nouns, 3 a run of proper nouns, 4 the whole run
// ending in a noun, 5 and 6 the plural counterparts of 1 and 2, 7 a noun, a conjunction and two
// nouns, and 8 and 9 two adjectives with a singular or plural noun. The last word decides between
// singular and plural, so "dogs car" is 2 and "dogs cars" is 6. Numbers outside 1 to 9 match
// nothing.
TEST_F(CattoolTerms, KindsOneToNine) {
  const std::vector<int32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct row {
    const char* text;
    // Order matters only in part: kinds 3 and 4 come out as requested, while a pair kind follows 4
    // even when it is asked for first, as {6,4} shows.
    std::vector<int32_t> requests;
    std::vector<term> expected;
  };
  const row rows[] = {
      {"big dog", {4}, {{"big dog", 4}}},
      {"big dog", {1, 4}, {{"big dog", 4}, {"big dog", 1}}},
      {"big dog", all, {{"big dog", 4}, {"big dog", 1}}},
      {"big red", all, {}},  // two adjectives: no noun at the end
      {"dog car", all, {{"dog car", 4}, {"dog car", 2}}},
      {"dogs car", all, {{"dogs car", 4}, {"dogs car", 2}}},
      {"big dogs", all, {{"big dogs", 4}, {"big dogs", 5}}},
      {"dog cars", all, {{"dog cars", 4}, {"dog cars", 6}}},
      {"dogs cars", {6, 4}, {{"dogs cars", 4}, {"dogs cars", 6}}},
      {"big red car", all, {{"big red car", 4}, {"big red car", 8}}},
      {"big red cars", all, {{"big red cars", 4}, {"big red cars", 9}}},
      {"big red dog car", all, {{"big red dog car", 4}}},  // runs of four have no pair kind
      // Proper nouns then a noun: the names for request 3, the noun alone
      // for request 4.
      {"John Smith car", {3, 4}, {{"John Smith", 3}, {"car", 4}}},
      {"John Smith car", {4, 3}, {{"car", 4}, {"John Smith", 3}}},
      {"the dog is big", all, {{"dog", 4}}},
      {"the John is big", {3, 4}, {{"John", 3}}},  // no noun: no kind 4
      {"dog and cat car", {7}, {{"dog and cat car", 7}}},
      {"dog andrew dogs car", {7}, {{"dog andrew dogs car", 7}}},
      {"dog and cat", {7}, {}},
      {"dog the cat car", {7}, {}},
      {"dog and cat car", {0, 10, -1}, {}},
      {"\"big\" dog", {4, 1}, {{"big dog", 4}, {"big dog", 1}}},  // quotes removed
  };
  for (const row& r : rows) EXPECT_EQ(extract(r.text, r.requests), r.expected) << r.text;
}

TEST_F(CattoolTerms, BufferBounds) {
  // "big dog" needs 8 bytes and one more must stay free.
  EXPECT_EQ(extract("big dog", {4, 1}, 8), std::vector<term>{});
  // At size 9 the first term fits and the second is dropped without harming the first.
  EXPECT_EQ(extract("big dog", {4, 1}, 9), (std::vector<term>{{"big dog", 4}}));
  // Two copies take 16 bytes, and the one that must stay free makes 17.
  EXPECT_EQ(extract("big dog", {4, 1}, 17), (std::vector<term>{{"big dog", 4}, {"big dog", 1}}));
  // A run that does not fit is skipped and the scan goes on.
  EXPECT_EQ(extract("big red dog the car", {4}, 6), (std::vector<term>{{"car", 4}}));
  // Without a tagger nothing is tagged.
  language_pkg* bare = new_language_pkg();
  char buffer[32];
  int32_t kinds[32];
  const int32_t r[] = {4};
  // The work object is the fixture's own; the count is 0 because this package has no tagger.
  EXPECT_EQ(extract_terms_language_pkg(buffer, 32, kinds, "big dog", r, 1, bare, work), 0u);
  std::string spans;
  EXPECT_EQ(extract_spans1_language_pkg(&spans, "big dog", bare, work), 0u);
  free_language_pkg(bare, 0);
}

TEST_F(CattoolTerms, TagIdsHeldByThePackage) {
  alph_o* a = tagger->wdic->mrph_dic->alphabet;
  const std::vector<std::pair<const char*, int32_t>> ids = {{"A", package->adjective_tag},
                                                            {"N", package->noun_tag},
                                                            {"Npl", package->plural_noun_tag},
                                                            {"PN", package->proper_noun_tag}};
  for (const auto& [name, id] : ids) {
    // Checked before the comparison, since a tag missing from both sides would compare equal as
    // MV_NONE.
    EXPECT_NE(find_alph_o(a, name), MV_NONE) << name;
    EXPECT_EQ(static_cast<uint32_t>(id), find_alph_o(a, name)) << name;
  }
  // A package without a tagger holds 0 for each.
  language_pkg* bare = new_language_pkg();
  EXPECT_EQ(std::vector<int32_t>({bare->adjective_tag, bare->noun_tag, bare->plural_noun_tag,
                                  bare->proper_noun_tag}),
            std::vector<int32_t>(4, 0));
  free_language_pkg(bare, 0);
  // Written and read back, the package finds the same ids and terms.
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write_language_pkg(f, package), 1);
  // The file was just written, so its position must return to the start before reading.
  std::rewind(f);
  language_pkg* back = read_language_pkg(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<int32_t>({back->adjective_tag, back->noun_tag, back->plural_noun_tag,
                                  back->proper_noun_tag}),
            std::vector<int32_t>({package->adjective_tag, package->noun_tag,
                                  package->plural_noun_tag, package->proper_noun_tag}));
  // extract() has no package parameter, so the package read back takes the member's place for one
  // call. The second swap restores the original, which the next line compares against and TearDown
  // frees.
  std::swap(back, package);
  const std::vector<term> read_terms = extract("John Smith drives big dogs", {3, 4, 5});
  std::swap(back, package);
  EXPECT_EQ(read_terms, extract("John Smith drives big dogs", {3, 4, 5}));
  // Pins the actual terms, because two empty lists would also have passed the comparison above.
  // "drives" is UNK and separates the names from "big dogs".
  EXPECT_EQ(read_terms, (std::vector<term>{{"John Smith", 3}, {"big dogs", 4}, {"big dogs", 5}}));
  free_language_pkg(back, 0);
  // The extraction goes by the ids the package holds: without a plural-noun
  // id "dogs" is no noun.
  package->plural_noun_tag = static_cast<int32_t>(MV_NONE);
  // With "dogs" no longer a noun the run has no noun at its end, so even the general kind 4 finds
  // nothing. The changed id does not reach other tests, as each gets its own fixture.
  EXPECT_EQ(extract("big dogs", {4, 5}), std::vector<term>{});
}

TEST_F(CattoolTerms, AdjTagWhenTheAlphabetHasNoA) {
  // A tagger writing adjectives "Adj" and knowing no "Npl": the adjective id
  // is that of "Adj", the plural-noun id absent, read or built alike.
  cattool_test::tagger_own adj = cattool_test::make_tagger(
      {{"big", "Adj"}, {"dog", "N"}, {"dogs", "Nx"}}, {}, {}, {"UNK", "Adj", "N", "Nx", "PN"});
  ASSERT_NE(adj, nullptr);
  alph_o* a = adj->wdic->mrph_dic->alphabet;
  language_pkg* p = build_short_language_pkg(adj.get(), nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(p->adjective_tag), find_alph_o(a, "Adj"));
  EXPECT_EQ(static_cast<uint32_t>(p->noun_tag), find_alph_o(a, "N"));
  // A tagger that lacks the tag gives MV_NONE, unlike a package without a tagger, which holds 0.
  EXPECT_EQ(static_cast<uint32_t>(p->plural_noun_tag), MV_NONE);
  // Puts the new package where extract() looks; it is swapped out again below so that it can be
  // freed here and the fixture keeps its own.
  std::swap(p, package);
  EXPECT_EQ(extract("big dog", {4, 1}), (std::vector<term>{{"big dog", 4}, {"big dog", 1}}));
  // "dogs" carries the tag "Nx", which is none of the noun ids, so the run ends without a noun.
  EXPECT_EQ(extract("big dogs", {4, 5}), std::vector<term>{});
  std::swap(p, package);
  free_language_pkg(p, 0);
}

TEST_F(CattoolTerms, MaximalSpansOfThePatternAutomata) {
  // (<W> A big)* <W> N dog: "big dog" from its first word and "dog" alone;
  // only the longer span is kept.
  alph_o* a = tagger->wdic->mrph_dic->alphabet;
  FSOBJECT* p = new_fso_of_alphabets(1, &a, 1);
  // The arcs below name states 0 to 5, so all six must exist first.
  for (int i = 0; i < 6; i++) FSO_addState(p);
  // "big dog" runs through states 0, 1, 2, 3, 1, 4 and 5; the arc from 3 back to 1 lets further
  // "big" words precede the noun.
  const std::vector<std::tuple<uint32_t, const char*, uint32_t>> arcs = {
      {0, "<W>", 1}, {1, "A", 2}, {2, "big", 3}, {3, "<W>", 1}, {1, "N", 4}, {4, "dog", 5}};
  for (const auto& [from, label, to] : arcs) {
    // Labels are looked up in the tagger's own alphabet, so that the arcs carry the same ids as
    // the tagged text.
    const uint32_t l = find_or_add_alph_o(a, label);
    FSO_addTrans(p, from, &l, to);
  }
  FSO_setStateType(p, 5, 5);
  language_pkg* with =
      build_language_pkg(tagger.get(), nullptr, nullptr, 2, p, nullptr, nullptr, nullptr);
  std::string spans;
  // The "dog" inside "big dog" is dropped as part of a longer span, while the last "dog" stands
  // alone and is kept, which makes 2.
  EXPECT_EQ(extract_spans1_language_pkg(&spans, "big dog and the dog", with, work), 2u);
  // The length 12 is 7 + 1 + 3 + 1; without it the string would stop at the first NUL.
  EXPECT_EQ(spans, std::string("big dog\0dog\0", 12));
  EXPECT_EQ(extract_spans2_language_pkg(&spans, "big dog", with, work), 0u);  // no automaton 2
  free_language_pkg(with, 0);  // the package held the automaton's only reference
}

}  // namespace
