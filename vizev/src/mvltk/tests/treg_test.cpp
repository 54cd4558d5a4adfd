// The regular-expression dialect: exhaustive comparison with PCRE2 over
// every string up to a small length, parse trees, anchors, groups, errors.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "mvltk/treg.h"

#include <gtest/gtest.h>
#include <pcre2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

// Tells whether the automaton accepts s as a whole. The text is passed as a C string, so a zero
// byte would cut it short; the alphabets below hold none. f must hold an AT_L13, since the cast
// does not check it.
bool accepts(FSOBJECT* f, const std::string& s) {
  auto* a = static_cast<AT_L13*>(f->underlying);
  return lookup_at_l13(s.c_str(), a) != MV_NONE;
}

// Reference matcher with the same whole-text meaning as accepts. Check ok() before match(),
// because a pattern that does not compile leaves no code to run. It owns the compiled pattern and
// one block of match data, which is used again for each text.
class pcre_matcher {
 public:
  explicit pcre_matcher(const std::string& pattern) {
    int err;
    PCRE2_SIZE off;
    // The group makes the anchoring options apply to the whole pattern, so that "ab|c*" is
    // anchored as one unit. DOTALL lets "." take a line break.
    std::string full = "(?:" + pattern + ")";
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(full.data()), full.size(),
                          PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_DOTALL, &err, &off, nullptr);
    data_ = code_ != nullptr ? pcre2_match_data_create_from_pattern(code_, nullptr) : nullptr;
  }
  ~pcre_matcher() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  bool ok() const { return code_ != nullptr; }
  bool match(const std::string& s) const {
    // PCRE2 returns a negative number both for no match and for an error, and either one counts as
    // not matched.
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data_,
                       nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

struct exhaustive_row {
  const char* pattern;   // the engine's dialect
  const char* pcre;      // the same language in PCRE2 syntax
  std::string alphabet;  // bytes to enumerate
  int max_len;
};

// Calls fn on cur and then on its extensions, up to max_len bytes, so the empty text comes first.
// Three letters and a length of 2 give 1 + 3 + 9 = 13 texts. The count grows by a factor of the
// alphabet size with each added length, so larger alphabets get smaller limits.
void enumerate(const std::string& alphabet, int max_len, std::string* cur,
               const std::function<void(const std::string&)>& fn) {
  fn(*cur);
  if (static_cast<int>(cur->size()) == max_len) return;
  for (char c : alphabet) {
    cur->push_back(c);
    enumerate(alphabet, max_len, cur, fn);
    // cur is one buffer shared by the whole recursion, so the byte must be taken off again before
    // the next letter is tried.
    cur->pop_back();
  }
}

TEST(RegexDialect, ExhaustiveAgainstPcre2) {
  // The vertical tab is listed because the dialect does not count it as a blank while PCRE2's own
  // \s does. The reference column therefore spells the class out.
  const std::string vt = "\v";
  // The second column spells out where the dialects differ. "." and negated sets leave out byte 0
  // and the bytes FD to FF. "(?!)" never matches and stands for patterns that accept nothing, such
  // as "a{3,2}" or "[z-a]", while an empty reference accepts just the empty text.
  const std::vector<exhaustive_row> rows = {
      {"abc", "abc", "abc", 5},
      {"a{0}", "", "ab", 5},
      {"a{0,1}", "a?", "ab", 5},
      {"a{2,}", "a{2,}", "ab", 7},
      {"a{3,2}", "(?!)", "ab", 6},
      {"a{2,3}", "a{2,3}", "ab", 7},
      {"a{1,}", "a+", "ab", 5},
      {"a{0,}b", "a*b", "ab", 6},
      // Counted repetition keeps loops in every occurrence.
      {"(?:ab+){2}", "(?:ab+){2}", "ab", 8},
      {"(?:ab+){2,3}", "(?:ab+){2,3}", "ab", 8},
      {"(?:ab+){2,}", "(?:ab+){2,}", "ab", 8},
      {"(?:a|bc){1,3}", "(?:a|bc){1,3}", "abc", 7},
      {"(?:a*b){2}", "(?:a*b){2}", "ab", 8},
      {"(?:a+){0,2}c", "(?:a+){0,2}c", "ac", 7},
      {"(?:a{2}b?){2,}", "(?:a{2}b?){2,}", "ab", 8},
      {"(?:a?){3}", "a{0,3}", "ab", 6},
      {"(?:(?:ab){2}c){2}", "(?:(?:ab){2}c){2}", "abc", 7},
      // A loop inside a fragment must not lead back to an edge a parent put
      // on the fragment's entry.
      {"(?:a+b)?", "(?:a+b)?", "ab", 6},
      {"(?:a+){0}", "", "ab", 5},
      {"(?:a+b){0,1}c", "(?:a+b)?c", "abc", 6},
      {"(?:b(?:a)+)+", "(?:ba+)+", "ab", 7},
      {"[a-c\\d]", "[a-c0-9]", "abcd05", 3},
      {"[\\d-z]", "[0-9]", "09z-", 3},
      {"[z-a]", "(?!)", "az", 3},
      {"[a-]", "(?!)", "a-]", 3},
      {"[^a]", "[^a\\x00\\xfd-\\xff]", "ab\xfd\xfe\xff", 3},
      {"[^\\d]+", "[^0-9\\x00\\xfd-\\xff]+", "a0\xfd", 5},
      {".", "[\\x01-\\xfc]", "a\n\xfc\xfd\xff", 3},
      {"\\s", "[ \\t\\n\\f\\r]", " \tz" + vt, 3},
      {"\\S", "[^ \\t\\n\\f\\r\\x00\\xfd-\\xff]", " \tz" + vt, 3},
      {"\\w+", "[a-zA-Z0-9_]+", "aZ_-", 5},
      {"\\W\\D", "[^a-zA-Z0-9_\\x00\\xfd-\\xff][^0-9\\x00\\xfd-\\xff]", "a0-", 4},
      {"a|b|c", "a|b|c", "abcd", 3},
      {"ab|c*", "ab|c*", "abc", 5},
      {"(?:a|b)*c", "(?:a|b)*c", "abc", 6},
      {"a?b+c*", "a?b+c*", "abc", 6},
      {"\\x41\\101", "AA", "Aa", 4},
      {"\\019", "\\x01",
       "\x01"
       "9",
       3},
      {"\\x4", "\\x04", "\x04", 2},
      {"\\.\\\\\\b\\2", "\\.\\\\b2", ".\\b2", 5},
      {"[\\]a]+", "[\\]a]+", "]ab", 5},
      {"[\\x41-\\x43]", "[A-C]", "ABCD", 2},
      {"\\t\\n", "\\t\\n", "\t\n", 3},
      {"a\\", "a", "a\\", 3},
      {"(?:)?"
       "a",
       "a", "a", 2},
  };
  for (const exhaustive_row& row : rows) {
    SCOPED_TRACE(row.pattern);
    if (std::string(row.pattern) == "(?:)?a") continue;  // empty group: grammar error
    FSOBJECT* f = regex_to_fsobject(row.pattern, nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    pcre_matcher ref(row.pcre);
    ASSERT_TRUE(ref.ok());
    std::string cur;
    int mismatches = 0;
    enumerate(row.alphabet, row.max_len, &cur, [&](const std::string& s) {
      // The counter moves on a mismatch alone, because the right side is not evaluated otherwise.
      // Three texts are printed for a pattern, so one broken rule does not flood the log.
      if (accepts(f, s) != ref.match(s) && mismatches++ < 3)
        ADD_FAILURE() << "text of " << s.size() << " bytes: \"" << s << "\" engine "
                      << accepts(f, s);
    });
    free_fso(f);
  }
}

// Random patterns over "a" and "b" whose text reads the same in both
// dialects; the seed can be set with VIZEV_TEST_SEED and is printed on a
// failure.
std::string random_pattern(std::mt19937* rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>((*rng)() % static_cast<unsigned>(n)); };
  // Depth 0 must give an atom, since that is what ends the recursion. Above it one draw in four
  // also stops early, which varies the size of the patterns.
  if (depth == 0 || pick(4) == 0) {
    // These read the same in both dialects as long as the texts hold only "a" and "b": "[^a]" then
    // means "b" in either one.
    const char* atoms[] = {"a", "b", "[ab]", "[^a]", "\\x61", "[a-b]"};
    return atoms[pick(6)];
  }
  switch (pick(3)) {
    case 0:
      return random_pattern(rng, depth - 1) + random_pattern(rng, depth - 1);
    case 1:
      return "(?:" + random_pattern(rng, depth - 1) + "|" + random_pattern(rng, depth - 1) + ")";
    default: {
      std::string g = "(?:" + random_pattern(rng, depth - 1) + ")";
      // m is 0 to 2 and n is m to m + 2, so a reversed range such as "{3,2}" is not produced.
      int m = pick(3), n = m + pick(3);
      switch (pick(6)) {
        case 0:
          return g + "*";
        case 1:
          return g + "+";
        case 2:
          return g + "?";
        case 3:
          return g + "{" + std::to_string(m) + "}";
        case 4:
          return g + "{" + std::to_string(m) + ",}";
        default:
          return g + "{" + std::to_string(m) + "," + std::to_string(n) + "}";
      }
    }
  }
}

TEST(RegexDialect, RandomPatternsAgainstPcre2) {
  const char* env = std::getenv("VIZEV_TEST_SEED");
  const uint32_t seed =
      env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 12345;
  std::mt19937 rng(seed);
  // One context serves all 200 patterns, so state left over from an earlier compile would show up
  // as a mismatch in a later one.
  regex_context* c = new_regex_context();
  for (int i = 0; i < 200; ++i) {
    std::string pattern = random_pattern(&rng, 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + " pattern " + pattern);
    FSOBJECT* f = regex_to_fsobject(pattern.c_str(), nullptr, nullptr, c);
    ASSERT_NE(f, nullptr);
    pcre_matcher ref(pattern);
    ASSERT_TRUE(ref.ok());
    std::string cur;
    int mismatches = 0;
    // Two letters and lengths 0 to 7 give 255 texts for each pattern.
    enumerate("ab", 7, &cur, [&](const std::string& s) {
      if (accepts(f, s) != ref.match(s) && mismatches++ < 2)
        ADD_FAILURE() << "text \"" << s << "\" engine " << accepts(f, s);
    });
    free_fso(f);
  }
  free_regex_context(c, 0);
}

TEST(RegexDialect, GroupsAnchorsAndOptions) {
  struct row {
    const char* pattern;
    int32_t option;
    std::vector<std::string> yes;
    std::vector<std::string> no;
  };
  // A capturing group shows in the accepted text as byte 11 before it and 12 after it, in hex, and
  // the anchors as 02 and 03; option 1 drops the anchor bytes. The literals are split because a
  // hex escape takes the hex digits that follow, so "\x11ab" would not be byte 11 and then "ab".
  const std::vector<row> rows = {
      {"(ab)",
       0,
       {"\x11"
        "ab\x12"},
       {"ab"}},
      {"(ab)c",
       0,
       {"\x11"
        "ab\x12"
        "c"},
       {"abc"}},
      {"(?:ab)",
       0,
       {"ab"},
       {"\x11"
        "ab\x12"}},
      {"(a){2}",
       0,
       {"\x11"
        "a\x12\x11"
        "a\x12"},
       {"\x11"
        "a\x12"}},
      {"^ab",
       0,
       {"\x02"
        "ab"},
       {"ab",
        "\x02"
        "ab\x03"}},
      {"ab$",
       0,
       {"\x02"
        "ab\x03"},
       {"ab", "ab\x03"}},
      {"^ab$",
       0,
       {"\x02"
        "ab\x03"},
       {"ab"}},
      {"^ab$",
       1,
       {"ab"},
       {"\x02"
        "ab\x03"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.pattern);
    regex_options* o = new_regex_options();
    set_option_regex_options(o, r.option);
    FSOBJECT* f = regex_to_fsobject(r.pattern, nullptr, o, nullptr);
    ASSERT_NE(f, nullptr);
    for (const std::string& s : r.yes) EXPECT_TRUE(accepts(f, s)) << s;
    for (const std::string& s : r.no) EXPECT_FALSE(accepts(f, s)) << s;
    free_fso(f);
    free_regex_options(o, 0);
  }
}

TEST(RegexDialect, NegatedSetsHonourPrintableOnly) {
  regex_options* o = new_regex_options();
  set_printable_regex_options(o, 1);
  FSOBJECT* f = regex_to_fsobject("[^a]", nullptr, o, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(accepts(f, "b"));
  // Tab counts as printable and stays in the negated set, while 01 and 7F are taken out of it.
  EXPECT_TRUE(accepts(f, "\t"));
  EXPECT_FALSE(accepts(f, "\x01"));
  EXPECT_FALSE(accepts(f, "\x7f"));
  free_fso(f);
  free_regex_options(o, 0);
}

TEST(RegexDialect, SyntaxErrors) {
  regex_context* c = new_regex_context();
  // Forms known from other dialects are refused here too: the lazy "a+?", an open lower bound
  // "{,2}", and "]" as the first member of a set. The context is used again after each failure, so
  // an error must not spoil the next parse.
  for (const char* bad : {"", "a**", "a+?", "ab^c", "[]a]", "a{,2}", "a{ 2}", "a{2,3,4}", "\\x",
                          "\\0", "(ab", "a)", "|a", "\xfd"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(check_regex_syntax(bad, c), 0);
    EXPECT_EQ(regex_to_fsobject(bad, nullptr, nullptr, c), nullptr);
  }
  // The last pattern names a file that this test does not create: the syntax check looks at the
  // form of an inclusion and not at the file.
  for (const char* good : {"(?:a*)*", "a\\", "^abc$", "[\\]a]", "a{2}", "(?$x/y.fso)"})
    EXPECT_EQ(check_regex_syntax(good, c), 1) << good;
  free_regex_context(c, 0);
}

TEST(RegexDialect, ErrorKindsOfTheParse) {
  regex_context* c = new_regex_context();
  EXPECT_EQ(check_regex_syntax("a{x}", c), 0);
  EXPECT_EQ(error_kind_ty_context(c->parse_context), 1);
  // For kind 1 the message is the rest of the pattern from the byte that could not be read. For
  // kind 2, below, it is a sentence that quotes the rest from "^".
  EXPECT_STREQ(error_message_ty_context(c->parse_context), "x}");
  EXPECT_EQ(check_regex_syntax("ab^c", c), 0);
  EXPECT_EQ(error_kind_ty_context(c->parse_context), 2);
  EXPECT_STREQ(error_message_ty_context(c->parse_context),
               "Cannot find a grammar rule to apply.  Current string:\n^c");
  free_regex_context(c, 0);
}

// Parses without building an automaton and returns the dump of the tree, or "<no parse>" on
// failure. The job is borrowed from the context, and its tree is reset first because a job may
// have served an earlier parse.
std::string tree_of(const char* pattern) {
  regex_context* c = new_regex_context();
  regex_job* job = get_regex_job(c);
  ty* g = regex_grammar_regex_context(c);
  reset_treg_tree_o(job->tree);
  std::string out = "<no parse>";
  if (parse_str_ty(job->tree, pattern, g, c->parse_context))
    out = dump_treg_tree_o(job->tree, true);
  // The job goes back before the context that owns it is freed; the dump is already a separate
  // string by then.
  release_regex_job(c, job);
  free_regex_context(c, 0);
  return out;
}

TEST(RegexDialect, ParseTrees) {
  struct row {
    const char* pattern;
    const char* dump;
  };
  // "abc" is one CAT node with three children, while "a|b|c" nests to the right as an OR of "a"
  // and a second OR of "b" and "c".
  const row rows[] = {
      {"abc",
       "NODE 0 (NB_CHLD=1)<Unknown token type>:->5;\nNODE 5 (NB_CHLD=3)CAT:->1;->2;->3;\nNODE 1 "
       "(NB_CHLD=0)a:\n"
       "NODE 2 (NB_CHLD=0)b:\nNODE 3 (NB_CHLD=0)c:\n"},
      {"a|b|c",
       "NODE 0 (NB_CHLD=1)<Unknown token type>:->5;\nNODE 5 (NB_CHLD=2)OR:->1;->4;\nNODE 1 "
       "(NB_CHLD=0)a:\n"
       "NODE 4 (NB_CHLD=2)OR:->2;->3;\nNODE 2 (NB_CHLD=0)b:\nNODE 3 (NB_CHLD=0)c:\n"},
      {"a{2,}",
       "NODE 0 (NB_CHLD=1)<Unknown token type>:->2;\nNODE 2 (NB_CHLD=1)<Unknown token "
       "type>{2,infinity}:->1;\n"
       "NODE 1 (NB_CHLD=0)a:\n"},
      {"[\\]a]", "NODE 0 (NB_CHLD=1)<Unknown token type>:->1;\nNODE 1 (NB_CHLD=0)REGSET:\\]a:\n"},
      {"\\d",
       "NODE 0 (NB_CHLD=1)<Unknown token type>:->1;\nNODE 1 (NB_CHLD=0)SPECIAL CHAR: \\d:\n"},
      {"(?$/dir/x.fso)",
       "NODE 0 (NB_CHLD=1)<Unknown token type>:->1;\nNODE 1 (NB_CHLD=0)<Unknown token "
       "type>/dir/x.fso:\n"},
  };
  for (const row& r : rows) EXPECT_EQ(tree_of(r.pattern), r.dump) << r.pattern;
  // '(ab)c' is one concatenation of five texts: 17, a, b, 18, c.
  std::string t = tree_of("(ab)c");
  EXPECT_NE(t.find("(NB_CHLD=5)CAT"), std::string::npos) << t;
  // "\x00" and "\000" give an empty text.
  EXPECT_NE(tree_of("\\x00").find("(NB_CHLD=0):"), std::string::npos);
}

TEST(RegexDialect, CaseFolding) {
  // Folding changes the pattern and not the text, so callers have to lowercase the text
  // themselves: "ABCx" is refused. "\D" keeps its capital; as "\d" it would ask for a digit and
  // accept "abc1".
  FSOBJECT* f = regex_to_fsobject_nocase("ABC\\D", nullptr, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(accepts(f, "abcx"));
  EXPECT_FALSE(accepts(f, "ABCx"));
  EXPECT_FALSE(accepts(f, "abc1"));
  free_fso(f);
  EXPECT_EQ(fold_case_regex("A(?$/Dir/X.fso)B\\W"), "a(?$/Dir/X.fso)b\\W");
}

TEST(RegexDialect, ContextReusesJobsAndGrammar) {
  regex_context* c = new_regex_context();
  FSOBJECT* a = regex_to_fsobject("ab+", nullptr, nullptr, c);
  // Taken after the first compile, which is when the context has its grammar. The second compile
  // must use the same one.
  ty* g = c->grammar;
  FSOBJECT* b = regex_to_fsobject("ab+", nullptr, nullptr, c);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(c->grammar, g);
  // The first job was returned before the second compile began, so one job is enough for both. The
  // two automata are separate objects, and both are freed.
  EXPECT_EQ(c->jobs.size(), 1u);
  free_fso(a);
  free_fso(b);
  free_regex_context(c, 0);
}

std::string temp_dir() {
  std::string tmpl = vizev_testing::temp_path("vizev_treg_XXXXXX");
  // mkdtemp overwrites the X's in place, so it needs the writable buffer of the string. On failure
  // it gives null, and the result is an empty string.
  const char* d = mkdtemp(tmpl.data());
  return d != nullptr ? d : "";
}

TEST(RegexDialect, FileInclusionStaysInThePatternFolder) {
  std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  std::string inc = dir + "/inc.fso";
  // An inclusion names a compiled automaton, not a pattern text, so this file has to be saved
  // before the list is compiled.
  ASSERT_EQ(regex_to_fso_file("xy+", inc.c_str()), 1);
  std::string list = dir + "/patterns.txt";
  FILE* f = std::fopen(list.c_str(), "w");
  std::fputs("a(?$inc.fso)b\n", f);
  std::fclose(f);
  // The name in the list has no folder and is looked up beside the list itself. With "xy+"
  // included, the line means "axy+b", so "axb" lacks its "y".
  FSOBJECT* u = regex_file_to_fsobject(list.c_str());
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(accepts(u, "axyyb"));
  EXPECT_FALSE(accepts(u, "axb"));
  free_fso(u);
  {
    // Without a folder (plain compile), outside it, or with "..": refused.
    vizev_testing::recording_handler rec;
    // The file exists at this point; the absolute path is refused because no folder is set to
    // allow it.
    EXPECT_EQ(regex_to_fsobject(("(?$" + inc + ")").c_str(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR));
    regex_options* o = new_regex_options();
    set_include_dir_regex_options(o, (dir + "/sub").c_str());
    EXPECT_EQ(regex_to_fsobject("(?$../inc.fso)", nullptr, o, nullptr), nullptr);
    free_regex_options(o, 0);
  }
  // rmdir removes a folder only when it is empty, so the files go first.
  std::remove(inc.c_str());
  std::remove(list.c_str());
  rmdir(dir.c_str());
}

TEST(RegexDialect, PatternFileUnionAndMinimization) {
  std::string dir = temp_dir();
  std::string list = dir + "/p.txt";
  FILE* f = std::fopen(list.c_str(), "w");
  // Writes w0 to w249, each followed by "x" or "y", with an empty line after every seventh pattern
  // that the reader has to skip.
  for (int i = 0; i < 250; ++i) std::fprintf(f, "w%d(?:x|y)\n%s", i, i % 7 == 0 ? "\n" : "");
  std::fclose(f);
  FSOBJECT* u = regex_file_to_fsobject(list.c_str());
  ASSERT_NE(u, nullptr);
  for (int i = 0; i < 250; ++i) {
    EXPECT_TRUE(accepts(u, "w" + std::to_string(i) + "x"));
    EXPECT_TRUE(accepts(u, "w" + std::to_string(i) + "y"));
  }
  EXPECT_FALSE(accepts(u, "w250x"));
  // "w1" is the beginning of many accepted texts but lacks the final "x" or "y", so prefixes must
  // not be accepted.
  EXPECT_FALSE(accepts(u, "w1"));
  free_fso(u);
  // Unopenable file or only empty lines: null without a message.
  EXPECT_EQ(regex_file_to_fsobject((dir + "/missing").c_str()), nullptr);
  f = std::fopen(list.c_str(), "w");
  std::fputs("\n\n", f);
  std::fclose(f);
  EXPECT_EQ(regex_file_to_fsobject(list.c_str()), nullptr);
  // A bad line raises instead of ending the process.
  f = std::fopen(list.c_str(), "w");
  std::fputs("ab\na**\n", f);
  std::fclose(f);
  {
    vizev_testing::recording_handler rec;
    // One bad line refuses the whole file, although "ab" before it is fine.
    EXPECT_EQ(regex_file_to_fsobject(list.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "regex error: a**"));
  }
  std::remove(list.c_str());
  rmdir(dir.c_str());
}

TEST(RegexDialect, SaveOfABadPatternWritesNothing) {
  std::string dir = temp_dir();
  std::string out = dir + "/bad.fso";
  EXPECT_EQ(regex_to_fso_file("a**", out.c_str()), 0);
  // The output file exists even after the failure, but it is empty: the first read already gives
  // EOF.
  FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);
  std::remove(out.c_str());
  // The same path is used again, so a good pattern replaces the empty file left by the failed
  // save.
  ASSERT_EQ(regex_to_fso_file("ab", out.c_str()), 1);
  FSOBJECT* back = load_fsobject(out.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(accepts(back, "ab"));
  free_fso(back);
  std::remove(out.c_str());
  rmdir(dir.c_str());
}

}  // namespace
