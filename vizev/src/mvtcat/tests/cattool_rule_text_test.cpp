// Rule text utilities: inflection of marked terms, normalisation of rule
// texts and the macro order of rule list files.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "mvstd/p_catch.h"
#include "mvtcat/cattool/rule_text.h"
#include "mvtcat/tests/cattool_fixture.h"
#include "mvtkzo/case.h"
#include "mvuni/unicode_db.h"
#include "testing/recording_handler.h"

namespace {

// Checks three text utilities on small tables: expansion of "@"-marked terms into their word
// forms, normalisation of rule text, and ordering of rule lines so that a macro comes before its
// users. The fixture loads one language package, its context and a work object for each test, and
// the inflection calls share them. Expected results are whole strings, so a change in commas,
// quotes, form order or blanks shows as a failure. The Greek part depends on a Unicode table
// installed on the machine and is skipped without it.
struct CattoolRuleText : cattool_test::package_files {
  language_pkg* package = nullptr;
  language_pkg_context* context = nullptr;
  language_pkg_work* work = nullptr;
  void SetUp() override {
    // Comes first because the loads below use the path members inherited from the base fixture.
    package_files::SetUp();
    package = load_language_pkg(package_path.c_str());
    context = load_txt_language_pkg_context(context_path.c_str());
    work = new_language_pkg_work();
    ASSERT_NE(package, nullptr);
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override {
    // The work object goes before the package, since freeing it takes the package as an argument.
    free_language_pkg_work(work, package);
    free_language_pkg_context(context, 0);
    free_language_pkg(package, 0);
  }
};

// A marker is "@", an optional letter and an optional ":code". It is cut out, and whatever follows
// it, such as "_C" or ":4:loud:", is repeated after each form: "Dog@N_C" gives "Dog_C" and
// "Dogs_C". Without a letter all forms come out, so "dog@" also yields "dogged".
TEST_F(CattoolRuleText, InflectionTable) {
  struct row {
    const char* rule;
    // With 0, unmarked quoted terms are wrapped as well, so "cat" becomes (OR,"cat"); with 1 they
    // are copied as they stand.
    int marked_only;
    int noun;
    const char* expected;
  };
  const row rows[] = {
      {"(AND,\"dog@N\",\"cat\")", 1, 0, "(AND,(OR,\"dog\",\"dogs\"),\"cat\")"},
      {"(AND,\"dog@N\",\"cat\")", 0, 0, "(AND,(OR,\"dog\",\"dogs\"),(OR,\"cat\"))"},
      {"(AND,_title:\"big dog@N\")", 1, 0, "(AND,(OR,_title:\"big dog\",_title:\"big dogs\"))"},
      {"(OR,\"Dog@N_C\")", 1, 0, "(OR,(OR,\"Dog_C\",\"Dogs_C\"))"},
      {"(OR,\"DOG@N_C\")", 1, 0, "(OR,(OR,\"DOG_C\",\"DOGS_C\"))"},
      {"(OR,\"dog@_C\")", 1, 0, "(OR,(OR,\"dog_C\",\"dogs_C\",\"dogged_C\"))"},
      {"(OR,\"bark@V\":3:,\"dog@\":4:loud:)", 1, 0,
       "(OR,(OR,\"bark\":3:,\"barks\":3:),(OR,\"dog\":4:loud:,\"dogs\":4:loud:,\"dogged\":4:loud:)"
       ")"},
      // The noun flag filters unmarked letters too.
      {"(OR,\"dog@\")", 1, 1, "(OR,(OR,\"dog\",\"dogs\"))"},
      // Field tests, comparisons and macro terms pass unchanged.
      {"(AND,_title:1,_price>5,_t<2.5,_vmac:\"@dog\",\"dog@N\")", 0, 0,
       "(AND,_title:1,_price>5,_t<2.5,_vmac:\"@dog\",(OR,\"dog\",\"dogs\"))"},
      // "@" that is not followed by a marker and the closing quote is text.
      {"(OR,\"a@b.com\")", 1, 0, "(OR,\"a@b.com\")"},
      {"(OR,\"say \\\"big\\\" dog@N\")", 1, 0,
       "(OR,(OR,\"say \\\"big\\\" dog\",\"say \\\"big\\\" dogs\"))"},
      // An unknown language code takes the default package.
      {"(OR,\"dog@N:xx\")", 1, 0, "(OR,(OR,\"dog\",\"dogs\"))"},
  };
  std::string out;
  for (const row& r : rows) {
    // The four null arguments are the per-language lists (codes, packages, contexts, works);
    // without them the single package, context and work further on serve the whole rule.
    EXPECT_EQ(inflect_rule_terms_mcatrules(&out, r.rule, nullptr, nullptr, nullptr, nullptr,
                                           r.marked_only, r.noun, package, context, work, nullptr),
              1);
    EXPECT_EQ(out, r.expected) << r.rule;
  }
  // Per-language lists: a known code picks its entry, others fall back on
  // "en"; without any package the term keeps its text and case mark.
  const std::unordered_map<std::string, int> codes = {{"fr", 0}, {"en", 1}};
  // A package with no entries shows which list was picked: "fr" is index 0, so "dog@N:fr" yields
  // only "dog", while the plain "dog@N" goes to index 1 and gains "dogs".
  language_pkg* empty = new_language_pkg();
  const std::vector<language_pkg*> packages = {empty, package};
  const std::vector<language_pkg_context*> contexts = {context, context};
  const std::vector<language_pkg_work*> works = {work, work};
  inflect_rule_terms_mcatrules(&out, "(OR,\"dog@N:fr\",\"dog@N\")", &codes, &packages, &contexts,
                               &works, 1, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(out, "(OR,(OR,\"dog\"),(OR,\"dog\",\"dogs\"))");
  // With no package at all nothing is wrapped in an OR, although the marked-only flag is 0 here;
  // just the "@N" disappears.
  inflect_rule_terms_mcatrules(&out, "(OR,\"Dog@N_C\",\"x\")", nullptr, nullptr, nullptr, nullptr,
                               0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(out, "(OR,\"Dog_C\",\"x\")");
  // Only the local package is freed here; the other one in the list belongs to the fixture and
  // goes in TearDown.
  free_language_pkg(empty, 0);
}

TEST_F(CattoolRuleText, CasePatterns) {
  // The rows fit a rule on the first two letters: both upper gives 1, both lower gives 0, anything
  // else gives 2. So "DOg" is 1 despite its small g, and a single letter, an empty word or a
  // leading digit is 2.
  const std::pair<const char*, int> rows[] = {{"DOg", 1}, {"dog", 0}, {"Dog", 2},
                                              {"d", 2},   {"", 2},    {"1a", 2}};
  for (const auto& [word, pattern] : rows)
    EXPECT_EQ(case_pattern_bytes_mcatrules(word, lower_case_table(), upper_case_table()), pattern)
        << word;
  unicode_db* db = load_from_txt_unicode_db("/usr/share/unicode/UnicodeData.txt");
  ASSERT_NE(db, nullptr);
  // A database object can exist without usable case data, so one known mapping is tried. It is
  // freed first because GTEST_SKIP leaves the test at once.
  if (db->upper == nullptr || upper_unicode_db('a', db) != 'A') {
    free_unicode_db(db, 0);
    GTEST_SKIP() << "Unicode data not installed";
  }
  const std::pair<std::u16string, int> wide[] = {
      {u"\u0394\u039B", 1}, {u"\u03B4\u03BB", 0}, {u"\u0394\u03BB", 2}, {u"\u0394", 2}};
  for (const auto& [word, pattern] : wide)
    EXPECT_EQ(case_pattern_utf16_mcatrules(reinterpret_cast<const uint16_t*>(word.c_str()), db),
              pattern);
  // With the database the forms take the capitalisation through UTF-16.
  language_pkg* greek = new_language_pkg();
  // The user table gives the key and its variants: Δόξα and δόξες.
  ASSERT_EQ(add_user_language_pkg(greek, write("user", {"\xCE\x94\xCF\x8C\xCE\xBE\xCE\xB1:"
                                                        "\xCE\xB4\xCF\x8C\xCE\xBE\xCE\xB5\xCF\x82"})
                                             .c_str()),
            1);
  std::string out;
  // The stored variant starts with a small delta, but the term has a capital one, so the second
  // form must come out capitalised. These letters take two bytes each in UTF-8, which is why the
  // database is passed as the last argument.
  inflect_rule_terms_mcatrules(&out, "(OR,\"\xCE\x94\xCF\x8C\xCE\xBE\xCE\xB1@_C\")", nullptr,
                               nullptr, nullptr, nullptr, 1, 0, greek, context, work, db);
  EXPECT_EQ(
      out,
      "(OR,(OR,\"\xCE\x94\xCF\x8C\xCE\xBE\xCE\xB1_C\",\"\xCE\x94\xCF\x8C\xCE\xBE\xCE\xB5\xCF\x82"
      "_C\"))");
  free_language_pkg(greek, 0);
  free_unicode_db(db, 0);
}

// Blanks go only outside quotes. Inside, each line-break byte turns into one space, so "\r\n"
// leaves two. An escaped quote does not end a term, but a quote after an escaped backslash does.
// Empty terms vanish together with their comma.
TEST(CattoolRuleTextNormal, NormalizationTable) {
  const std::pair<const char*, const char*> rows[] = {
      {"(AND,  \"a b\",\n \"c\")", "(AND,\"a b\",\"c\")"},
      {"(OR,\"a\",\"\",\"b\")", "(OR,\"a\",\"b\")"},
      {"(OR,\"a\", \"\" ,\"b\")", "(OR,\"a\",\"b\")"},
      {"  \r\n(OR,\"new\r\nline\")\n", "(OR,\"new  line\")"},
      {"(OR,\"a \\\" , b\",  \"c\")", "(OR,\"a \\\" , b\",\"c\")"},
      {"(OR,\"a\\\\\" ,\"c\")", "(OR,\"a\\\\\",\"c\")"},
      {"(NOTINSENT, \"a\" , \"b\")", "(NOTINSENT,\"a\",\"b\")"},
      // Term lists keep their lines, without the white space around breaks.
      {"a b\n   c\r\n\n\t d\n\n", "a b\nc\nd"},
      {"(MAXOC_2, \"a\")", "(MAXOC_2, \"a\")"},
      {"  word", "word"},
  };
  std::string out;
  for (const auto& [text, expected] : rows) {
    EXPECT_EQ(normalize_rule_text_mcatrules(&out, text), 1) << text;
    EXPECT_EQ(out, expected) << text;
  }
  // The string still holds "word" from the last row, so this also proves that text made only of
  // white space clears the output and returns 0.
  EXPECT_EQ(normalize_rule_text_mcatrules(&out, " \r\n\t"), 0);
  EXPECT_EQ(out, "");
}

// Lines read id:name:rule. "b" and "z" use no macro and come first, then "a", which needs "b",
// then "c", which needs both. The second "b" and the blank line appear in neither list. Left over
// are "u", whose macro no line defines, and "p" and "q", which wait for each other.
TEST_F(CattoolRuleText, MacroOrder) {
  const std::string in = write("rules", {
                                            "0:a:(OR,_vmac:\"@b\",\"x\")",
                                            "1:b:(OR,\"y\")",
                                            "",
                                            "2:c:(AND,_vmac:\"@a\",_vmac:\"@b\")",
                                            "3:b:(OR,\"duplicate\")",
                                            "4:u:(OR,_vmac:\"@nowhere\")",
                                            "5:p:(OR,_vmac:\"@q\")",
                                            "6:q:(OR,_vmac:\"@p\")",
                                            "7:z:(OR,\"z\")",
                                        });
  const std::string out = dir.file("ordered");
  std::vector<std::string> left;
  set_p_diag([](const char*) {});
  // The result counts the rules left over, here 3, and matches the size of the list checked below.
  EXPECT_EQ(order_macro_rules_mcatrules(out.c_str(), in.c_str(), &left), 3);
  set_p_diag(nullptr);
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{"1:b:(OR,\"y\")", "7:z:(OR,\"z\")",
                                                     "0:a:(OR,_vmac:\"@b\",\"x\")",
                                                     "2:c:(AND,_vmac:\"@a\",_vmac:\"@b\")"}));
  EXPECT_EQ(left, (std::vector<std::string>{"4:u:(OR,_vmac:\"@nowhere\")", "5:p:(OR,_vmac:\"@q\")",
                                            "6:q:(OR,_vmac:\"@p\")"}));
  // Must exist before the failing call, or its message would not be recorded.
  vizev_testing::recording_handler handler;
  // An input that cannot be opened gives -1, which no count of leftover rules can equal.
  EXPECT_EQ(order_macro_rules_mcatrules(out.c_str(), dir.file("none").c_str()), -1);
  EXPECT_TRUE(handler.saw(0, "Unable to open " + dir.file("none") + ".\n"));
}

}  // namespace
