// Tests of the linguistic parameter set: the precedence per-language
// variable < general variable < -set_ option, and the argument rules.
#include "mvstd/lingp_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

// Names the fixture unsets before and after each test, so that neither the caller's environment
// nor an earlier test decides a result. Each test then sets the variables it needs, builds a set
// with parse() or new_lingp_info(), reads it back through the getters and releases it with
// free_lingp_info(). A test that sets a further variable must add its name here. Environment names
// are case-sensitive, which is why the french MDIC name is listed in three spellings.
const char* const kVariables[] = {
    "LINGP_LANGUAGE",    "LINGP_MDIC",        "LINGP_WDIC",           "LINGP_STEM",
    "LINGP_LEX_SYNTAX",  "LINGP_TKIZE_TYPE",  "LINGP_MACRO_DIR",      "LINGP_OTAGGER",
    "CASE_SEMANTIC",     "WTAGGER",           "LINGP_french_MDIC",    "LINGP_French_MDIC",
    "LINGP_FRENCH_MDIC", "LINGP_german_MDIC", "LINGP_french_WTAGGER", "LINGP_german_STEM"};

class LingpTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    // unsetenv succeeds for a name that is not set, so the whole list can be cleared blindly.
    for (const char* v : kVariables) unsetenv(v);
  }
  // lingparg over {"prog", args...}.
  static lingp_info* parse(std::vector<std::string> args) {
    // These strings die when parse returns, yet the tests read the values afterwards, so the
    // checks rely on the set having its own copy of the option texts.
    std::string prog = "prog";
    std::vector<char*> argv{prog.data()};
    // Taken by reference: a loop copy would leave argv pointing at a destroyed string.
    for (auto& a : args) argv.push_back(a.data());
    return lingparg(static_cast<int>(argv.size()), argv.data());
  }
  // Building a std::string from null is undefined, so an absent parameter becomes "(null)" and
  // shows up as a failed comparison.
  static std::string str(const char* s) { return s == nullptr ? "(null)" : s; }
};

// Adds one stronger source at a time while the weaker ones stay set: a.mdic gives way to b.mdic,
// then to c.mdic.
TEST_F(LingpTest, PrecedenceOfVariablesAndOptions) {
  setenv("LINGP_LANGUAGE", "french", 1);
  setenv("LINGP_french_MDIC", "a.mdic", 1);
  setenv("LINGP_french_WTAGGER", "fr.wtag", 1);
  lingp_info* info = parse({});
  EXPECT_EQ(str(get_mdic_lingp_info(info)), "a.mdic");
  EXPECT_EQ(str(get_wtagger_lingp_info(info)), "fr.wtag");
  free_lingp_info(info, 0);
  // LINGP_french_MDIC still holds a.mdic here, so reading b.mdic proves that the general variable
  // wins.
  setenv("LINGP_MDIC", "b.mdic", 1);
  info = parse({});
  EXPECT_EQ(str(get_mdic_lingp_info(info)), "b.mdic");
  free_lingp_info(info, 0);
  info = parse({"-set_mdic", "c.mdic"});
  EXPECT_EQ(str(get_mdic_lingp_info(info)), "c.mdic");
  EXPECT_EQ(str(get_language_lingp_info(info)), "french");
  free_lingp_info(info, 0);
}

// The language text goes into the variable name unchanged: "French" looks for LINGP_French_MDIC,
// and LINGP_FRENCH_MDIC is passed over.
TEST_F(LingpTest, PerLanguageVariableKeepsTheLanguageCase) {
  setenv("LINGP_LANGUAGE", "French", 1);
  setenv("LINGP_FRENCH_MDIC", "upper.mdic", 1);
  lingp_info* info = parse({});
  EXPECT_EQ(get_mdic_lingp_info(info), nullptr);
  free_lingp_info(info, 0);
  setenv("LINGP_French_MDIC", "same.mdic", 1);
  info = parse({});
  EXPECT_EQ(str(get_mdic_lingp_info(info)), "same.mdic");
  free_lingp_info(info, 0);
}

TEST_F(LingpTest, LanguageOptionSelectsThePerLanguageVariables) {
  setenv("LINGP_LANGUAGE", "french", 1);
  setenv("LINGP_french_MDIC", "fr.mdic", 1);
  setenv("LINGP_german_MDIC", "de.mdic", 1);
  setenv("LINGP_german_STEM", "de.stem", 1);
  // The last -set_language wins, over both the earlier option and LINGP_LANGUAGE. The per-language
  // lookup must use that final value, so fr.mdic is not picked up.
  lingp_info* info = parse({"-set_language", "english", "-set_language", "german"});
  EXPECT_EQ(str(get_language_lingp_info(info)), "german");
  EXPECT_EQ(str(get_mdic_lingp_info(info)), "de.mdic");
  EXPECT_EQ(str(get_stem_lingp_info(info)), "de.stem");
  free_lingp_info(info, 0);
}

TEST_F(LingpTest, OptionWithoutValueRaisesAndKeepsTheVariable) {
  vizev_testing::recording_handler rec;
  setenv("LINGP_STEM", "env.stem", 1);
  // -set_stem is the last argument and has no value: it raises one error and env.stem stays. The
  // -set_wdic pair before it still takes effect.
  lingp_info* info = parse({"-set_wdic", "w", "-set_stem"});
  EXPECT_TRUE(rec.saw(MV_ERROR, "-set_stem takes an extra argument."));
  EXPECT_EQ(rec.count(), 1u);
  EXPECT_EQ(str(get_stem_lingp_info(info)), "env.stem");
  EXPECT_EQ(str(get_wdic_lingp_info(info)), "w");
  free_lingp_info(info, 0);
  // Forgets the first message, so the next check can only match a new one.
  rec.clear();
  info = parse({"-set_language"});
  EXPECT_TRUE(rec.saw(MV_ERROR, "-set_language takes an extra argument."));
  EXPECT_EQ(get_language_lingp_info(info), nullptr);
  free_lingp_info(info, 0);
}

TEST_F(LingpTest, OptionValueIsAlsoExaminedAsAnOption) {
  // The scan moves on by one argument even after an option has taken its value. So "-set_wdic"
  // becomes the mdic text and is then read as an option itself, taking "x". The words that match
  // no option leave both values alone.
  lingp_info* info = parse({"-set_mdic", "-set_wdic", "x", "unknown", "-other"});
  EXPECT_EQ(str(get_mdic_lingp_info(info)), "-set_wdic");
  EXPECT_EQ(str(get_wdic_lingp_info(info)), "x");
  free_lingp_info(info, 0);
}

TEST_F(LingpTest, EveryParameterHasItsOptionAndGeneralVariable) {
  // One parameter with the two outside sources that can fill it and its accessor pair, so a single
  // loop covers them all.
  struct Row {
    const char* option;
    const char* variable;
    const char* (*get)(const lingp_info*);
    void (*set)(lingp_info*, const char*);
  };
  // CASE_SEMANTIC and WTAGGER carry no LINGP_ prefix in their general form. The language has no
  // row; other tests cover it.
  const Row rows[] = {
      {"-set_mdic", "LINGP_MDIC", get_mdic_lingp_info, set_mdic_lingp_info},
      {"-set_wdic", "LINGP_WDIC", get_wdic_lingp_info, set_wdic_lingp_info},
      {"-set_stem", "LINGP_STEM", get_stem_lingp_info, set_stem_lingp_info},
      {"-set_lex_syntax", "LINGP_LEX_SYNTAX", get_lex_syntax_lingp_info, set_lex_syntax_lingp_info},
      {"-set_tkize_type", "LINGP_TKIZE_TYPE", get_tkize_type_lingp_info, set_tkize_type_lingp_info},
      {"-set_macro_dir", "LINGP_MACRO_DIR", get_macro_dir_lingp_info, set_macro_dir_lingp_info},
      {"-set_otagger", "LINGP_OTAGGER", get_otagger_lingp_info, set_otagger_lingp_info},
      {"-set_case_semantic", "CASE_SEMANTIC", get_case_semantic_lingp_info,
       set_case_semantic_lingp_info},
      {"-set_wtagger", "WTAGGER", get_wtagger_lingp_info, set_wtagger_lingp_info},
  };
  for (const Row& r : rows) {
    // Drops the variable set by the previous row, leaving the option as the only source for the
    // first check.
    clear();
    lingp_info* info = parse({r.option, "opt"});
    EXPECT_EQ(str(r.get(info)), "opt") << r.option;
    free_lingp_info(info, 0);
    setenv(r.variable, "env", 1);
    info = parse({});
    EXPECT_EQ(str(r.get(info)), "env") << r.variable;
    r.set(info, nullptr);  // a null text changes nothing
    EXPECT_EQ(str(r.get(info)), "env");
    r.set(info, "set");
    EXPECT_EQ(str(r.get(info)), "set");
    free_lingp_info(info, 0);
  }
}

TEST_F(LingpTest, NewSetIsEmptyAndPrintShowsSetParameters) {
  lingp_info* info = new_lingp_info();
  EXPECT_EQ(get_language_lingp_info(info), nullptr);
  EXPECT_EQ(get_wtagger_lingp_info(info), nullptr);
  EXPECT_EQ(get_tkize_type_lingp_info(info), nullptr);
  set_language_lingp_info(info, "english");
  set_wtagger_lingp_info(info, "en.wtag");
  set_macro_dir_lingp_info(info, "/m");
  FILE* f = tmpfile();
  // Output follows a fixed order, not the order of the setter calls: the macro directory was set
  // last but prints before WTAGGER. Parameters that are not set get no line.
  print_lingp_info(f, info);
  // A stream open for update needs a repositioning call between writing and reading.
  rewind(f);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) out += buf;
  fclose(f);
  EXPECT_EQ(out, "LINGP_INFO:\nLANGUAGE: english\nMACRO DIRECTORY: /m\nWTAGGER: en.wtag\n");
  free_lingp_info(info, 0);
}

// A free by a non-owner (1 against 5) changes nothing while the count is 2 or more. The owner's
// calls take it from 3 to 2 to 1, and only the last call releases the set.
TEST_F(LingpTest, FreeHonoursReferenceCountAndOwner) {
  lingp_info* info = new_lingp_info();
  info->refcount = 3;
  info->owner = 5;
  free_lingp_info(info, 1);
  EXPECT_EQ(info->refcount, 3);
  free_lingp_info(info, 5);
  EXPECT_EQ(info->refcount, 2);
  free_lingp_info(info, 5);
  EXPECT_EQ(info->refcount, 1);
  free_lingp_info(info, 9);  // below 2: freed whatever the owner
}

}  // namespace
