// Tests of the regular-expression wrapper: tables of split, capture and
// substitution cases, empty matches, a differential check of the match
// positions against std::regex, save/load round trips and the refusal of
// foreign or corrupt saved matchers.
#include "mvstd/regex_matcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

std::vector<std::string> parts_of(regex_matcher* m) {
  std::vector<std::string> out;
  for (int i = 0; i < regex_split_count(m); i++) out.push_back(regex_split_part(m, i, nullptr));
  return out;
}

using Strings = std::vector<std::string>;

// Every match as (start, end), through regex_exec and regex_next.
std::vector<std::pair<int, int>> all_matches(regex_matcher* m, const std::string& subject) {
  std::vector<std::pair<int, int>> out;
  for (int rc = regex_exec(m, nullptr, subject.c_str(), static_cast<int32_t>(subject.size()));
       rc > 0; rc = regex_next(m)) {
    out.emplace_back(regex_capture_start(m, 0), regex_capture_end(m, 0));
    if (out.size() > 1000) break;
  }
  return out;
}

// A scratch directory under $TMPDIR (or /tmp), removed at the end.
struct TempDir {
  vizev_testing::temp_dir dir{"regex_test"};
  std::string path = dir.dir();
};

TEST(RegexTest, CompileErrorLeavesNoPatternAndExplainsWhy) {
  regex_matcher* m = regex_new("(ab");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(regex_pattern(m), nullptr);
  EXPECT_EQ(regex_has_error(m), 1);
  std::string e = regex_error(m);
  EXPECT_EQ(e.rfind("Error \"", 0), 0u) << e;
  EXPECT_NE(e.find("\" at offset 3 in pattern \"(ab\"."), std::string::npos) << e;
  EXPECT_EQ(regex_exec(m, nullptr, "ab", 0), 0);
  EXPECT_EQ(regex_split(m, nullptr, "ab", 0, 0, nullptr), 0);
  EXPECT_EQ(regex_replace(m, nullptr, "x", "ab", 0, 0, nullptr), nullptr);
  EXPECT_EQ(regex_compile(m, "a(b)"), 1);
  EXPECT_EQ(regex_has_error(m), 0);
  EXPECT_EQ(regex_ovector_count(m), 6);
  EXPECT_GT(regex_compiled_size(regex_pattern(m)), 0u);
  regex_free(m);
}

// Holders of compiled patterns store the capture vector as it stands (the
// rule symbol table does): before any search every group is unset.
TEST(RegexTest, NewPatternHasEveryGroupUnset) {
  regex_matcher* m = regex_new("([a-z])(\\d)?");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(regex_ovector_count(m), 9);
  const int32_t* v = regex_ovector(m);
  EXPECT_EQ(std::vector<int32_t>(v, v + 9), std::vector<int32_t>(9, -1));
  // A recompiled pattern forgets the last match.
  EXPECT_EQ(regex_exec(m, nullptr, "a1", 0), 3);
  EXPECT_EQ(regex_compile(m, "(b)"), 1);
  EXPECT_EQ(std::vector<int32_t>(regex_ovector(m), regex_ovector(m) + 6),
            std::vector<int32_t>(6, -1));
  regex_free(m);
}

TEST(RegexTest, CapturesAndOffsets) {
  regex_matcher* m = regex_new(nullptr);
  EXPECT_EQ(regex_exec(m, "(\\d+)-(x)?(\\d+)", "ab 12-34 cd", 0), 4);
  EXPECT_EQ(regex_match_count(m), 4);
  EXPECT_STREQ(regex_capture(m, 0, nullptr), "12-34");
  EXPECT_STREQ(regex_capture(m, 1, nullptr), "12");
  EXPECT_STREQ(regex_capture(m, 2, nullptr), "");  // below the count, did not take part
  EXPECT_STREQ(regex_capture(m, 3, nullptr), "34");
  EXPECT_EQ(regex_capture(m, 4, nullptr), nullptr);
  EXPECT_EQ(regex_capture_start(m, 0), 3u);
  EXPECT_EQ(regex_capture_end(m, 0), 8u);
  EXPECT_EQ(regex_capture_start(m, 5), 100000000u);
  d_string* d = new_d_string(4);
  EXPECT_STREQ(regex_capture(m, 3, d), "34");
  EXPECT_EQ(d->length, 2u);
  free_d_string(d);
  // Match count: 1 + the highest group that took part.
  EXPECT_EQ(regex_exec(m, "(a)|(b)", "b", 0), 3);
  EXPECT_EQ(regex_exec(m, "(a)|(b)", "a", 0), 2);
  EXPECT_EQ(regex_capture_start(m, 5), 100000000u);
  // An explicit length limits the subject.
  EXPECT_EQ(regex_exec(m, "c", "abc", 2), 0);
  EXPECT_EQ(regex_exec(m, nullptr, "abc", 3), 1);
  EXPECT_EQ(regex_exec(m, nullptr, nullptr, 0), 0);
  regex_free(m);
}

TEST(RegexTest, NamedGroupsAndCaseless) {
  regex_matcher* m = regex_new("(?<year>\\d{4})-(?<month>\\d\\d)");
  EXPECT_EQ(regex_group_number(m, "year"), 1u);
  EXPECT_EQ(regex_group_number(m, "month"), 2u);
  EXPECT_EQ(regex_group_number(m, "day"), 100000000u);
  regex_compile_caseless(m, "html");
  EXPECT_EQ(regex_exec(m, nullptr, "<HTML>", 0), 1);
  EXPECT_EQ(regex_options(m), REGEX_CASELESS);
  regex_compile(m, "html");
  EXPECT_EQ(regex_exec(m, nullptr, "<HTML>", 0), 0);
  regex_free(m);
}

TEST(RegexTest, SplitTable) {
  struct Case {
    const char* pattern;
    const char* subject;
    int max;
    Strings expected;
  };
  const Case cases[] = {
      {",", "a,b,,c", 0, {"a", "b", "", "c"}},
      {",", "a,b,,c", 1, {"a", "b,,c"}},
      {",", "a,b,,c", -3, {"a", "b", "", "c"}},
      {"(-)", "1-2", 0, {"1", "-", "2"}},  // groups go between the parts
      {"(-)|(\\+)", "1+2", 0, {"1", "", "+", "2"}},
      {";", "no separator", 0, {"no separator"}},
      {",", ",", 0, {"", ""}},
      // Empty matches advance: the loop ends and every byte is kept.
      {"x*", "axb", 0, {"", "a", "", "b", ""}},
      {"", "ab", 0, {"", "a", "b", ""}},
  };
  regex_matcher* m = regex_new(nullptr);
  for (const Case& c : cases) {
    int n = regex_split(m, c.pattern, c.subject, 0, c.max, nullptr);
    EXPECT_EQ(parts_of(m), c.expected) << c.pattern << " on " << c.subject;
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
  }
  // Into a caller's list.
  d_strings* list = new_d_strings(4);
  EXPECT_EQ(regex_split(m, " ", "x y", 0, 0, list), 2);
  d_string* d = new_d_string(8);
  get_d_strings(d, list, 1);
  EXPECT_STREQ(d->buf, "y");
  regex_split(m, nullptr, "p q", 0, 0, nullptr);
  EXPECT_STREQ(regex_split_part(m, 1, d), "q");
  EXPECT_STREQ(d->buf, "q");
  free_d_string(d);
  free_d_strings(list, 0);
  regex_free(m);
}

TEST(RegexTest, AllCapturesTable) {
  struct Case {
    const char* pattern;
    const char* subject;
    Strings expected;
  };
  const Case cases[] = {
      {"\\d+", "a1b22c333", {"1", "22", "333"}},
      {"(\\w)=(\\d)", "a=1 b=2", {"a", "1", "b", "2"}},
      {"(a)|b", "ab", {"a", "b"}},  // count 1 for b: the whole match
      {"(x)?(y)", "y", {"", "y"}},
      {"q*", "ab", {"", "", ""}},
      {"z", "ab", {}},
  };
  regex_matcher* m = regex_new(nullptr);
  for (const Case& c : cases) {
    int n = regex_all_captures(m, c.pattern, c.subject, 0, nullptr);
    EXPECT_EQ(parts_of(m), c.expected) << c.pattern << " on " << c.subject;
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
  }
  regex_free(m);
}

TEST(RegexTest, SubstituteTable) {
  struct Case {
    const char* pattern;
    const char* templ;
    const char* subject;
    int max;
    const char* expected;
    int count;
  };
  const Case cases[] = {
      {"(a)", "<\\1>", "banana", 0, "b<a>n<a>n<a>", 3},
      {"(a)", "<\\1>", "banana", 2, "b<a>n<a>na", 2},
      {"(a)", "\\9", "banana", 0, "bnn", 3},  // beyond the groups: nothing
      {"(a)", "\\q", "ba", 0, "b\\q", 1},
      {"(a)", "\\t", "ba", 0, "b\t", 1},
      {"a", "\\\\\\a\\b\\f\\n\\r\\v", "a", 0, "\\\a\b\f\n\r\v", 1},
      {"a", "x\\", "a", 0, "x\\", 1},  // a final backslash stays
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "\\11\\10\\1", "abcdefghijk", 0, "kja", 1},
      {"(b)", "\\01", "abc", 0, "abc", 1},  // "01" is group 1
      {"z", "y", "abc", 0, "abc", 0},
      {"x*", "-", "axb", 0, "-a--b-", 4},  // empty matches advance
      {"", "-", "ab", 0, "-a-b-", 3},
      {"^", ">", "ab", 0, ">ab", 1},
  };
  regex_matcher* m = regex_new(nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(regex_substitute(m, c.pattern, c.templ, c.subject, 0, c.max, nullptr), c.count)
        << c.pattern << " " << c.templ;
    EXPECT_STREQ(regex_replace(m, c.pattern, c.templ, c.subject, 0, c.max, nullptr), c.expected)
        << c.pattern << " " << c.templ;
  }
  d_string* d = new_d_string(4);
  EXPECT_EQ(regex_replace(m, "o", "0", "foo", 0, 0, d), d->buf);
  EXPECT_STREQ(d->buf, "f00");
  // The compiled pattern is used when none is given.
  EXPECT_STREQ(regex_replace(m, nullptr, "O", "boo", 0, 1, nullptr), "bOo");
  free_d_string(d);
  regex_free(m);
}

void upper_first_group(regex_matcher* m, d_string* scratch, void* user_data) {
  ++*static_cast<int*>(user_data);
  EXPECT_EQ(scratch->length, 0u);  // emptied before every call
  const char* g = regex_capture(m, 1, nullptr);
  for (const char* p = g; *p; p++) add_char_d_string(scratch, static_cast<char>(*p - 'a' + 'A'));
}

TEST(RegexTest, SubstituteWithCallback) {
  regex_matcher* m = regex_new(nullptr);
  int calls = 0;
  EXPECT_EQ(
      regex_substitute_with(m, "<([a-z]+)>", upper_first_group, &calls, "x<ab>y<c>", 0, 0, nullptr),
      2);
  EXPECT_EQ(calls, 2);
  EXPECT_STREQ(
      regex_replace_with(m, "<([a-z]+)>", upper_first_group, &calls, "x<ab>y<c>", 0, 1, nullptr),
      "xABy<c>");
  regex_free(m);
}

TEST(RegexTest, QuoteTable) {
  struct Case {
    const char* text;
    int caseless;
    const char* pattern;
    const char* matching;
    const char* not_matching;
  };
  const Case cases[] = {
      {"a*b.c", 0, "a.*b\\.c", "axyzb.c", "axyzbxc"},
      {"a*b.c", 1, "(?i)a.*b\\.c", "AXB.C", "axbxc"},
      {"what?", 0, "what\\?", "what?", "wha"},  // '?' is itself, not a wildcard
      {"^$+{}\\[]|()", 0, "\\^\\$\\+\\{\\}\\\\\\[\\]\\|\\(\\)", "x^$+{}\\[]|()", "^$"},
  };
  regex_matcher* m = regex_new(nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(regex_quote(m, c.text, c.caseless), 1) << c.text;
    EXPECT_STREQ(m->scratch->buf, c.pattern);
    EXPECT_GT(regex_exec(m, nullptr, c.matching, 0), 0) << c.text;
    EXPECT_EQ(regex_exec(m, nullptr, c.not_matching, 0), 0) << c.text;
  }
  regex_free(m);
}

TEST(RegexTest, NextAndOverlapping) {
  regex_matcher* m = regex_new("aa");
  EXPECT_EQ(all_matches(m, "aaaaa"), (std::vector<std::pair<int, int>>{{0, 2}, {2, 4}}));
  std::vector<int> starts;
  for (int rc = regex_exec(m, nullptr, "aaaaa", 0); rc > 0; rc = regex_next_overlapping(m)) {
    starts.push_back(static_cast<int>(regex_capture_start(m, 0)));
  }
  EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(regex_match_count(m), 0);
  EXPECT_EQ(regex_next(m), 0);  // nothing after a failed search
  EXPECT_EQ(regex_next_overlapping(m), 0);
  regex_compile(m, "x*");
  EXPECT_EQ(all_matches(m, "axb"),
            (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 2}, {3, 3}}));
  regex_free(m);
}

// The match positions of regex_exec/regex_next agree with std::regex's
// iterator, which advances past empty matches by the same rule.
TEST(RegexTest, MatchPositionsAgreeWithStdRegex) {
  const char* patterns[] = {"a",  "a*", "ab|b",    "[a-c]+", "(a|ab)(c|bcd)",
                            "b?", "x*", "(?:ab)+", "\\bc",   "a.c"};
  const char* subjects[] = {"", "a", "abc", "aabcabc", "xxabcdx", "cab cab", "bbb", "abcbcd a c"};
  regex_matcher* m = regex_new(nullptr);
  for (const char* p : patterns) {
    ASSERT_EQ(regex_compile(m, p), 1) << p;
    std::regex re(p);
    for (const char* s : subjects) {
      std::string subject = s;
      std::vector<std::pair<int, int>> expected;
      for (auto it = std::sregex_iterator(subject.begin(), subject.end(), re);
           it != std::sregex_iterator(); ++it) {
        expected.emplace_back(static_cast<int>(it->position(0)),
                              static_cast<int>(it->position(0) + it->length(0)));
      }
      EXPECT_EQ(all_matches(m, subject), expected) << p << " on \"" << s << "\"";
    }
  }
  regex_free(m);
}

TEST(RegexTest, SavedMatcherReloadsAndMatchesIdentically) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string path = dir.path + "/m.rx";
  struct Case {
    const char* pattern;
    bool caseless;
  };
  const Case cases[] = {
      {"(?<w>[a-z]+)(\\d)?", false}, {"<html|<!doctype html", true}, {"x*", false}};
  const char* subjects[] = {"abc1 de f9", "<HTML><body>", "<!DOCTYPE html>", "axxb", ""};
  for (const Case& c : cases) {
    regex_matcher* m = regex_new(nullptr);
    if (c.caseless) {
      regex_compile_caseless(m, c.pattern);
    } else {
      regex_compile(m, c.pattern);
    }
    ASSERT_EQ(regex_save_file(m, path.c_str()), 1);
    regex_matcher* back = regex_load_file(path.c_str());
    ASSERT_NE(regex_pattern(back), nullptr) << regex_error(back);
    EXPECT_EQ(regex_ovector_count(back), regex_ovector_count(m));
    EXPECT_EQ(regex_options(back), regex_options(m));
    for (const char* s : subjects) {
      EXPECT_EQ(all_matches(back, s), all_matches(m, s)) << c.pattern << " on " << s;
      regex_all_captures(m, nullptr, s, 0, nullptr);
      Strings a = parts_of(m);
      regex_all_captures(back, nullptr, s, 0, nullptr);
      EXPECT_EQ(parts_of(back), a);
    }
    EXPECT_EQ(regex_group_number(back, "w"), regex_group_number(m, "w"));
    regex_free(back);
    regex_free(m);
  }
}

// Writes words and bytes as a saved matcher file would hold them.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

regex_matcher* load_bytes(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  regex_matcher* m = regex_load(f);
  fclose(f);
  return m;
}

TEST(RegexTest, ForeignAndCorruptSavedMatchersAreRefused) {
  const std::string good = le32(1) + le32(0) + le32(4) + "a(b)" + le32(6);
  regex_matcher* ok = load_bytes(good);
  EXPECT_NE(regex_pattern(ok), nullptr) << regex_error(ok);
  regex_free(ok);
  struct Case {
    std::string bytes;
    const char* error_prefix;
  };
  const Case cases[] = {
      {le32(0) + le32(100) + std::string(100, 'x') + le32(3), "Version 0 file is not supported."},
      {le32(2) + good.substr(4), "Version 2 file is not supported."},
      {le32(1) + le32(4) + good.substr(8), "Bad saved matcher: unknown options 4."},
      {le32(1) + le32(0) + le32(0) + le32(3), "Bad saved matcher: bad pattern length 0."},
      {le32(1) + le32(0) + le32(0xffffffffu) + "a", "Bad saved matcher: bad pattern length"},
      {le32(1) + le32(0) + le32(1000) + "abc", "Bad saved matcher: bad pattern length 1000."},
      {le32(1) + le32(0) + le32(3) + "a(b" + le32(6), "Bad saved matcher: Error \""},
      {le32(1) + le32(0) + le32(4) + "a(b)" + le32(9), "Bad saved matcher: capture vector of 9"},
      {le32(1) + le32(0) + le32(3) + std::string("a\0b", 3) + le32(3),
       "Bad saved matcher: the pattern holds"},
  };
  for (const Case& c : cases) {
    regex_matcher* m = load_bytes(c.bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(regex_pattern(m), nullptr);
    EXPECT_EQ(std::string(regex_error(m)).rfind(c.error_prefix, 0), 0u) << regex_error(m);
    EXPECT_EQ(regex_exec(m, nullptr, "ab", 0), 0);
    regex_free(m);
  }
  // Every truncation of a good file is refused.
  for (size_t n = 0; n < good.size(); n++) {
    regex_matcher* m = load_bytes(good.substr(0, n));
    EXPECT_EQ(regex_pattern(m), nullptr) << n;
    EXPECT_EQ(regex_has_error(m), 1) << n;
    regex_free(m);
  }
}

TEST(RegexTest, SaveAndLoadFailures) {
  regex_matcher* m = regex_new(nullptr);
  FILE* f = tmpfile();
  EXPECT_EQ(regex_save(m, f), 0);
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
  EXPECT_STREQ(regex_error(m), "You can only save a matcher which has a pattern.");
  regex_compile(m, "a");
  EXPECT_EQ(regex_save_file(m, "/nonexistent-dir/x.rx"), 0);
  EXPECT_STREQ(regex_error(m), "Cannot open file \"/nonexistent-dir/x.rx\".");
  regex_free(m);
  m = regex_load_file("/nonexistent-dir/x.rx");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(regex_pattern(m), nullptr);
  EXPECT_STREQ(regex_error(m), "Cannot open file \"/nonexistent-dir/x.rx\".");
  regex_free(m);
}

TEST(RegexTest, StackReusesMatchers) {
  regex_stack* s = new_regex_stack();
  regex_matcher* fresh = pop_regex_stack(s);  // empty: a new matcher
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(regex_pattern(fresh), nullptr);
  regex_matcher* a = regex_new("a");
  for (int i = 0; i < 12; i++) EXPECT_EQ(push_regex_stack(s, regex_new("x")), 1);
  EXPECT_EQ(push_regex_stack(s, a), 1);
  EXPECT_EQ(pop_regex_stack(s), a);
  EXPECT_EQ(s->count, 12);
  regex_free(a);
  regex_free(fresh);
  free_regex_stack(s);  // frees the twelve still held
}

TEST(RegexTest, AccessorsForPatternHolders) {
  regex_matcher* m = regex_new("(a)(b)");
  regex_matcher* other = regex_new(nullptr);
  regex_set_pattern(other, regex_pattern(m));
  m->pattern = nullptr;  // moved: freed by `other` from now on
  EXPECT_EQ(regex_ovector_count(other), 9);
  EXPECT_EQ(regex_exec(other, nullptr, "xab", 0), 3);
  EXPECT_STREQ(regex_capture(other, 2, nullptr), "b");
  FILE* f = tmpfile();
  EXPECT_EQ(regex_save(other, f), 0);  // no pattern text to save
  fclose(f);
  regex_free(other);
  regex_free(m);
}

TEST(RegexTest, RunningOutOfMemoryLeaksNothing) {
  // The library's allocation context is made once per process, on first
  // use, and kept: make it before counting blocks.
  regex_free(regex_new("a"));
  vizev_testing::recording_handler rec;
  uint64_t n = 1;
  for (; n < 500; n++) {
    vizev_testing::failing_allocator fa(n);
    regex_matcher* m = regex_new("(a+)(b)?");
    int parts = m != nullptr ? regex_split(m, nullptr, "xaabyaz", 0, 0, nullptr) : -1;
    bool failed = fa.failed();
    regex_free(m);
    if (!failed) {
      EXPECT_EQ(parts, 6);  // x, aa, b, y, a, z
      EXPECT_EQ(fa.live_blocks(), 0);
      break;
    }
    EXPECT_TRUE(rec.saw(MV_MEMORY)) << n;
    EXPECT_EQ(fa.live_blocks(), 0) << n;
    rec.clear();
  }
  EXPECT_GT(n, 10u);  // the loop went through many failing allocations
  EXPECT_LT(n, 500u);
}

}  // namespace
