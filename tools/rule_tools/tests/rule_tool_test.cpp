// rule_tool run as a process: every input error names its file and line and
// leaves no output file; compiled entity rules, concept sets, category
// objects and fact rules find what their sources say, at the byte offsets where the texts
// hold them (found here with std::string::find); bad command lines end with
// status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct run_result {
  int status = -1;
  std::string out, err;
};

class RuleTool : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    char name[] = "/tmp/rule_tool_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string put(const std::string& name, const std::string& text) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

  // Runs the tool in the test folder with the arguments (already quoted
  // where needed) and the standard input given.
  run_result run(const std::string& args, const std::string& input = "") {
    const std::string in = put("stdin.txt", input);
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    const std::string cmd = "cd '" + dir.string() + "' && '" RULE_TOOL "' " + args + " <'" + in +
                            "' >'" + out + "' 2>'" + err + "'";
    run_result r;
    const int w = std::system(cmd.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
};

// A match line for the text found in `text` (first and last byte).
std::string match_line(int line, const std::string& text, const std::string& found,
                       const std::string& concept_name) {
  const size_t at = text.find(found);
  EXPECT_NE(at, std::string::npos) << found;
  return std::to_string(line) + "\t" + std::to_string(at) + "\t" +
         std::to_string(at + found.size() - 1) + "\t" + concept_name + "\t" + found + "\n";
}

TEST_F(RuleTool, EntityRuleErrorsNameFileAndLine) {
  struct row {
    const char* what;
    std::string text, message;
  } rows[] = {
      {"no colon", "# c\n\nGADGET steam engine\n", "bad.rules:3: expected \"CONCEPT: LABEL...\""},
      {"bad name", "OK: word\nTWO WORDS: x\n",
       "bad.rules:2: a concept name is made of letters, digits, '_' and '-'"},
      {"no labels", "OK: word\nEMPTY:   \n", "bad.rules:2: the rule has no labels"},
      {"bare colon tag", "X: : engine\n", "bad.rules:1: a tag label is ':' and a tag name"},
      {"no rule", "# only a comment\n", "bad.rules:1: the file holds no rule"},
      {"unknown tag", "NUM: :digit\nNUM: :CD\n", "bad.rules:2: the tagger has no tag \":CD\""},
      {"tag in small letters", "X: :a engine\n", "bad.rules:1: the tagger has no tag \":a\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    put("bad.rules", r.text);
    const run_result got = run("entities-build bad.rules bad.li");
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find(r.message), std::string::npos) << got.err;
    EXPECT_FALSE(exists("bad.li"));
  }
  // Every bad line is named, not only the first.
  put("bad.rules", "A b\nOK: word\nB c\n");
  const run_result got = run("entities-build bad.rules bad.li");
  EXPECT_NE(got.err.find("bad.rules:1:"), std::string::npos);
  EXPECT_NE(got.err.find("bad.rules:3:"), std::string::npos);
  EXPECT_EQ(got.err.find("bad.rules:2:"), std::string::npos);
}

// A build says how many things the file it wrote holds, or that it could
// not write it (status 1, nothing left).
// The mistakes a user makes in a source file are named with the file and
// line, and the build writes nothing: a file in Latin-1, an empty file, a
// configuration line the build would skip, a term the build would drop.
TEST_F(RuleTool, SourceMistakesAreNamedAndBuildNothing) {
  const std::string tkzo = "TOKENIZER=" RULE_TOOL_RESOURCE_DIR "/en.utf8.tkzo\n";
  put("cities.txt", "paris,\nnew/york,\n");
  const struct {
    const char* what;
    const char* file;
    std::string text;
    const char* args;
    const char* message;
  } rows[] = {
      {"latin-1 rule", "in.rules", "# Köln in Latin-1\nPLACE: K\xf6ln\n",
       "entities-build in.rules out.li", "in.rules:2: the line is not UTF-8"},
      {"cut UTF-8 sequence", "in.rules", "PLACE: K\xc3\n", "entities-build in.rules out.li",
       "in.rules:1: the line is not UTF-8"},
      {"empty rule file", "in.rules", "", "entities-build in.rules out.li",
       "in.rules: the file is empty: it holds no rule"},
      {"byte-order mark", "in.rules", "\xef\xbb\xbf# places\nPLACE: Paris\n",
       "entities-build in.rules out.li", "in.rules:1: the file starts with a byte-order mark"},
      {"byte-order mark of terms", "terms.txt", "\xef\xbb\xbfparis,\n",
       "concepts-build set.cfg out.cpt", "terms.txt:1: the file starts with a byte-order mark"},
      {"latin-1 category", "in.txt", "1:place:(OR,\"K\xf6ln\")\n",
       "categories-build in.txt out.mco", "in.txt:1: the line is not UTF-8"},
      {"empty categories", "in.txt", "", "categories-build in.txt out.mco",
       "in.txt: the file is empty: it holds no category"},
      {"setting without '='", "in.cfg", tkzo + "CONCEPT City:CLASSIFIER:cities.txt\n",
       "concepts-build in.cfg out.cpt", "in.cfg:2: expected a setting"},
      {"misspelt type", "in.cfg", tkzo + "CONCEPT=City:CLASSIFER:cities.txt\n",
       "concepts-build in.cfg out.cpt", "in.cfg:2: unknown concept type \"CLASSIFER\""},
      {"missing term file", "in.cfg", tkzo + "CONCEPT=City:CLASSIFIER:nowhere.txt\n",
       "concepts-build in.cfg out.cpt", "in.cfg:2: cannot open nowhere.txt"},
      {"no concept", "in.cfg", tkzo, "concepts-build in.cfg out.cpt",
       "in.cfg:1: the file holds no concept"},
      {"term without comma", "terms.txt", "paris,\nrome\n", "concepts-build set.cfg out.cpt",
       "terms.txt:2: a term is ended by a comma"},
      {"term with a blank", "terms.txt", "new york,\n", "concepts-build set.cfg out.cpt",
       "terms.txt:1: the words of a term are joined by '/'"},
      {"latin-1 term", "terms.txt", "k\xf6ln,\n", "concepts-build set.cfg out.cpt",
       "terms.txt:1: the line is not UTF-8"},
      {"term in capitals", "terms.txt", "rome,\nNew/York,\n", "concepts-build set.cfg out.cpt",
       "terms.txt:2: a term is written in small letters"},
  };
  put("set.cfg", tkzo + "CONCEPT=City:CLASSIFIER:terms.txt\n");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    put(r.file, r.text);
    const run_result got = run(r.args);
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find(r.message), std::string::npos) << got.err;
    for (const char* out : {"out.li", "out.mco", "out.cpt", "out.cpt.config"})
      EXPECT_FALSE(exists(out)) << out;
  }
  // A concept that folds its terms takes them in capitals.
  put("terms.txt", "New/York,\n");
  put("set.cfg", tkzo + "CONCEPT=City:CLASSIFIER/I:terms.txt\n");
  ASSERT_EQ(run("concepts-build set.cfg out.cpt").status, 0);
  const std::string city = "From new york to NEW YORK.";
  EXPECT_EQ(run("concepts-run out.cpt", city + "\n").out,
            match_line(1, city, "new york", "City") + match_line(1, city, "NEW YORK", "City"));
  // Letters beyond ASCII in UTF-8, of two, three and four bytes, build and
  // match where the text holds them.
  put("in.rules", "PERSON: Ondřej Surý\nPERSON: 陳昌倬\nMARK: 🎉\n");
  ASSERT_EQ(run("entities-build in.rules out.li").status, 0);
  const std::string t = "Thanks to Ondřej Surý and 陳昌倬 🎉";
  const run_result m = run("entities-run out.li", t + "\n");
  EXPECT_EQ(m.out, match_line(1, t, "Ondřej Surý", "PERSON") +
                       match_line(1, t, "陳昌倬", "PERSON") + match_line(1, t, "🎉", "MARK"));
}

TEST_F(RuleTool, BuildsSayWhatTheyWroteOrThatTheyCouldNot) {
  put("r.rules", "GADGET: steam engine\nTOOL: hammer\nTOOL: saw\n");
  put("cities.txt", "paris,\nnew/york,\n");
  put("set.cfg", "CONCEPT=City:CLASSIFIER:cities.txt\n");
  const struct {
    const char* args;
    int status;
    const char* message;
  } rows[] = {
      {"entities-build r.rules r.li", 0, "rule_tool: r.li: 3 rules\n"},
      {"entities-build r.rules nodir/r.li", 1, "rule_tool: cannot write nodir/r.li\n"},
      {"concepts-build set.cfg set.cpt", 0, "rule_tool: set.cpt: 1 concepts\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args);
    const run_result got = run(r.args);
    EXPECT_EQ(got.status, r.status);
    EXPECT_EQ(got.err, r.message);
  }
  EXPECT_TRUE(exists("r.li"));
  EXPECT_FALSE(exists("nodir"));
}

TEST_F(RuleTool, EntityRulesMatchWordsAndTags) {
  put("g.rules",
      "# words, a tag and a word, and a longer rule over a shorter one\n"
      "GADGET: engine\nGADGET: :A engine\nINVENTOR: James Watt\n");
  run_result b = run("entities-build g.rules g.li");
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string t1 = "James Watt improved the engine.", t2 = "A noisy engine, then nothing.",
                    t3 = "No match here.";
  const run_result r = run("entities-run g.li", t1 + "\n" + t2 + "\n" + t3 + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, match_line(1, t1, "James Watt", "INVENTOR") +
                       match_line(1, t1, "engine", "GADGET") +
                       match_line(2, t2, "noisy engine", "GADGET"));
  // The texts may come from a file.
  put("texts.txt", t1 + "\n");
  EXPECT_EQ(run("entities-run g.li texts.txt").out,
            match_line(1, t1, "James Watt", "INVENTOR") + match_line(1, t1, "engine", "GADGET"));
  // A file that is not a rule file.
  put("junk.li", "not a rule file");
  EXPECT_EQ(run("entities-run junk.li", t1).status, 1);
}

// Rules over Chinese: the words of a rule are cut by the tokenizer set as
// the texts are ("清华大学" is one word, an organization NT of the set's
// tagger; "北京" a place NS), so a word rule and a tag rule both match.
TEST_F(RuleTool, TokenizerSetRulesMatchChineseWordsAndTags) {
  const std::string set = RULE_TOOL_RESOURCE_DIR "/chinese.uhtagger";
  if (!std::filesystem::exists(set)) GTEST_SKIP() << "chinese.uhtagger not built";
  put("zh.rules", "CITY: 上海\nCITY: 北京\nSCHOOL: :NT\n");
  run_result b = run("entities-build -tokenizer_set '" + set + "' zh.rules zh.li");
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string t1 = "他在上海工作，也去过北京。", t2 = "清华大学在北京。";
  const run_result r = run("entities-run zh.li", t1 + "\n" + t2 + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, match_line(1, t1, "上海", "CITY") + match_line(1, t1, "北京", "CITY") +
                       match_line(2, t2, "清华大学", "SCHOOL") + match_line(2, t2, "北京", "CITY"));
  // A set without a word segmenter needs its sentence tokenizer; a file that
  // is no set is named.
  const std::string arabic = RULE_TOOL_RESOURCE_DIR "/ar.uhtagger";
  if (std::filesystem::exists(arabic)) {
    put("ar.rules", "BOOK: الكتاب\n");
    const run_result no = run("entities-build -tokenizer_set '" + arabic + "' ar.rules ar.li");
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.err.find("-sentences"), std::string::npos) << no.err;
    EXPECT_FALSE(exists("ar.li"));
  }
  put("junk.set", "not a set");
  const run_result junk = run("entities-build -tokenizer_set junk.set zh.rules j.li");
  EXPECT_EQ(junk.status, 1);
  EXPECT_NE(junk.err.find("junk.set: not a tokenizer set"), std::string::npos) << junk.err;
}

// A concept set over Chinese: its pattern data cuts the texts with a word
// segmenter first, and every match keeps its place in the text as written.
TEST_F(RuleTool, ConceptSetWithWordSegmenterFindsChineseTerms) {
  const std::string seg = RULE_TOOL_RESOURCE_DIR "/zh.seg";
  if (!std::filesystem::exists(seg)) GTEST_SKIP() << "zh.seg not built";
  put("cities.txt", "北京,\n上海,\n");
  put("zh.cfg", "TOKENIZER=" RULE_TOOL_RESOURCE_DIR "/en.utf8.tkzo\nUTF8_TOKENIZER=" + seg +
                    "\nCONCEPT=City:CLASSIFIER:cities.txt\n");
  const run_result b = run("concepts-build zh.cfg zh.cpt");
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string t1 = "他在上海工作，也去过北京。", t2 = "没有城市。";
  const run_result r = run("concepts-run zh.cpt", t1 + "\n" + t2 + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, match_line(1, t1, "上海", "City") + match_line(1, t1, "北京", "City"));
  put("bad.cfg", "UTF8_TOKENIZER=/nonexistent/zh.seg\nCONCEPT=City:CLASSIFIER:cities.txt\n");
  EXPECT_EQ(run("concepts-build bad.cfg bad.cpt").status, 1);
  EXPECT_FALSE(exists("bad.cpt"));
}

TEST_F(RuleTool, ConceptSetFindsItsTermsAndPatterns) {
  put("cities.txt", "paris,\nnew/york,\n");
  put("years.txt", "__REGEX__\n1[0-9][0-9][0-9],year\n");
  put("set.cfg", "TOKENIZER=" RULE_TOOL_RESOURCE_DIR
                 "/en.utf8.tkzo\nCONCEPT=City:CLASSIFIER:cities.txt\n"
                 "CONCEPT=Year:REGEX:years.txt\n");
  run_result b = run("concepts-build set.cfg set.cpt");
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(exists("set.cpt.config"));
  const std::string t = "From PARIS to New York in 1999 and 2999.";
  const run_result r = run("concepts-run set.cpt", t + "\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, match_line(1, t, "PARIS", "City") + match_line(1, t, "New York", "City") +
                       match_line(1, t, "1999", "Year"));
  // An e-mail address: a pattern whose loops start on their own symbols.
  put("mail.txt", "__REGEX__\n[a-z0-9._-]+@[a-z0-9.-]+\\.[a-z]+,mail\n");
  put("mail.cfg",
      "TOKENIZER=" RULE_TOOL_RESOURCE_DIR "/en.utf8.tkzo\nCONCEPT=Mail:REGEX:mail.txt\n");
  ASSERT_EQ(run("concepts-build mail.cfg mail.cpt").status, 0);
  const std::string signed_off = " -- Julian Andres Klode <jak@debian.org>  Thu, 25 May 2023";
  EXPECT_EQ(run("concepts-run mail.cpt", signed_off + "\n").out,
            match_line(1, signed_off, "jak@debian.org", "Mail"));
  // A configuration that does not build leaves no set.
  put("bad.cfg", "CONCEPT=City:NOSUCHTYPE:cities.txt\n");
  EXPECT_EQ(run("concepts-build bad.cfg bad.cpt").status, 1);
  EXPECT_FALSE(exists("bad.cpt"));
  EXPECT_FALSE(exists("bad.cpt.config"));
  // A build that fails leaves the set it would have replaced whole.
  const std::string before = slurp((dir / "set.cpt").string());
  put("years.txt", "__REGEX__\n1[0-9,year\n");
  EXPECT_EQ(run("concepts-build set.cfg set.cpt").status, 1);
  EXPECT_EQ(slurp((dir / "set.cpt").string()), before);
}

TEST_F(RuleTool, EntityRuleFileWithAConceptSet) {
  put("cities.txt", "paris,\nnew/york,\n");
  put("set.cfg",
      "TOKENIZER=" RULE_TOOL_RESOURCE_DIR "/en.utf8.tkzo\nCONCEPT=City:CLASSIFIER:cities.txt\n");
  ASSERT_EQ(run("concepts-build set.cfg set.cpt").status, 0);
  put("g.rules", "GADGET: steam engine\n");
  put("none.rules", "# the concepts alone\n");
  ASSERT_EQ(run("entities-build -concepts set.cpt g.rules both.li").status, 0);
  ASSERT_EQ(run("entities-build -concepts set.cpt none.rules set.li").status, 0);
  // Without -concepts a file without rules is refused.
  EXPECT_EQ(run("entities-build none.rules none.li").status, 1);
  EXPECT_EQ(run("entities-build -concepts nosuch.cpt g.rules x.li").status, 1);
  EXPECT_FALSE(exists("x.li"));
  // The set's terms are found whatever the case of the text.
  const std::string t = "The steam engine left PARIS for New York.";
  run_result r = run("entities-run both.li", t + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string gadget = match_line(1, t, "steam engine", "GADGET");
  const std::string paris = match_line(1, t, "PARIS", "City");
  const std::string york = match_line(1, t, "New York", "City");
  EXPECT_NE(r.out.find(gadget), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(paris), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(york), std::string::npos) << r.out;
  EXPECT_EQ(r.out.size(), gadget.size() + paris.size() + york.size()) << r.out;
  r = run("entities-run set.li", t + "\n");
  EXPECT_EQ(r.out.size(), paris.size() + york.size()) << r.out;
  EXPECT_EQ(r.out.find("GADGET"), std::string::npos) << r.out;
}

TEST_F(RuleTool, CategoriesScoreAndThreshold) {
  put("topics.txt",
      "1:weather:(OR,\"rain\",\"storm\",\"flood\")\n"
      "2:farming:(AND,\"harvest\",\"field\")\n");
  put("topics.txt.wt", "0:1\nweather:0:1:3\n");
  run_result b = run("categories-build topics.txt topics.mco");
  ASSERT_EQ(b.status, 0) << b.err;
  // Summing: two and three weather terms against weather's threshold 3;
  // farming's two terms against the file's threshold 1.
  const run_result r = run("categories-run topics.mco",
                           "Rain and a storm.\nA flood, rain, a storm.\n"
                           "The harvest of the field.\nNothing.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\tweather\t2\tbelow\n2\tweather\t3\tpass\n3\tfarming\t2\tpass\n");
  // Definition lines that cannot be categories.
  struct row {
    std::string text, message;
  } rows[] = {
      {"1:ok:(OR,\"a\")\nx:bad:(OR,\"a\")\n", "defs.txt:2: expected \"NUMBER:NAME:RULE\""},
      {"1:ok:(OR,\"a\"\n", "defs.txt:1: the rule's quotes or parentheses do not pair"},
      {"1:ok:(OR,\"a)\n", "defs.txt:1: the rule's quotes or parentheses do not pair"},
      {"\n\n", "defs.txt:2: the file holds no category"},
      // Rules the categorizer does not parse, which it would keep as rules
      // that never match.
      {"1:ok:(OR,\"a\")\n2:bad:(ORR,\"a\")\n", "defs.txt:2: the rule does not parse"},
      {"1:bad:(OR,a)\n2:ok:(OR,\"a\")\n", "defs.txt:1: the rule does not parse"},
  };
  for (const row& w : rows) {
    put("defs.txt", w.text);
    const run_result got = run("categories-build defs.txt defs.mco");
    EXPECT_EQ(got.status, 1) << w.text;
    EXPECT_NE(got.err.find(w.message), std::string::npos) << got.err;
    EXPECT_FALSE(exists("defs.mco"));
  }
  // Weights lines that the build would pass over, scoring the category by
  // the base instead; a line without its threshold is read.
  put("defs.txt", "1:weather:(OR,\"rain\")\n");
  const struct {
    const char* weights;
    const char* message;  // null: builds
  } weights[] = {
      {"0:1\nweather:0:1\n\n", nullptr},
      {"0:1\nwether:0:1:3\n", "defs.txt.wt:2: no category is named \"wether\""},
      {"0:1\nweather:0:1:three\n", "defs.txt.wt:2: expected \"NAME:BIAS:FACTOR:THRESHOLD\""},
      {"0:1\nweather:3\n", "defs.txt.wt:2: expected \"NAME:BIAS:FACTOR:THRESHOLD\""},
      {"weather:0:1:3\n", "defs.txt.wt:1: expected \"BASE:THRESHOLD\""},
  };
  for (const auto& w : weights) {
    SCOPED_TRACE(w.weights);
    put("defs.txt.wt", w.weights);
    std::filesystem::remove(dir / "defs.mco");
    const run_result got = run("categories-build defs.txt defs.mco");
    EXPECT_EQ(got.status, w.message ? 1 : 0) << got.err;
    if (w.message) {
      EXPECT_NE(got.err.find(w.message), std::string::npos) << got.err;
    }
    EXPECT_EQ(exists("defs.mco"), w.message == nullptr);
  }
}

TEST_F(RuleTool, QuestionDictionaryConfigurationIsChecked) {
  put("sections.txt", "t,v\n");
  put("q.cfg", "LEI_QUESTION:none.lei\nQUESTION_TO_QUERY_STRING:sections.txt\nNOKEY\n");
  run_result r = run("kqd-build q.cfg q.kqd");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("q.cfg:1: cannot open none.lei"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("q.cfg:3: expected KEY:path"), std::string::npos) << r.err;
  put("q.cfg", "QUESTION_TO_QUERY_STRING:sections.txt\n");
  r = run("kqd-build q.cfg q.kqd");
  EXPECT_NE(r.err.find("q.cfg:1: no LEI_QUESTION line"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("q.kqd"));
}

// The section files of a question-type dictionary are checked line by line
// before the build: a line the build would pass over, a template that does
// not load, a type given twice or a type without its query string or its
// template would leave a dictionary that never answers that question.
TEST_F(RuleTool, QuestionDictionarySectionsAreChecked) {
  put("people.txt", "mary,\n");
  put("firms.txt", "globex,\n");
  put("set.cfg", "TOKENIZER=" RULE_TOOL_RESOURCE_DIR
                 "/en.utf8.tkzo\nCONCEPT=PERSON:CLASSIFIER:people.txt\n"
                 "CONCEPT=COMP:CLASSIFIER:firms.txt\n");
  ASSERT_EQ(run("concepts-build set.cfg set.cpt").status, 0);
  put("q.ssem", "CONCEPT:PERSON\nCONCEPT:COMP\nRELTYPE:employer_of:PERSON\n");
  put("q.rules", "employer_of: who does PERSON/0 work for\n");
  put("q.cfg", "TOKENIZER=" RULE_TOOL_RESOURCE_DIR
               "/en.utf8.tkzo\nCONCEPTS=set.cpt\nSSEM=q.ssem\nRULES=q.rules\n");
  ASSERT_EQ(run("facts-build q.cfg q.lei").status, 0);
  put("t.txt", "$PERSON works for\n");
  ASSERT_EQ(run("template-build t.txt t.fso").status, 0);
  put("empty.txt", "");
  const std::string base =
      "LEI_QUESTION:q.lei\nQUESTION_TO_QUERY_STRING:qs.txt\nQUESTION_TO_FSO_TEMPLATE:tp.txt\n"
      "QUESTION_TO_QUERY_CONSTRAINT:qc.txt\n";
  struct kqd_case {
    const char* what;
    std::string extra_config, queries, templates, constraints;
    const char* message;  // null: the dictionary builds
  } rows[] = {
      {"whole", "", "employer_of,$PERSON works for COMP\n", "\nemployer_of,t.fso\r\n", "", nullptr},
      {"a key twice", "BUILD_CONCEPTS_TREE:empty.txt\nBUILD_CONCEPTS_TREE:empty.txt\n",
       "employer_of,$PERSON works for COMP\n", "employer_of,t.fso\n", "",
       "k.cfg:6: BUILD_CONCEPTS_TREE is given twice (first on line 5)"},
      {"a query string without its comma", "", "employer_of\n", "employer_of,t.fso\n", "",
       "qs.txt:1: expected \"TYPE,QUERY\""},
      {"an empty query string", "", "employer_of,\n", "employer_of,t.fso\n", "",
       "qs.txt:1: expected \"TYPE,QUERY\""},
      {"no query string", "", "\n", "employer_of,t.fso\n", "",
       "qs.txt: the file holds no query string"},
      {"a type twice", "", "employer_of,a COMP\nemployer_of,b COMP\n", "employer_of,t.fso\n", "",
       "qs.txt:2: the type employer_of is given twice (first on line 1)"},
      {"a constraint without its comma", "", "employer_of,$PERSON works for COMP\n",
       "employer_of,t.fso\n", "employer_of\n", "qc.txt:1: expected \"TYPE,CONSTRAINT\""},
      {"a template that is not there", "", "employer_of,$PERSON works for COMP\n",
       "employer_of,none.fso\n", "", "tp.txt:1: cannot open none.fso"},
      {"a template that is no automaton", "", "employer_of,$PERSON works for COMP\n",
       "employer_of,t.txt\n", "",
       "tp.txt:1: t.txt is no template (rule_tool template-build compiles one)"},
      {"a type without a template", "", "employer_of,$PERSON works for COMP\n", "other,t.fso\n", "",
       "qs.txt:1: the type employer_of has no template in tp.txt"},
      {"a template without a query string", "", "employer_of,$PERSON works for COMP\n",
       "employer_of,t.fso\nother,t.fso\n", "",
       "tp.txt:2: the type other has no query string in qs.txt"},
  };
  for (const kqd_case& c : rows) {
    SCOPED_TRACE(c.what);
    put("k.cfg", base + c.extra_config);
    put("qs.txt", c.queries);
    put("tp.txt", c.templates);
    put("qc.txt", c.constraints);
    std::filesystem::remove(dir / "q.kqd");
    const run_result r = run("kqd-build k.cfg q.kqd");
    EXPECT_EQ(r.status, c.message ? 1 : 0) << r.err;
    if (c.message) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(exists("q.kqd"), c.message == nullptr);
  }
}

// A synonym dictionary: its source checked line by line, then compiled
// with a concept set whose tagger cuts the phrases; each question that a
// key covers is given in the entry's canonical phrase, its slot filled
// with the question's words.
TEST_F(RuleTool, SynonymDictionariesAreCheckedCompiledAndRun) {
  const std::string tagger = RULE_TOOL_RESOURCE_DIR "/en.utf8.std.htagger";
  if (!std::filesystem::exists(tagger)) GTEST_SKIP() << "resource not built: " << tagger;
  put("people.txt", "bob,\nalice,\n");
  put("set.cfg", "TAGGER=" + tagger + "\nCONCEPT=PERSON:CLASSIFIER:people.txt\n");
  ASSERT_EQ(run("concepts-build set.cfg set.cpt").status, 0);
  put("elide.txt", "the\n");
  struct bad_case {
    const char* what;
    std::string source, message;
  } rows[] = {
      {"four fields", "# q\n\nwho is <PERSON>;<PERSON> is who;WHO;n1\n",
       "syn.src:3: expected five fields \"KEY;CANONICAL;TYPE;FIELD;INFO\", found 4"},
      {"empty key", "who is <PERSON>;<PERSON> is who;WHO;n1;i\n ;x;WHO;n2;i\n",
       "syn.src:2: the key and the canonical phrase must not be empty"},
      {"key twice", "who is <PERSON>;<PERSON> is who;WHO;n1;a\nwho is <PERSON>;x;WHO;n2;b\n",
       "syn.src:2: the key \"who is <PERSON>\" is already that of line 1"},
  };
  // A slot of a class the dictionary does not fill is named.
  put("syn.src", "what is <TERM>;<TERM> is what;WHAT;n1;i\n");
  const run_result warned = run("syndic-build set.cpt syn.src elide.txt unused.syndic");
  EXPECT_NE(warned.err.find("syn.src:1: WARNING: no question fills <TERM>"), std::string::npos)
      << warned.err;
  for (const bad_case& b : rows) {
    put("syn.src", b.source);
    const run_result r = run("syndic-build set.cpt syn.src elide.txt qa.syndic");
    EXPECT_EQ(r.status, 1) << b.what;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << b.what << ": " << r.err;
    EXPECT_FALSE(exists("qa.syndic")) << b.what;
  }
  put("syn.src",
      "who is <PERSON>;<PERSON> is who;WHO;n1;[who:AFF]\n"
      "where is paris;paris is where;WHERE;n2;[where:AFF]\n");
  const run_result built = run("syndic-build set.cpt syn.src elide.txt qa.syndic");
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.err.find("qa.syndic: 2 entries"), std::string::npos) << built.err;
  const run_result r = run("syndic-run qa.syndic", "who is alice\nwhat now\nwhere is paris\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t[who:AFF]\talice is who\n3\t[where:AFF]\tparis is where\n");
  EXPECT_EQ(run("syndic-run").status, 2);
  EXPECT_EQ(run("syndic-run nothing.syndic", "x\n").status, 1);
}

// A language package from a user table: each word of a line stands for
// the whole line; other words stand for themselves. A table line without
// its colon or variants is refused with its file and line, and nothing is
// written.
TEST_F(RuleTool, LanguagePackagesFromUserTables) {
  put("bad.txt", "colour:color\n\ngrey\nshade:\n");
  run_result r = run("tlp-build -user bad.txt en.tlp");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.txt:3: expected \"WORD:VARIANT,VARIANT...\""), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("bad.txt:4:"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("en.tlp"));
  put("user.txt", "colour:color,colours\ngrey:gray\n");
  r = run("tlp-build -user user.txt -language 2 en.tlp");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run("tlp-run en.tlp", "color\n\ngray\nblue\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\tcolour\tcolor\tcolours\n3\tgrey\tgray\n4\tblue\n");
  // The file is the package's: two header words, then its type code.
  const std::string bytes = slurp((dir / "en.tlp").string());
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(4, 4), std::string("\xda\xe0\x01\x00", 4));  // 123098
  EXPECT_EQ(run("tlp-build en2.tlp").status, 2);
  EXPECT_EQ(run("tlp-build -language x -user user.txt en2.tlp").status, 2);
  EXPECT_EQ(run("tlp-build -forms none.mdic en2.tlp").status, 1);
  EXPECT_FALSE(exists("en2.tlp"));
  EXPECT_EQ(run("tlp-run user.txt", "x\n").status, 1);
}

TEST_F(RuleTool, FactRulesFindPredicatesWithTheirArguments) {
  put("people.txt", "john/smith,\nmary,\n");
  put("companies.txt", "acme,\nglobex,\n");
  put("people.cfg", "TOKENIZER=" RULE_TOOL_RESOURCE_DIR
                    "/en.utf8.tkzo\nCONCEPT=PERSON:CLASSIFIER:people.txt\n"
                    "CONCEPT=COMP:CLASSIFIER:companies.txt\n");
  ASSERT_EQ(run("concepts-build people.cfg people.cpt").status, 0);
  put("works.ssem", "CONCEPT:PERSON\nCONCEPT:COMP\nRELTYPE:works_for:PERSON:COMP\n");
  put("works.rules",
      "# who works where\nworks_for: PERSON/0 works for COMP/1\n"
      "works_for: COMP/1 employs PERSON/0\n");
  put("works.cfg", "TOKENIZER=" RULE_TOOL_RESOURCE_DIR
                   "/en.utf8.tkzo\nCONCEPTS=people.cpt\nSSEM=works.ssem\nRULES=works.rules\n");
  run_result b = run("facts-build works.cfg works.lei");
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(exists("works.lei.ssemdb"));
  EXPECT_TRUE(exists("works.lei.fsrules"));
  const run_result r = run("facts-run works.lei",
                           "John Smith works for Acme.\nGlobex employs Mary.\n"
                           "Mary met John Smith at Acme.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The arguments come in the predicate's order, whatever the order of the
  // steps that took them.
  EXPECT_EQ(r.out,
            "1\tworks_for\tPERSON=John Smith,COMP=Acme\n2\tworks_for\tPERSON=Mary,COMP=Globex\n");
  // Rule and configuration errors name their file and line; nothing is
  // left of a build that fails.
  struct row {
    std::string rules, message;
  } rows[] = {
      {"works_for PERSON/0\n", "bad.rules:1: expected \"PREDICATE: STEP...\""},
      {"works_for: PERSON/0\nother: COMP/0\n",
       "bad.rules:2: every rule of a file is of one predicate (works_for)"},
      {"works_for: PERSON/x works\n", "bad.rules:1: an argument step is LABEL/N"},
      {"works_for: /0 works\n", "bad.rules:1: an argument step is LABEL/N"},
      {"\nworks_for:\n", "bad.rules:2: the rule has no steps"},
      // Rules that would build and never find their fact whole.
      {"# typo\nworks_fr: PERSON/0 works\n",
       "bad.rules:2: the predicates hold no predicate \"works_fr\""},
      {"works_for: PERSON/0 works for COMP/2\n",
       "bad.rules:1: works_for takes the arguments 0 to 1, not 2"},
      {"works_for: PERSN/0 works for COMP/1\n",
       "bad.rules:1: the concept set has no concept \"PERSN\""},
  };
  for (const row& w : rows) {
    put("bad.rules", w.rules);
    put("bad.cfg", "CONCEPTS=people.cpt\nSSEM=works.ssem\nRULES=bad.rules\n");
    const run_result got = run("facts-build bad.cfg bad.lei");
    EXPECT_EQ(got.status, 1) << w.rules;
    EXPECT_NE(got.err.find(w.message), std::string::npos) << got.err;
    for (const char* f : {"bad.lei", "bad.lei.ssemdb", "bad.lei.fsrules"}) EXPECT_FALSE(exists(f));
  }
  // A rebuild that fails leaves the files of the earlier build whole.
  const std::string lei = slurp((dir / "works.lei").string()),
                    db = slurp((dir / "works.lei.ssemdb").string()),
                    fsrules = slurp((dir / "works.lei.fsrules").string());
  put("works.rules", "works_for PERSON/0\n");
  EXPECT_EQ(run("facts-build works.cfg works.lei").status, 1);
  EXPECT_EQ(slurp((dir / "works.lei").string()), lei);
  EXPECT_EQ(slurp((dir / "works.lei.ssemdb").string()), db);
  EXPECT_EQ(slurp((dir / "works.lei.fsrules").string()), fsrules);
  EXPECT_FALSE(exists("works.lei.ssemdb.new"));
  put("bad.cfg", "CONCEPTS=people.cpt\nNOKEY=x\nRULES=none.rules\n");
  run_result got = run("facts-build bad.cfg bad.lei");
  EXPECT_NE(got.err.find("bad.cfg:2: expected KEY=path"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("bad.cfg:3: cannot open none.rules"), std::string::npos) << got.err;
  put("bad.cfg", "CONCEPTS=people.cpt\nRULES=works.rules\n");
  got = run("facts-build bad.cfg bad.lei");
  EXPECT_NE(got.err.find("fact rules need the predicates"), std::string::npos) << got.err;
  EXPECT_FALSE(exists("bad.lei"));
}

TEST_F(RuleTool, TemplatesAndVqxText) {
  put("t.txt", "# a question template\n$PERSON works for\n");
  EXPECT_EQ(run("template-build t.txt t.fso").status, 0);
  EXPECT_TRUE(exists("t.fso"));
  put("t2.txt", "$PERSON works\nfor\n");
  run_result r = run("template-build t2.txt t2.fso");
  EXPECT_NE(r.err.find("t2.txt:2: a template is one line (the first is line 1)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(exists("t2.fso"));
  put("cities.txt", "new/york,\n");
  put("set.cfg",
      "TOKENIZER=" RULE_TOOL_RESOURCE_DIR "/en.utf8.tkzo\nCONCEPT=CITY:CLASSIFIER:cities.txt\n");
  ASSERT_EQ(run("concepts-build set.cfg set.cpt").status, 0);
  r = run("concepts-vqx set.cpt", "Off to New York.\nNowhere.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Off/to/SKIP2/CITY_/New/York/.\nNowhere/.\n");
}

TEST_F(RuleTool, CommandLine) {
  const run_result help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("entities-build"), std::string::npos);
  for (const char* args :
       {"", "nosuch", "entities-build onlyone", "entities-run", "categories-run -method 9 x.mco",
        "categories-run -threshold", "entities-build -x y a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run(args).status, 2);
  }
  EXPECT_EQ(run("entities-build nosuch.rules out.li").status, 1);
}

}  // namespace
