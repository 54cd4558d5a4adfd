// Wildcard pattern build: expansion over the wildcard byte set and the
// union of action sets at shared accepting states, checked against PCRE2.
#include <gtest/gtest.h>

// Builds matchers from terms in which ? stands for one byte, and checks which words match and
// which action sets they give. The fixture turns each match into the numbers of its set, so tests
// compare sets and not set ids. The last test derives the expected sets from PCRE2, trying each
// token byte at each position of a three-letter word. The width must be defined before pcre2.h is
// included; 8 makes the plain function names work on bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtcat/tests/catmatch_fixture.h"

namespace {

using catmatch_test::match;
using catmatch_test::run;

struct wildcard_fixture {
  catmatch_test::folder dir;
  catmatch_test::action_sets sets;
  tokenizer_o* tokenizer = catmatch_test::word_tokenizer();
  mcat_matcher* m = nullptr;
  explicit wildcard_fixture(const std::string& terms) {
    set_verbose_build(0);
    const std::string path = dir.write("w.txt", terms);
    int32_t fe = 0, fne = 0;
    m = build_mcat_matcher(path.c_str(), &sets.next_id, sets.offsets, &sets.next_index, sets.lists,
                           &fe, &fne, tokenizer, nullptr, 0, nullptr);
  }
  ~wildcard_fixture() {
    free_mcat_matcher(m, 0);
    free_tokenizer_o(tokenizer, 0);
  }
  // The action of a match is the id of a set in decimal; it is looked up in sets, which therefore
  // has to live as long as the matcher is used.
  std::vector<std::vector<int32_t>> sets_of(const std::string& text) {
    std::vector<std::vector<int32_t>> out;
    for (const match& x : run(m, text)) out.push_back(sets.set(std::stoi(x.action)));
    return out;
  }
};

TEST(CatmatchWildcard, SharedAcceptingStatesUniteSets) {
  // Both terms accept "color", so that word gives one match with {3, 4}, not two matches. "colour"
  // is one byte too long for either.
  wildcard_fixture f("col?r,3\nco?or,4\n");
  ASSERT_NE(f.m, nullptr);
  ASSERT_NE(f.m->wildcard_fpat, nullptr);
  EXPECT_EQ(f.sets_of("color"), (std::vector<std::vector<int32_t>>{{3, 4}}));
  EXPECT_TRUE(f.sets_of("colour").empty());
  EXPECT_EQ(f.sets_of("colar"), (std::vector<std::vector<int32_t>>{{3}}));
  EXPECT_EQ(f.sets_of("coxor"), (std::vector<std::vector<int32_t>>{{4}}));
  // Every list of the table became an action set: {4}, {3}, {3, 4}.
  EXPECT_EQ(f.sets.next_id, 3);
}

TEST(CatmatchWildcard, OneByteOfTheSet) {
  wildcard_fixture f("c?t,1\n");
  ASSERT_NE(f.m, nullptr);
  for (const char* yes : {"cat", "c9t", "cZt", "c\xC3t"})
    EXPECT_EQ(f.sets_of(yes).size(), 1u) << yes;
  // "c-t" is three tokens, "ct" too short, a two-byte letter two bytes.
  for (const char* no : {"c-t", "ct", "c\xC3\xA4t", "caat"})
    EXPECT_TRUE(f.sets_of(no).empty()) << no;
}

TEST(CatmatchWildcard, EqualListsShareOneSet) {
  wildcard_fixture f("b?g,7\nb?d,7\n");
  ASSERT_NE(f.m, nullptr);
  // Both terms carry action 7, so a single set {7} serves two different accepting states.
  EXPECT_EQ(f.sets.next_id, 1);
  EXPECT_EQ(f.sets_of("big bud"), (std::vector<std::vector<int32_t>>{{7}, {7}}));
}

// The wildcard byte set as a PCRE2 class.
std::string pattern_of(const std::string& term) {
  // Anchored at both ends because a term has to cover the whole word: a?c must not be found inside
  // a longer one.
  std::string p = "^";
  for (char c : term) {
    if (c == '?')
      p += "[0-9A-Za-z\\xC0-\\xFC]";
    else
      p += c;
  }
  return p + "$";
}

bool pcre_matches(const std::string& pattern, const std::string& word) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Options 0 leave UTF mode off, so the class ranges are compared byte by byte and a lone byte
  // such as 0xC3 is a valid subject.
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()),
                                 PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
  if (re == nullptr) return false;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  const int rc =
      pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(word.data()), word.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  pcre2_code_free(re);
  // A negative result covers both no match and an error.
  return rc >= 0;
}

TEST(CatmatchWildcard, AgreesWithPcreOverEveryByte) {
  const std::vector<std::string> terms = {"a?c", "?bc", "ab?", "a??"};
  std::string file;
  // Each term's action is its index, so the sets can be compared directly with the indexes
  // collected below.
  for (size_t i = 0; i < terms.size(); ++i) file += terms[i] + "," + std::to_string(i) + "\n";
  wildcard_fixture f(file);
  ASSERT_NE(f.m, nullptr);
  // Words "abc" with one byte replaced by each byte that the tokenizer keeps
  // inside a token.
  for (int b = 1; b < 256; ++b) {
    const bool token_byte =
        (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 128;
    if (!token_byte) continue;
    for (size_t at = 0; at < 3; ++at) {
      std::string word = "abc";
      word[at] = static_cast<char>(b);
      std::vector<int32_t> expected;
      for (size_t i = 0; i < terms.size(); ++i)
        if (pcre_matches(pattern_of(terms[i]), fold_text_mcat_matcher(word)))
          expected.push_back(static_cast<int32_t>(i));
      const auto got = f.sets_of(word);
      if (expected.empty()) {
        EXPECT_TRUE(got.empty()) << b << " at " << at;
      } else {
        // The word is a single token, so however many terms fit, one match with the united set is
        // expected.
        ASSERT_EQ(got.size(), 1u) << b << " at " << at;
        EXPECT_EQ(got[0], expected) << b << " at " << at;
      }
    }
  }
}

}  // namespace
