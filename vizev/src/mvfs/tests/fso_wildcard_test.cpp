// Wildcard expansion and prefix completion against a brute-force filter of
// the dictionary's words (fnmatch for the wildcard patterns).
#include "mvfs/fso_wildcard.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvfs/at_l44_build.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"

namespace {

struct word_list {
  std::vector<std::string> words;  // sorted
};

// Hands the builder one word per call and moves the cursor on itself. With two words the numbers
// are 0 and 1, and the third call returns null to end the input. The pointer refers to the string
// inside the list, so the list must outlive the build.
const char* next_word(uint32_t* cursor, uint32_t* number, void* data) {
  auto* w = static_cast<word_list*>(data);
  if (*cursor >= w->words.size()) return nullptr;
  *number = *cursor;
  return w->words[(*cursor)++].c_str();
}

FSOBJECT* dictionary(std::vector<std::string> words) {
  // Sorting comes first because std::unique drops only neighbouring duplicates, and the
  // incremental builder is fed in order.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  word_list list{words};
  return inc_build_from_iterator_at_l44(next_word, &list, 1);
}

std::vector<std::string> lines_of(const d_string* s) {
  std::vector<std::string> out;
  std::string text(get_d_string(s), length_d_string(s));
  // Each result is preceded by a newline, so "\na\nab" yields a and ab. Empty text has to return
  // here, before its first character is examined.
  if (text.empty()) return out;
  EXPECT_EQ(text[0], '\n');
  std::istringstream in(text.substr(1));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

const std::vector<std::string> kWords = {"a",  "ab",  "abc",  "abd", "abcd", "b",
                                         "ba", "bab", "cab",  "cba", "ca",   "abba",
                                         "aa", "aaa", "baab", "bcd", "c"};

TEST(FsoWildcard, MatchesFnmatchOverTheDictionary) {
  FSOBJECT* dic = dictionary(kWords);
  ASSERT_NE(dic, nullptr);
  std::vector<std::string> patterns = {"*",  "ab?", "ab*", "abc", "abx", "?",   "??",
                                       "?b", "*a",  "a*",  "?a*", "*",   "c??", "a?c?"};
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) {
    std::string p;
    // The index runs from 0 to 4, so the terminating zero is not picked. Patterns have one to four
    // characters and, with the fixed seed, are the same in every run.
    for (int k = 0, len = 1 + rng() % 4; k < len; ++k) p += "abc?*"[rng() % 5];
    patterns.push_back(p);
  }
  d_string* out = new_d_string(64);
  for (const std::string& p : patterns) {
    std::multiset<std::string> expected;
    for (const std::string& w : kWords)
      if (fnmatch(p.c_str(), w.c_str(), 0) == 0) expected.insert(w);
    // The marker text shows that a pattern without matches leaves the output string as it was.
    copy_d_string(out, "untouched");
    const uint32_t n = expand_wildcard_fso(out, p.c_str(), dic);
    EXPECT_EQ(n, expected.size()) << p;
    if (expected.empty()) {
      EXPECT_STREQ(get_d_string(out), "untouched") << p;
      continue;
    }
    const auto got = lines_of(out);
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()), expected) << p;
  }
  free_d_string(out);
  free_fso(dic);
}

TEST(FsoWildcard, PrefixCompletion) {
  FSOBJECT* dic = dictionary(kWords);
  d_string* out = new_d_string(64);
  d_int* values = new_d_int(8);
  for (const std::string prefix : {"ab", "abc", "ba", "", "abcd", "x", "abx"}) {
    std::vector<std::string> expected;
    for (const std::string& w : kWords)
      if (w.compare(0, prefix.size(), prefix) == 0 && (w != prefix)) expected.push_back(w);
    const bool is_word = std::find(kWords.begin(), kWords.end(), prefix) != kWords.end();
    copy_d_string(out, "untouched");
    const uint32_t n = complete_prefix_fso(out, values, prefix.c_str(), dic);
    const bool followed = is_word || !expected.empty();
    if (!followed) {
      EXPECT_EQ(n, 0u) << prefix;
      EXPECT_STREQ(get_d_string(out), "untouched");
      continue;
    }
    // The prefix counts as a result when it is a word itself: "ab" gives abc, abd, abcd and abba
    // plus ab, so 5, while "abcd" gives just 1.
    ASSERT_EQ(n, expected.size() + (is_word ? 1 : 0)) << prefix;
    std::vector<std::string> got;
    const char* p = get_d_string(out);
    for (uint32_t i = 0; i < n; ++i) {
      got.push_back(p);
      // The completions lie back to back, each ended by a zero byte, so the step is the length
      // plus one.
      p += got.back().size() + 1;
      EXPECT_NE(get_d_int(values, i), 0) << prefix;
    }
    if (is_word) {
      EXPECT_EQ(got[0], prefix);  // the prefix itself comes first
      got.erase(got.begin());
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << prefix;
  }
  free_d_int(values);
  free_d_string(out);
  free_fso(dic);
}

TEST(FsoWildcard, DictionaryFromLines) {
  FILE* f = tmpfile();
  fputs("cat\ndog\ncar\n", f);
  // The stream was just written, and it must be repositioned before it can be read from the start.
  rewind(f);
  FSOBJECT* dic = build_at_l44_fso(f, ',', 65536, 0);
  fclose(f);
  ASSERT_NE(dic, nullptr);
  EXPECT_EQ(dic->type, 649345u);
  free_fso(dic);
}

}  // namespace
