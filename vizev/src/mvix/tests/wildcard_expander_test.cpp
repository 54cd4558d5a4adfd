/*
 * Exercises wildcard and regular expression expansion through real files and dictionaries. Word
 * lists are built into an expander, saved, loaded back, united and matched, with reference counts
 * checked along the way. Malformed headers and unopenable paths must give a null or zero result,
 * and most of them an exact message too. Regular expression expansion is compared with PCRE2 run
 * directly over the same words, first on bare dictionaries and then through index handles.
 * Messages are observed through a recording handler created at the start of each test that needs
 * one.
 */
#include "mvix/wildcard_expander/wildcard_expander.h"

// Must come before pcre2.h, which uses it to map the unsuffixed names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mvix/search/search_request.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvstd/base.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"

namespace {

struct expander_deleter {
  // The owner is read from the expander itself. unique_ptr does not call its deleter on null, so a
  // failed build or load needs no check here.
  void operator()(vix_wildcard_expander* e) const { release_vix_wildcard_expander(e, e->owner); }
};
using exp_own = std::unique_ptr<vix_wildcard_expander, expander_deleter>;

std::vector<std::string> match(const vix_wildcard_expander* e, const char* pattern,
                               uint32_t max = 100) {
  std::vector<std::string> out;
  match_vix_wildcard_expander(out, pattern, max, e);
  // Sorting makes the comparison independent of match order. It runs after the max cut, so it has
  // no say in which words survive a small max.
  std::sort(out.begin(), out.end());
  return out;
}

// TMPDIR pointed at a folder for the life of the guard.
struct tmpdir_env {
  std::string old;
  // Tells an unset variable from one set to an empty string, so the destructor can restore either
  // state.
  bool had;
  explicit tmpdir_env(const std::string& dir) {
    const char* o = std::getenv("TMPDIR");
    had = o != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (had) old = o;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~tmpdir_env() {
    if (had)
      setenv("TMPDIR", old.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
};

TEST(WildcardExpander, BuildSaveLoadUnion) {
  mvix_test::scratch dir, tmp;
  // Declared after tmp, so TMPDIR is restored before tmp is destroyed.
  tmpdir_env env(tmp.dir());
  // Deliberately unsorted, with abc twice; the matches below must list it once.
  const std::string expt = dir.write("i.expt", "abc\nxyz\nabd\nabc\naz\n");
  exp_own e(build_vix_wildcard_expander(expt.c_str()));
  ASSERT_TRUE(e);
  // A freshly built expander starts at 0, whereas a loaded one starts at 1.
  EXPECT_EQ(e->refcount, 0);
  EXPECT_EQ(tmp.entries(), 0u);  // the sorted copy is gone
  const std::vector<std::string> ab = {"abc", "abd"};
  // An upper case pattern finds lower case words.
  EXPECT_EQ(match(e.get(), "AB*"), ab);
  // The question mark stands for exactly one character, so az matches but abc does not.
  EXPECT_EQ(match(e.get(), "a?"), std::vector<std::string>{"az"});
  EXPECT_EQ(match(e.get(), "*", 2).size(), 2u);
  const std::string expo = dir.path("i.expo");
  ASSERT_EQ(save_vix_wildcard_expander(expo.c_str(), e.get()), 1);
  exp_own back(load_vix_wildcard_expander(expo.c_str()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->refcount, 1);
  EXPECT_EQ(match(back.get(), "AB*"), ab);
  // Union with a second word list.
  const std::string expt2 = dir.write("j.expt", "abe\nqq\n");
  exp_own f(build_vix_wildcard_expander(expt2.c_str()));
  ASSERT_TRUE(f);
  // The union leaves both inputs usable: back is matched against its own owner again below, and
  // each handle is released separately.
  exp_own u(union_vix_wildcard_expander(back.get(), f.get()));
  ASSERT_TRUE(u);
  EXPECT_EQ(match(u.get(), "ab*"), (std::vector<std::string>{"abc", "abd", "abe"}));
  EXPECT_EQ(match(u.get(), "*"),
            (std::vector<std::string>{"abc", "abd", "abe", "az", "qq", "xyz"}));
  // With one absent: the other, one count more.
  vix_wildcard_expander* same = union_vix_wildcard_expander(nullptr, back.get());
  EXPECT_EQ(same, back.get());
  // Loaded at 1, plus one for the shared return, gives 2. The release below pays for that extra
  // count, leaving the last one to back's deleter.
  EXPECT_EQ(back->refcount, 2);
  release_vix_wildcard_expander(same, 0);
  EXPECT_EQ(union_vix_wildcard_expander(nullptr, nullptr), nullptr);
}

TEST(WildcardExpander, HeaderErrors) {
  vizev_testing::recording_handler rec;
  mvix_test::scratch dir;
  // A missing file is a quiet null, unlike the malformed headers below, which also report an
  // error.
  EXPECT_EQ(load_vix_wildcard_expander(dir.path("none.expo").c_str()), nullptr);
  EXPECT_EQ(rec.count(), 0u);
  // Packs each value as four bytes in host order, the layout of the header words.
  auto words = [](std::initializer_list<uint32_t> w) {
    std::string s;
    for (uint32_t v : w) s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
  };
  // Each bad header spoils one word and keeps those before it valid, so each reaches its own
  // check: the second word, then the third, then the fourth.
  const std::string bad_type = dir.write("t.expo", words({1, 875988, 875987, 1}));
  EXPECT_EQ(load_vix_wildcard_expander(bad_type.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type in " + bad_type + ".\n"));
  const std::string bad_second = dir.write("s.expo", words({1, 875987, 5, 1}));
  EXPECT_EQ(load_vix_wildcard_expander(bad_second.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type\n"));
  const std::string bad_version = dir.write("v.expo", words({1, 875987, 875987, 2}));
  EXPECT_EQ(load_vix_wildcard_expander(bad_version.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version\n"));
  // All four header words are accepted here, but the data ends after one more word; only the null
  // result is required.
  const std::string truncated = dir.write("x.expo", words({1, 875987, 875987, 1, 106}));
  EXPECT_EQ(load_vix_wildcard_expander(truncated.c_str()), nullptr);
  // A save that cannot open its file is reported.
  const std::string expt = dir.write("i.expt", "ab\n");
  exp_own e(build_vix_wildcard_expander(expt.c_str()));
  ASSERT_TRUE(e);
  rec.clear();
  EXPECT_EQ(save_vix_wildcard_expander("/nonexistent-dir/i.expo", e.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to write /nonexistent-dir/i.expo.\n"));
  // A word file that does not open.
  EXPECT_EQ(build_vix_wildcard_expander(dir.path("missing.expt").c_str()), nullptr);
}

// The first 50 terms, in id order, that PCRE2 run directly over the texts
// finds; a parent dictionary comes before its child.
TEST(WildcardExpander, RegexExpansionAgainstPcre) {
  vizev_testing::recording_handler rec;
  vix_alph* main = new_vix_alph();
  vix_alph* aux = new_vix_alph();
  // A fixed seed gives the same words on every run.
  std::mt19937 rng(15107);
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) {
    std::string w;
    // Lengths run from 3 to 7 over the letters a to f, short enough for repeats to occur.
    for (int n = 3 + static_cast<int>(rng() % 5); n > 0; --n)
      w += static_cast<char>('a' + rng() % 6);
    vix_alph* d = i < 300 ? main : aux;
    const uint32_t before = d->nb_terms;
    lookup_vix_alph(d, w.data(), 1, 0, 1, nullptr);
    // A repeat within one dictionary adds no term and is skipped. Since main is filled first,
    // texts holds main's terms in id order, followed by aux's.
    if (d->nb_terms != before) texts.push_back(w);
  }
  const char* expression = "a.*b";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED, 0,
                                 &error, &offset, nullptr);
  ASSERT_NE(re, nullptr);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  std::vector<std::string> want;
  // The match is unanchored, so a word such as cadbf counts. Negative results mean no match or an
  // error.
  for (const auto& t : texts)
    if (pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(t.c_str()), t.size(), 0, 0, md, nullptr) >= 0)
      want.push_back(t);
  pcre2_match_data_free(md);
  pcre2_code_free(re);
  // More than 50 matches are needed for the default limit to be visible.
  ASSERT_GT(want.size(), 50u);
  const vix_alph* dicts[] = {main, aux};
  std::vector<std::string> got;
  // A limit of 0 means the default of 50.
  EXPECT_EQ(expand_regex_vix(got, expression, 0, dicts, 2), 50u);
  EXPECT_EQ(got, std::vector<std::string>(want.begin(), want.begin() + 50));
  got.clear();
  EXPECT_EQ(expand_regex_vix(got, expression, 1000, dicts, 2), want.size());
  EXPECT_EQ(got, want);
  // Bad and runaway expressions.
  got.clear();
  EXPECT_EQ(expand_regex_vix(got, "a(", 0, dicts, 2), 0u);
  EXPECT_EQ(rec.last().code, MV_ERROR);
  // Added after want was computed. It contains no b, so it cannot match the main expression and
  // the later comparisons with want still hold.
  std::string evil = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac";
  lookup_vix_alph(aux, evil.data(), 1, 0, 1, nullptr);
  // The nested repeats can split the run of a's in exponentially many ways before the final c
  // defeats them all. The expansion must give up with a message and no partial results.
  EXPECT_EQ(expand_regex_vix(got, "^(a|a?)+$", 1000, dicts, 2), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Regular expression expansion too costly\n"));
  EXPECT_TRUE(got.empty());
  // The handle forms: one index, a main index with its builder part, one
  // part; three parts are refused.
  rec.clear();
  // Each handle takes its own count on the dictionary, so freeing handles leaves the test's
  // references to main and aux intact until the end.
  const auto local = [](vix_alph* d) {
    vix* h = new_vix();
    ref_take(d->refcount);
    h->dict = d;
    return h;
  };
  vix* one = local(main);
  got.clear();
  const uint32_t found = expand_regex_vix(got, expression, 1000, one);
  EXPECT_EQ(found, got.size());
  // The first main->nb_terms entries of texts are main's, so this keeps the expected matches that
  // a main-only index can return.
  std::vector<std::string> main_want;
  for (const auto& t : want)
    if (std::find(texts.begin(), texts.begin() + main->nb_terms, t) !=
        texts.begin() + main->nb_terms)
      main_want.push_back(t);
  EXPECT_EQ(got, main_want);
  // Main goes first because results follow part order, as in want.
  vix* pair_parts[2] = {local(main), local(aux)};
  vix* pair = new_composite_vix(pair_parts, 2);
  got.clear();
  expand_regex_vix(got, expression, 1000, pair);
  EXPECT_EQ(got, want);
  vix* single_part[1] = {local(main)};
  vix* single = new_composite_vix(single_part, 1);
  got.clear();
  expand_regex_vix(got, expression, 1000, single);
  EXPECT_EQ(got, main_want);
  vix* three_parts[3] = {local(main), local(aux), local(aux)};
  vix* three = new_composite_vix(three_parts, 3);
  got.clear();
  EXPECT_EQ(expand_regex_vix(got, expression, 1000, three), 0u);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't support index set other than main/builder"));
  // Only the outer handles are freed here; the parts belong to their composites. The test's own
  // dictionary references go last.
  for (vix* h : {one, pair, single, three}) free_vix(h, 0);
  release_vix_alph(main, 0);
  release_vix_alph(aux, 0);
}

// The search engine's messages reach the error handler, formatted.
TEST(WildcardExpander, EngineMessagesAreRaisedFormatted) {
  vizev_testing::recording_handler rec;
  report_error_vix("can't open chunk file %s (%d)\n", "ix.0.cnk", 3);
  // The handler receives the text with its arguments already filled in and the newline kept.
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't open chunk file ix.0.cnk (3)\n"));
}

}  // namespace
