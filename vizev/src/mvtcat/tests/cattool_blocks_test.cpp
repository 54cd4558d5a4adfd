// Category block files: term lines, blocks and the rules they give.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "mvstd/p_catch.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/vdir_tree.h"
#include "mvtcat/cattool/category_blocks.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/cattool_fixture.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"

namespace {

// Adds a thesaurus file to the package and context files of the base fixture. Its one line is a
// group of related words joined by colons, and the compile calls in the tests take the path, not
// loaded data.
struct CattoolBlocks : cattool_test::package_files {
  std::string thesaurus_path;
  // The base step comes first because it writes the package and the context that the tests pass
  // along with the thesaurus.
  void SetUp() override {
    package_files::SetUp();
    thesaurus_path = write("thesaurus", {"car:auto:automobile"});
  }
  // Counts the names in a folder other than "." and "..". A folder that can't be opened gives 0,
  // the same as an empty one, so a caller that expects 0 has to know that the folder exists.
  static size_t entries(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
      closedir(d);
    }
    return n;
  }
};

// Checks how one line splits into marker, text and flags. The text is cut after its last blank or
// hyphen, and that character stays with the head: "big dog" gives "big " and "dog", "well-known"
// gives "well-" and "known".
TEST_F(CattoolBlocks, TermLinesParseIntoTheirKinds) {
  struct row {
    const char* line;
    int default_inflection;
    const char* marker;
    const char* text;
    const char* head;
    const char* last;
    int inflect, noun, verb, related;
  };
  // The second column is the default inflection. "**well-known" takes it over and is inflected,
  // while the "!" of "*x-ray!" turns it off and "+plain" ignores it. A bare "@" as in "sports
  // car@" asks for inflection without choosing noun or verb.
  const row rows[] = {
      {"big dog@N", 0, "", "big dog", "big ", "dog", 1, 1, 0, 0},
      {"+big dog@N", 0, "+", "big dog", "big ", "dog", 0, 0, 0, 0},  // "+" is never inflected
      {"--cat@v", 0, "--", "cat", "", "cat", 0, 0, 0, 0},
      {"-bark@V", 0, "-", "bark", "", "bark", 1, 0, 1, 0},
      {"**well-known", 1, "**", "well-known", "well-", "known", 1, 0, 0, 0},
      {"*x-ray!", 1, "*", "x-ray", "x-", "ray", 0, 0, 0, 0},
      {"+plain", 1, "+", "plain", "", "plain", 0, 0, 0, 0},
      {"?maybe~", 0, "?", "maybe", "", "maybe", 0, 0, 0, 1},
      {"sports car@", 0, "", "sports car", "sports ", "car", 1, 0, 0, 0},
  };
  // One record serves all rows, so the parser has to reset the fields it doesn't set: "-bark@V"
  // leaves verb at 1, and the next row expects 0 again.
  mcat_term_line r;
  for (const row& x : rows) {
    parse_term_line_mcatrules(&r, x.line, x.default_inflection);
    EXPECT_EQ(r.marker, x.marker) << x.line;
    EXPECT_EQ(r.text, x.text) << x.line;
    EXPECT_EQ(r.head, x.head) << x.line;
    EXPECT_EQ(r.last_word, x.last) << x.line;
    EXPECT_EQ(r.inflect, x.inflect) << x.line;
    EXPECT_EQ(r.noun, x.noun) << x.line;
    EXPECT_EQ(r.verb, x.verb) << x.line;
    EXPECT_EQ(r.thesaurus, x.related) << x.line;
  }
  // A line that is itself a rule is kept as written. The "@N" inside the quotes stays in the text,
  // and the default inflection of 1 has no effect on it.
  parse_term_line_mcatrules(&r, "(AND,\"a@N\",\"b\")", 1);
  EXPECT_EQ(r.rule_line, 1);
  EXPECT_EQ(r.text, "(AND,\"a@N\",\"b\")");
  EXPECT_EQ(r.inflect, 0);
}

// Runs the conversion from term text to rule directly on loaded data, without a category file
// around it. Required and negated terms become direct operands of an AND, and plain terms are
// gathered in an OR under a minimum.
TEST_F(CattoolBlocks, TermTextsBecomeRules) {
  language_pkg* p = load_language_pkg(package_path.c_str());
  language_pkg_context* c = load_txt_language_pkg_context(context_path.c_str());
  language_pkg_work* w = new_language_pkg_work();
  ASSERT_NE(p, nullptr);
  // In the row with a to e, "--c" becomes a bare NOT, "-d" a NOT around MIN_1, a and b share one
  // MIN_1 group, and "**e" opens a second group in the same OR. A single plain term or a single
  // rule line gets no MIN around it.
  const std::pair<const char*, const char*> rows[] = {
      {"-x", "(AND,(NOT,(MIN_1,\"x\")))"},
      {"+big dog@N", "(AND,\"big dog\")"},
      {"big dog@N", "(OR,\"big dog\",\"big dogs\")"},
      {"(AND,\"a\",\"b\")", "(AND,\"a\",\"b\")"},
      {"(AND,\"a\",\"b\")\r\n(OR,\"c\")", "(OR,(MIN_1,(AND,\"a\",\"b\"),(OR,\"c\")))"},
      {"a\nb\n--c\n-d\n**e",
       "(AND,(NOT,\"c\"),(NOT,(MIN_1,\"d\")),(OR,(MIN_1,\"a\",\"b\"),(MIN_1,\"e\")))"},
      {"_title:\"x\"\n(OR,\"y\")\nz!", "(OR,(MIN_1,_title:\"x\",(OR,\"y\"),\"z\"))"},
      {"bark@V\n+zebra", "(AND,\"zebra\",(OR,(MIN_1,(OR,\"bark\",\"barks\"))))"},
  };
  // The string is reused from row to row, and the exact comparison holds only because a call
  // replaces the former rule and doesn't append to it.
  std::string rule;
  for (const auto& [text, expected] : rows) {
    // The last two arguments are the default inflection and the ratio. With a ratio of 0 the plain
    // terms get a minimum of 1.
    EXPECT_EQ(terms_to_rule_mcatrules(&rule, text, p, w, c, nullptr, 0, 0), 1);
    EXPECT_EQ(rule, expected) << text;
  }
  // The ratio sets the divisor: 100 / 50 = 2 gives MIN_2 over four terms.
  terms_to_rule_mcatrules(&rule, "a\nb\nc\nd", p, w, c, nullptr, 0, 50);
  EXPECT_EQ(rule, "(OR,(MIN_2,\"a\",\"b\",\"c\",\"d\"))");
  // Default inflection expands plain terms (a word without forms stays).
  terms_to_rule_mcatrules(&rule, "dog\nzebra\n+dog", p, w, c, nullptr, 1, 0);
  // "dog" has no "@N" here, so the verb form "dogged" comes in beside "dogs". "+dog" stays a
  // single form and moves out of the counted group into the AND.
  EXPECT_EQ(rule, "(AND,\"dog\",(OR,(MIN_1,(OR,\"dog\",\"dogs\",\"dogged\"),\"zebra\")))");
  // The handler is set up just before the failing call, so that the message about the ratio of 150
  // is recorded and can be looked up afterwards.
  vizev_testing::recording_handler handler;
  EXPECT_EQ(terms_to_rule_mcatrules(&rule, "a", p, w, c, nullptr, 0, 150), 0);
  EXPECT_TRUE(handler.saw(0, "Ratio 150 is out of range (1 to 100).\n"));
  // The work data is freed with the package as an argument, so the package has to be freed after
  // it.
  free_language_pkg_work(w, p);
  free_language_pkg_context(c, 0);
  free_language_pkg(p, 0);
}

// Sends a whole category file through the compiler and checks the rule lines, the messages for
// skipped blocks and the folders left behind. A bad block costs its own rule but neither ends the
// run nor changes the result of 1.
TEST_F(CattoolBlocks, BlockFileGivesRuleLinesAndSkipsBadBlocks) {
  // The keywords come in mixed case on purpose: "Category", "CATEGORY" and "category" all open a
  // block. Four good blocks and four bad ones are mixed so that the good block "Only" follows the
  // bad ones.
  const std::string input = write("cats", {
                                              "Category:Animals",
                                              "Ratio: 50",
                                              "a",
                                              "b",
                                              "c",
                                              "d",
                                              "-x",
                                              "Endcategory",
                                              "CATEGORY:Pets",
                                              "MIN: 2",
                                              "+big dog@N",
                                              "dog@N",
                                              "cat",
                                              "*hamster",
                                              "ENDCATEGORY",
                                              "category:Whole",
                                              "ratio: 10",
                                              "(AND,\"x\",\"y\")",
                                              "endcategory",
                                              "Category:NoNumbers",
                                              "a",
                                              "Endcategory",
                                              "Category:MinZero",
                                              "Min: 0",
                                              "a",
                                              "Endcategory",
                                              "Category:BigRatio",
                                              "Ratio: 150",
                                              "a",
                                              "Endcategory",
                                              "Category:TooFew",
                                              "Min: 3",
                                              "a",
                                              "Endcategory",
                                              "Category:Only",
                                              "Ratio: 0",
                                              "-x",
                                              "Endcategory",
                                              "",
                                          });
  const std::string output = dir.file("rules");
  const std::string tmp = dir.file("tmp");
  // TMPDIR will point to this new, empty folder, so whatever the compiler leaves there can be
  // counted at the end.
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  // The value is copied into a string because setenv may make the pointer from getenv stale. Later
  // the pointer itself is used just to tell whether the variable was set at all.
  const char* old_tmp = std::getenv("TMPDIR");
  std::string saved = old_tmp != nullptr ? old_tmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  std::vector<std::string> diag;
  // The diagnostic hook is a lambda without captures, which can't reach a local vector but can
  // reach a static pointer. The pointer is set anew on each run, since the vector it names lives
  // only as long as the test body.
  static std::vector<std::string>* sink = nullptr;
  sink = &diag;
  set_p_diag([](const char* text) { sink->push_back(text); });
  std::vector<std::string> skipped;
  const int ok =
      compile_category_file_mcatrules(output.c_str(), input.c_str(), package_path.c_str(),
                                      context_path.c_str(), thesaurus_path.c_str(), 0, &skipped);
  // The hook and TMPDIR are put back before the first assertion on the result. A failed ASSERT
  // returns from the test at once and would otherwise leave a hook that writes to a destroyed
  // vector.
  set_p_diag(nullptr);
  if (old_tmp != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_EQ(ok, 1);
  // Numbers are given to accepted blocks alone: "Only" is the eighth block of the input but gets
  // 3. Animals has four plain terms and a ratio of 50, so 4 / (100 / 50) = 2. In Whole the single
  // rule line passes unchanged, whatever its ratio.
  EXPECT_EQ(lines_of(output),
            (std::vector<std::string>{
                "0:Animals:(AND,(NOT,(MIN_1,\"x\")),(OR,(MIN_2,\"a\",\"b\",\"c\",\"d\")))",
                "1:Pets:(AND,\"big dog\",(OR,(MIN_3,(OR,\"dog\",\"dogs\"),\"cat\",\"hamster\")))",
                "2:Whole:(AND,\"x\",\"y\")",
                "3:Only:(AND,(NOT,(MIN_1,\"x\")))",
            }));
  // The position in a message is that of the block's opening line, counted from 1. Adding or
  // removing an input line above a bad block therefore changes the expected text.
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "Category block \"NoNumbers\" at line 20 is incomplete; skipped.\n",
                         "Category block \"MinZero\" at line 23 has a minimum below 1; skipped.\n",
                         "Category block \"BigRatio\" at line 27 has a ratio outside 0 to 100; "
                         "skipped.\n",
                         "Category block \"TooFew\" at line 31 has a minimum larger than its "
                         "number of plain terms; skipped.\n",
                     }));
  // Each message goes to the caller's list and to the diagnostic hook, with the same text and in
  // the same order.
  EXPECT_EQ(diag, skipped);
  // The intermediate file lived in a private folder that is gone again.
  EXPECT_EQ(entries(tmp), 0u);
  // The exact count would also rise if a work file were left beside the output.
  EXPECT_EQ(entries(dir.path()), 7u);  // cs, en.pkg, ctx, thesaurus, cats, rules, tmp
}

// Uses real synsets as the thesaurus and checks that "~" brings in each word that shares a synset
// with the last word of the term. It is skipped where the data isn't installed.
TEST_F(CattoolBlocks, RelatedTermsComeFromWordNetSynsets) {
  const auto synsets = cattool_test::wordnet_synsets("car");
  if (synsets.empty()) GTEST_SKIP() << "WordNet data not installed";
  std::vector<std::string> lines;
  // A set, because a word may share more than one synset with "car" and is expected once. "car"
  // itself is left out, since the term as written already covers it.
  std::set<std::string> expected;
  for (const auto& s : synsets) {
    std::string line;
    for (const std::string& w : s) {
      // Joins a synset with colons, the same form as the thesaurus line written in SetUp.
      line += (line.empty() ? "" : ":") + w;
      if (w != "car") expected.insert(w);
    }
    lines.push_back(line);
  }
  const std::string wordnet = write("wordnet", lines);
  const std::string input =
      write("cats", {"Category:Vehicles", "Ratio: 100", "red car~", "Endcategory"});
  const std::string output = dir.file("rules");
  ASSERT_EQ(compile_category_file_mcatrules(output.c_str(), input.c_str(), package_path.c_str(),
                                            context_path.c_str(), wordnet.c_str(), 0),
            1);
  const std::vector<std::string> got = lines_of(output);
  ASSERT_EQ(got.size(), 1u);
  // The prefix stops before the number after MIN_, which depends on how many related terms the
  // installed data gives.
  const std::string prefix = "0:Vehicles:(OR,(MIN_";
  ASSERT_EQ(got[0].compare(0, prefix.size(), prefix), 0) << got[0];
  // The term itself, then "head related" for each related term (the head
  // keeps its blank, so two blanks separate them).
  std::set<std::string> terms;
  // Searching for the comma from the end of the prefix steps over that number and leaves the
  // operands. The assertion above makes sure that the prefix is really there.
  std::string rest = got[0].substr(got[0].find(',', prefix.size()));
  size_t at = 0;
  // Takes the quoted terms one by one. Moving past the closing quote makes the next search land on
  // an opening one, which works as long as no term holds a quote itself.
  while ((at = rest.find('"', at)) != std::string::npos) {
    size_t end = rest.find('"', at + 1);
    terms.insert(rest.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  std::set<std::string> want = {"red car"};
  for (const std::string& e : expected) want.insert("red  " + e);
  EXPECT_EQ(terms, want);
  // Guards against a comparison that passes with hardly any related terms in it.
  EXPECT_GE(want.size(), 5u);
}

// Each row spoils one input and leaves the others good, so the message can be tied to that input.
// A null path and a path that can't be opened give different messages.
TEST_F(CattoolBlocks, MissingResourcesAreRaised) {
  vizev_testing::recording_handler handler;
  const std::string out = dir.file("out");
  const std::string in = write("in", {"Category:A", "Ratio: 1", "a", "Endcategory"});
  struct row {
    const char* input;
    const char* package;
    const char* context;
    const char* related;
    std::string message;
  };
  // Nothing writes a file of this name, so opening it for reading fails.
  const std::string missing = dir.file("missing");
  const row rows[] = {
      {in.c_str(), nullptr, context_path.c_str(), thesaurus_path.c_str(),
       "Stemming data not defined.\n"},
      {in.c_str(), package_path.c_str(), context_path.c_str(), nullptr, "Thesaurus not defined.\n"},
      {in.c_str(), missing.c_str(), context_path.c_str(), thesaurus_path.c_str(),
       "Unable to open stemming data.\n"},
      {in.c_str(), package_path.c_str(), context_path.c_str(), missing.c_str(),
       "Unable to open thesaurus.\n"},
      {nullptr, package_path.c_str(), context_path.c_str(), thesaurus_path.c_str(),
       "No input file specified.\n"},
      {missing.c_str(), package_path.c_str(), context_path.c_str(), thesaurus_path.c_str(),
       "Unable to open " + missing + ".\n"},
  };
  for (const row& r : rows) {
    // Without clearing, the last message could be one left over from the row before.
    handler.clear();
    EXPECT_EQ(
        compile_category_file_mcatrules(out.c_str(), r.input, r.package, r.context, r.related, 0),
        0);
    EXPECT_EQ(handler.last().message, r.message);
  }
  // lines_of gives an empty list for a file that is missing as well as for an empty one, so this
  // accepts both but no rule line.
  EXPECT_TRUE(lines_of(out).empty());
  // Starts with some text so that the empty string after the failed call shows that the rule is
  // cleared on failure.
  std::string rule = "x";
  // A null thesaurus is refused even though "a" asks for no related terms.
  EXPECT_EQ(expand_terms_to_rule_mcatrules(&rule, "a", package_path.c_str(), context_path.c_str(),
                                           nullptr, 0, 0),
            0);
  EXPECT_EQ(rule, "");
  EXPECT_EQ(expand_terms_to_rule_mcatrules(&rule, "dog@N", package_path.c_str(),
                                           context_path.c_str(), thesaurus_path.c_str(), 0, 0),
            1);
  EXPECT_EQ(rule, "(OR,\"dog\",\"dogs\")");
}

}  // namespace

// A directory structure built with a language package, its context and a
// thesaurus: the category list holds each block's terms expanded, as the
// block converter gives them.
TEST_F(CattoolBlocks, DirectoryStructureWithStemmingExpandsItsBlocks) {
  // The build takes the tokenizer as a file path, so the test's tokenizer is saved first and its
  // copy in memory can be freed before the build.
  const std::string tokenizer_path = dir.file("words.tkzo");
  tokenizer_o* t = catmatch_test::word_tokenizer();
  ASSERT_EQ(save_tokenizer_o(tokenizer_path.c_str(), t), 1);
  free_tokenizer_o(t, 0);
  // The two rule lines are plain terms, so the ratio of 50 gives 2 / (100 / 50) = 1 and thus
  // MIN_1.
  const std::string structure =
      write("pets.xml", {"<MorvantaDirectoryStructureV2>", "<Topic>", "<StringID>pets</StringID>",
                         "<Ratio p=\"50\"/>", "<Rules>", "dog@N", "cat", "</Rules>", "</Topic>"});
  mcatobj* o = build_mcatobj_from_vdir(
      structure.c_str(), package_path.c_str(), context_path.c_str(), thesaurus_path.c_str(),
      tokenizer_path.c_str(), nullptr, nullptr, nullptr, 10, 0, nullptr, nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->category_count, 1u);
  free_mcatobj(o, 0);
  // The build leaves the category list beside the structure file, under its name plus a suffix.
  // The StringID supplies the category name in it.
  EXPECT_EQ(lines_of(structure + ".tmpdir2"),
            (std::vector<std::string>{"0:pets:(OR,(MIN_1,(OR,\"dog\",\"dogs\"),\"cat\"))"}));
}
