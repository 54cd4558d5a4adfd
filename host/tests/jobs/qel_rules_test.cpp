// A user's own entity rules in a job: rule files compiled by rule_tool and
// applied by TERMSIFT through LITI= and every item of LITILIST=(...).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The rule compiler beside qel in the build folder.
std::string rule_tool_path() {
  return (std::filesystem::path(QEL_EXE).parent_path().parent_path() / "tools" / "rule_tools" /
          "rule_tool")
      .string();
}

class qel_rules : public ::testing::Test {
 protected:
  qeltest::temp_dir dir;

  // Compiles "CONCEPT: WORD" into NAME.li in the folder.
  void compile(const std::string& name, const std::string& rule) {
    dir.write(name + ".rules", rule + "\n");
    std::string log;
    const int rc =
        qeltest::spawn({rule_tool_path(), "entities-build", name + ".rules", name + ".li"},
                       dir.file("log.txt"), dir.path().c_str());
    ASSERT_EQ(rc, 0) << qeltest::read_file(dir.file("log.txt"));
  }
  // TERMSIFT over one text with the rule option given; the job's log.
  std::string termsift(const std::string& rule_option) {
    dir.write("docs.csv", "text\nAda met Brunel and Clarke in Glasgow.\n");
    const std::string job =
        dir.write("job.qel",
                  "options encoding=utf-8;\nproc import file=\"docs.csv\" out=work.docs; run;\n"
                  "proc termsift data=work.docs out=work.counts key=work.terms entities=yes " +
                      rule_option +
                      ";\n  var text;\n  select \"A\" \"B\" \"C\" / group=\"POS\" keep;\nrun;\n"
                      "proc print data=work.terms; run;\n");
    const int rc = qeltest::spawn({QEL_EXE, "run", job}, dir.file("out.txt"), dir.path().c_str());
    const std::string log = qeltest::read_file(dir.file("out.txt"));
    EXPECT_EQ(rc, 0) << log;
    return log;
  }
};

TEST_F(qel_rules, EveryRuleFileOfTheListIsApplied) {
  compile("a", "A: Ada");
  compile("b", "B: Brunel");
  compile("c", "C: Clarke");
  struct row {
    std::string option;
    std::vector<std::string> found, absent;
  } rows[] = {
      {"liti=\"b.li\"", {"brunel"}, {"ada", "clarke"}},
      {"litilist=(\"a.li\")", {"ada"}, {"brunel", "clarke"}},
      {"litilist=(\"a.li\" \"b.li\")", {"ada", "brunel"}, {"clarke"}},
      {"litilist=(\"c.li\" \"a.li\" \"b.li\")", {"ada", "brunel", "clarke"}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    const std::string log = termsift(r.option);
    for (const std::string& w : r.found)
      EXPECT_NE(log.find("  " + w + " "), std::string::npos) << log;
    for (const std::string& w : r.absent)
      EXPECT_EQ(log.find("  " + w + " "), std::string::npos) << log;
  }
}

}  // namespace
