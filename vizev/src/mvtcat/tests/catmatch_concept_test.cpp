// Concept matcher: reference lines, the group and global builds, matching
// over a small concept set, storage with and without the set, and refusal
// of damaged data.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using vizev_testing::recording_handler;

// A concept set with the concepts "hue" (colour, hue) and "tone" (dark),
// one count held for the matcher that takes it.
concepts* cpm_concept_set() {
  concepts* set = concepts_fixture::classifier_set({"hue", "tone"}, {"colour,\nhue,\n", "dark,\n"});
  ref_take(set->refcount);
  return set;
}

std::string cpm_file_text(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    fclose(f);
  }
  return out;
}

// A matcher built from term lines in a folder of its own, together with the counters and lists the
// build fills. It holds one count on the matcher for its lifetime.
struct cpm_built {
  catmatch_test::folder dir;
  catmatch_test::action_sets sets;
  mcat_concept_matcher* m = nullptr;
  explicit cpm_built(const std::string& terms, FILE* group_file = nullptr) {
    const std::string path = dir.write("concepts.txt", terms);
    const std::string work = dir.path;
    // The 3 is the group number, which comes back as the middle field of each group file line.
    m = build_mcat_concept_matcher(path.c_str(), work.c_str(), &sets.next_id, sets.offsets,
                                   &sets.next_index, sets.lists, group_file, 3, 0);
    dir.name("concepts.m1.tmp");
    dir.name("concepts.m2.tmp");
    // This count is given back by the destructor. The null test lets a failed build reach the
    // test's own assertion.
    if (m != nullptr) ++m->refcount;
  }
  ~cpm_built() { free_mcat_concept_matcher(m, 0); }
  // A copy would release the same single count a second time.
  cpm_built(const cpm_built&) = delete;
  cpm_built& operator=(const cpm_built&) = delete;
  // Three kinds of answer: MV_NONE for a name the matcher does not know, 0 for a concept that has
  // no action set of its own, and otherwise the set's number plus 1.
  uint32_t value(const char* name) const {
    const uint32_t i = find_hash_string(name, m->concept_index);
    return i < m->concept_count ? m->action_table[i] : MV_NONE;
  }
};

struct cpm_match {
  int32_t start, end;
  std::string action;
  // Member-wise equality lets whole result vectors be compared in one EXPECT_EQ.
  bool operator==(const cpm_match&) const = default;
};

// Runs the matcher with fresh buffers and work record and copies the results out before those are
// freed. Match j has its span at 2j and 2j + 1, while the action texts lie one after another in a
// single string buffer.
std::vector<cpm_match> cpm_run(const mcat_concept_matcher* m, const std::string& text,
                               int without_relations = 0) {
  d_int* spans = new_d_int(16);
  d_string* strings = new_d_string(16);
  mcat_concept_matcher_work* w = new_mcat_concept_matcher_work();
  const int n = match_mcat_concept_matcher(spans, strings, text.c_str(), m, w, without_relations);
  std::vector<cpm_match> out;
  const char* s = get_d_string(strings);
  for (int j = 0; j < n; ++j) {
    const auto u = static_cast<uint32_t>(j);
    out.push_back({get_d_int(spans, 2 * u), get_d_int(spans, 2 * u + 1), s});
    // Steps over the text and its closing zero: after "0" the pointer moves 2 bytes.
    s += out.back().action.size() + 1;
  }
  free_mcat_concept_matcher_work(w);
  free_d_string(strings);
  free_d_int(spans);
  return out;
}

// The write is checked inside the callback, so a failed store shows up here and not just as odd
// bytes later.
std::string cpm_stored(const mcat_concept_matcher* m, int without_set) {
  return stream_bytes::written(
      [&](FILE* f) { EXPECT_EQ(write_mcat_concept_matcher(f, m, without_set), 1); });
}

// The caller frees the result, which is null when the reader refuses the bytes.
mcat_concept_matcher* cpm_from(const std::string& bytes) {
  FILE* f = stream_bytes::stream_of(bytes);
  mcat_concept_matcher* m = read_mcat_concept_matcher(f);
  fclose(f);
  return m;
}

TEST(CatmatchConcept, ReferenceLineTable) {
  struct row {
    const char* line;
    bool ok;
    const char* name;
    bool argument;
    int32_t id;
  };
  // The argument's text is not returned, just whether a colon was there: "[hue:]" counts as having
  // one although nothing follows it. An empty name is accepted too.
  const row rows[] = {
      {"[hue],3", true, "hue", false, 3},
      {"[hue:dark],12", true, "hue", true, 12},
      {"[a b:x y],0", true, "a b", true, 0},
      {"[],4", true, "", false, 4},
      {"[hue:],4", true, "hue", true, 4},
      {"[hue]3", false, "", false, 0},  // no comma after the bracket
      {"hue],3", false, "", false, 0},  // no opening bracket
      {"[hue,3", false, "", false, 0},  // no closing bracket
      {"[hue:x,3", false, "", false, 0},
      {"", false, "", false, 0},
  };
  for (const row& r : rows) {
    std::string name;
    bool argument = false;
    int32_t id = -1;
    EXPECT_EQ(parse_concept_reference_mcat_concept_matcher(r.line, &name, &argument, &id), r.ok)
        << r.line;
    // For a refused line only the return value matters; the name, argument and id in those rows
    // are fillers.
    if (!r.ok) continue;
    EXPECT_EQ(name, r.name) << r.line;
    EXPECT_EQ(argument, r.argument) << r.line;
    EXPECT_EQ(id, r.id) << r.line;
  }
}

TEST(CatmatchConcept, BuildKeepsBareReferences) {
  catmatch_test::folder groups_dir;
  const std::string groups = groups_dir.name("groups.txt");
  FILE* g = fopen(groups.c_str(), "w");
  ASSERT_NE(g, nullptr);
  // Sorted: "[bad,6" (no reference), "[hue:x],4", "[hue],3", "[hue],9",
  // "[tone:dark],5": one action set per distinct term, from 0.
  cpm_built b("[hue],9\n[tone:dark],5\n[hue:x],4\n[bad,6\n[hue],3\n", g);
  // Closing writes out buffered lines, which must happen before the file is read back below.
  fclose(g);
  ASSERT_NE(b.m, nullptr);
  // Five lines give four sets because the two "[hue]" lines share one.
  EXPECT_EQ(b.sets.next_id, 4);
  // The builder sorts the lines first, so 3 comes before 9 although the input had them the other
  // way round.
  EXPECT_EQ(b.sets.set(2), (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(b.m->concept_count, 2u);
  EXPECT_EQ(b.value("hue"), 3u);   // the bare term's set 2, plus 1
  EXPECT_EQ(b.value("tone"), 0u);  // named only with an argument
  // "[bad,6" still takes action set 0 as a term, but it is no reference and so names no concept.
  EXPECT_EQ(b.value("bad"), MV_NONE);
  // Each line is term, group and set number, with one line for each distinct term.
  EXPECT_EQ(cpm_file_text(groups), "[bad,3,0\n[hue:x],3,1\n[hue],3,2\n[tone:dark],3,3\n");
  // The build leaves the concept set empty; whoever owns the matcher has to supply it before
  // matching.
  EXPECT_EQ(b.m->concept_set, nullptr);
}

TEST(CatmatchConcept, MatchesNamedConceptsOnly) {
  cpm_built b("[hue],1\n[tone:dark],2\n");
  ASSERT_NE(b.m, nullptr);
  // The expected spans are byte offsets with inclusive ends: "colour" covers 5 to 10 and "HUE" 18
  // to 20. Both words belong to "hue", whose action set is 0, hence the text "0" twice.
  b.m->concept_set = cpm_concept_set();
  // "tone" has an argument only: "dark" yields nothing.
  EXPECT_EQ(cpm_run(b.m, "Dark colour and a HUE"),
            (std::vector<cpm_match>{{5, 10, "0"}, {18, 20, "0"}}));
  // Leaving out relations changes nothing for this set.
  EXPECT_EQ(cpm_run(b.m, "Dark colour and a HUE", 1),
            (std::vector<cpm_match>{{5, 10, "0"}, {18, 20, "0"}}));
  // Case kept: "HUE" is not "hue".
  b.m->case_sensitive_concepts = 1;
  // "colour" is written in the text as it is in the set, so it is still found.
  EXPECT_EQ(cpm_run(b.m, "Dark colour and a HUE"), (std::vector<cpm_match>{{5, 10, "0"}}));
  // No concept in the text: nothing written.
  EXPECT_TRUE(cpm_run(b.m, "nothing here").empty());
  // Without a concept set nothing is found.
  cpm_built bare("[hue],1\n");
  // The terms name "hue", but without a set the matcher has no words to look for.
  EXPECT_TRUE(cpm_run(bare.m, "colour").empty());
}

TEST(CatmatchConcept, GlobalBuildMakesOneSetPerTerm) {
  catmatch_test::folder dir;
  catmatch_test::action_sets sets;
  const std::string path =
      dir.write("all.txt", "[hue],1,5\n[hue],0,2\n[tone:dark],1,7\n[hue:x],0,4\n");
  dir.name("global_concepts.m1.tmp");
  dir.name("global_concepts.m3.tmp");
  // Starting at 8 keeps set numbers apart from table values and shows that numbering goes on from
  // the counter.
  sets.next_id = 8;
  mcat_concept_matcher* m =
      build_global_mcat_concept_matcher(sets.lists, &sets.next_id, sets.offsets, &sets.next_index,
                                        path.c_str(), dir.path.c_str(), 1, 0);
  ASSERT_NE(m, nullptr);
  // "[hue:x]" 8, "[hue]" 9, "[tone:dark]" 10; entries by group.
  EXPECT_EQ(sets.next_id, 11);
  // The input has group 1 before group 0, yet each action lands at its group's place: 2 for group
  // 0 and 5 for group 1.
  EXPECT_EQ(sets.set(9), (std::vector<int32_t>{2, 5}));
  // Group 0 has no action for this term, so its place holds 100000000.
  EXPECT_EQ(sets.set(10), (std::vector<int32_t>{100000000, 7}));
  // "[hue]" and "[hue:x]" name the same concept, so three terms give two concepts.
  ASSERT_EQ(m->concept_count, 2u);
  // The table holds the set number plus 1, here 9 + 1, which leaves 0 free to mean that a concept
  // was named only with an argument.
  EXPECT_EQ(m->action_table[find_hash_string("hue", m->concept_index)], 10u);
  EXPECT_EQ(m->action_table[find_hash_string("tone", m->concept_index)], 0u);
  free_mcat_concept_matcher(m, 0);
}

TEST(CatmatchConcept, StoredWithAndWithoutTheSet) {
  cpm_built b("[hue],1\n[tone],2\n");
  ASSERT_NE(b.m, nullptr);
  b.m->concept_set = cpm_concept_set();
  b.m->case_sensitive_concepts = 1;
  const std::string text = "dark colour, hue";
  const std::vector<cpm_match> original = cpm_run(b.m, text);
  // Three matches, "dark", "colour" and "hue", make sure that the comparisons below are not
  // between empty lists.
  ASSERT_EQ(original.size(), 3u);

  const std::string with = cpm_stored(b.m, 0);
  // The explicit length 12 is needed because the bytes contain zeros. The version is at bytes 4 to
  // 7; the number at 8 to 11 is 1 when the set follows and 100000000 when it does not.
  EXPECT_EQ(with.substr(0, 12), std::string("\xFF\xFE\x0E\0\2\0\0\0\1\0\0\0", 12));
  mcat_concept_matcher* again = cpm_from(with);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->concept_set, nullptr);
  EXPECT_EQ(again->case_sensitive_concepts, 1);
  EXPECT_EQ(cpm_run(again, text), original);
  free_mcat_concept_matcher(again, 0);

  const std::string without = cpm_stored(b.m, 1);
  EXPECT_EQ(without.substr(8, 4), std::string("\0\xE1\xF5\x05", 4));  // 100000000
  again = cpm_from(without);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->concept_set, nullptr);
  // Reading succeeds without the set, but nothing matches until one is attached.
  EXPECT_TRUE(cpm_run(again, text).empty());
  // The owner supplies the set.
  again->concept_set = cpm_concept_set();
  // With the set back in place the results equal the first run, so the concept names and action
  // table came through storage intact.
  EXPECT_EQ(cpm_run(again, text), original);
  free_mcat_concept_matcher(again, 0);

  // Version 1 has no flag: case folded.
  std::string v1 = without.substr(0, without.size() - 4);
  // Byte 4 is the low byte of the version. The four bytes cut off above are the case flag, which
  // version 2 stores last.
  v1[4] = 1;
  again = cpm_from(v1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->case_sensitive_concepts, 0);
  EXPECT_EQ(again->concept_count, 2u);
  free_mcat_concept_matcher(again, 0);
}

TEST(CatmatchConcept, ReaderRefusesBadData) {
  cpm_built b("[hue],1\n[tone],2\n");
  ASSERT_NE(b.m, nullptr);
  b.m->concept_set = cpm_concept_set();
  recording_handler rec;
  // The first number is wrong, and the message names it, so the type is tested before the rest is
  // read.
  EXPECT_EQ(cpm_from(std::string("\1\0\0\0\2\0\0\0", 8)), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type (1)\n"));
  std::string wrong = cpm_stored(b.m, 1);
  wrong[4] = 3;
  EXPECT_EQ(cpm_from(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (3)\n"));
  // A count above what the stream holds.
  std::string big = cpm_stored(b.m, 1);
  big[big.size() - 16] = 100;
  EXPECT_EQ(cpm_from(big), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Truncated MCAT_CONCEPT_MATCHER data\n"));
  // Every cut, with and without the set, is refused with a message.
  for (int without : {0, 1}) {
    const std::string bytes = cpm_stored(b.m, without);
    // The first 80 lengths are tried one by one, where the header fields lie, and later ones in
    // steps of 29 to keep the run short.
    for (size_t n = 0; n < bytes.size(); n += (n < 80 ? 1 : 29)) {
      // Clearing ties the error count below to this cut alone.
      rec.clear();
      mcat_concept_matcher* m = cpm_from(bytes.substr(0, n));
      EXPECT_EQ(m, nullptr) << n << " of " << bytes.size();
      EXPECT_GT(rec.count(MV_ERROR), 0u) << n;
      // Matters when the expectation above fails: a matcher read by mistake is still released.
      free_mcat_concept_matcher(m, 0);
    }
  }
}

TEST(CatmatchConcept, FreeIsOwnerFirst) {
  mcat_concept_matcher* m = new_mcat_concept_matcher();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->concept_count, 0u);
  m->owner = 5;
  m->refcount = 2;
  // The matcher belongs to owner 5, so the call with 0 must not even lower the count.
  free_mcat_concept_matcher(m, 0);  // another owner: nothing
  EXPECT_EQ(m->refcount, 2);
  free_mcat_concept_matcher(m, 5);
  EXPECT_EQ(m->refcount, 1);
  // This call gives up the last count, so m must not be read after it.
  free_mcat_concept_matcher(m, 5);
}

// The term matcher's concept part: stored inside the matcher, and run alone
// as a direct concept matcher.
TEST(CatmatchConcept, InsideTheTermMatcher) {
  cpm_built b("[hue],0\n");
  ASSERT_NE(b.m, nullptr);
  b.m->concept_set = cpm_concept_set();
  b.m->tokenizer = catmatch_test::word_tokenizer();
  mcat_matcher* m = new_mcat_matcher();
  m->tokenizer = catmatch_test::word_tokenizer();
  m->concept_matcher = b.m;
  // Two holders now, b and the term matcher. Each gives back one count, so b.m outlives the
  // release of m at the end of the test.
  ++b.m->refcount;
  const std::string text = "a dark colour";
  // Tokens count from 0: "colour" is token 2 and covers bytes 7 to 12. The last field is the
  // action set as text.
  const std::vector<catmatch_test::match> expected = {{2, 2, 7, 12, "0"}};
  EXPECT_EQ(catmatch_test::run(m, text), expected);
  for (int without : {0, 1}) {
    const std::string bytes =
        stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_mcat_matcher(f, m, without), 1); });
    FILE* f = stream_bytes::stream_of(bytes);
    mcat_matcher* again = read_mcat_matcher(f);
    fclose(f);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->concept_matcher, nullptr);
    // The concept matcher itself is stored in both cases; the switch decides only whether its set
    // goes along.
    EXPECT_EQ(again->concept_matcher->concept_set == nullptr, without == 1);
    // Without the set there is nothing to find, so the matches are compared for the full form
    // alone.
    if (without == 0) {
      EXPECT_EQ(catmatch_test::run(again, text), expected);
    }
    free_mcat_matcher(again, 0);
  }
  // Version 4 always embeds the set.
  {
    concepts_fixture::date_guard date(20030101);
    const std::string bytes = stream_bytes::written(
        [&](FILE* f) { EXPECT_EQ(write_mcat_matcher_without_concept_set(f, m), 1); });
    FILE* f = stream_bytes::stream_of(bytes);
    mcat_matcher* again = read_mcat_matcher(f);
    fclose(f);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->concept_matcher->concept_set, nullptr);
    free_mcat_matcher(again, 0);
  }

  // Skipped on request; alone as the direct matcher, without a term matcher.
  d_int* ts = new_d_int(8);
  d_int* cs = new_d_int(8);
  d_string* as = new_d_string(8);
  mcat_matcher_work* w = new_mcat_matcher_work();
  int32_t segments = 0, words = 0;
  // The text contains "colour", so a result of 0 shows that the concept part was passed over.
  w->skip_concepts = 1;
  EXPECT_EQ(match_mcat_matcher(ts, cs, as, &segments, text.c_str(), nullptr, 0, 0, 0, m, w, nullptr,
                               nullptr, &words),
            0);
  w->skip_concepts = 0;
  // The concept matcher now comes from the work record, and the term matcher argument is null in
  // the call below.
  w->direct_concept_matcher = b.m;
  EXPECT_EQ(match_mcat_matcher(ts, cs, as, &segments, text.c_str(), nullptr, 0, 0, 0, nullptr, w,
                               nullptr, nullptr, &words),
            1);
  // The text has three words, and all of them are counted, not just the matched one.
  EXPECT_EQ(segments, 3);
  EXPECT_EQ(get_d_int(ts, 0), 2);
  // Index 1 is the last byte of the first match, the same 12 as in the run through the term
  // matcher.
  EXPECT_EQ(get_d_int(cs, 1), 12);
  EXPECT_STREQ(get_d_string(as), "0");
  free_mcat_matcher_work(w);
  free_d_string(as);
  free_d_int(cs);
  free_d_int(ts);
  free_mcat_matcher(m, 0);
}

}  // namespace

namespace {

// The term matcher build takes its concepts from a file too; without any,
// concept terms are reported and find nothing.
TEST(CatmatchConcept, TermBuildLoadsTheConceptFile) {
  catmatch_test::folder dir;
  concepts_fixture::set_own set(cpm_concept_set());
  const std::string set_path = dir.name("hue.cpt");
  // The builder takes the path of a stored set, so the set has to be saved before the loop.
  ASSERT_EQ(save_concepts(set_path.c_str(), set.get()), 1);
  // One concept term and one plain term that both hit the word "colour", so each matcher can be
  // seen at work separately.
  const std::string terms = dir.write("terms.txt", "[hue],4\ncolour,5\n");
  tokenizer_o* t = catmatch_test::word_tokenizer();
  for (const bool present : {true, false}) {
    // Adds the value of present to failure messages, telling the two passes apart.
    SCOPED_TRACE(present);
    catmatch_test::action_sets sets;
    int32_t fe = 0, fne = 0, count = 0;
    recording_handler rec;
    // The missing path is no hard error: the build still returns a matcher.
    const std::string from = present ? set_path : dir.path + "/missing.cpt";
    mcat_matcher* m = build_mcat_matcher(terms.c_str(), &sets.next_id, sets.offsets,
                                         &sets.next_index, sets.lists, &fe, &fne, &count, nullptr,
                                         0, t, nullptr, from.c_str(), 0, nullptr, nullptr, 0);
    ASSERT_NE(m, nullptr);
    // The test's own count, given back by the free at the end of the pass.
    ++m->refcount;
    EXPECT_EQ(count, 1);
    ASSERT_NE(m->concept_matcher, nullptr);
    // The concept matcher exists in both passes since a term needs it; its set is there only when
    // the file could be loaded.
    EXPECT_EQ(m->concept_matcher->concept_set != nullptr, present);
    EXPECT_EQ(rec.saw(MV_ERROR, "No concepts specified, yet some rules are using concepts\n"),
              !present);
    // The class matcher takes set 0, the concept matcher set 1.
    const std::vector<catmatch_test::match> expected =
        present ? std::vector<catmatch_test::match>{{1, 1, 2, 7, "0"}, {1, 1, 2, 7, "1"}}
                : std::vector<catmatch_test::match>{{1, 1, 2, 7, "0"}};
    // "colour" is token 1 at bytes 2 to 7. It matches once as a plain term and, with the set
    // loaded, once more as a word of "hue".
    EXPECT_EQ(catmatch_test::run(m, "a colour"), expected);
    free_mcat_matcher(m, 0);
  }
  // The tokenizer serves both passes, so it is released after the second matcher is gone.
  free_tokenizer_o(t, 0);
}

}  // namespace
