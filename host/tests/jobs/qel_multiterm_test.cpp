// A user's multi-word term list in a job: TERMSIFT with MULTITERM= gives
// each listed term as one term with the role its line gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The rows of a printed term table as (term, role, frequency), from the
// columns of its header line.
struct printed_row {
  std::string term, role;
  int freq = 0;
};
std::vector<printed_row> term_rows(const std::string& log) {
  std::vector<printed_row> rows;
  std::istringstream in(log);
  std::string line;
  size_t term_at = std::string::npos, role_at = 0, attribute_at = 0;
  while (std::getline(in, line)) {
    if (term_at == std::string::npos) {
      if (line.rfind("Obs  Term", 0) != 0) continue;
      term_at = line.find("Term");
      role_at = line.find("Role");
      attribute_at = line.find("Attribute");
      continue;
    }
    if (line.size() <= attribute_at) break;
    const auto trim = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    std::istringstream rest(line.substr(attribute_at));
    std::string attribute;
    int freq = 0;
    rest >> attribute >> freq;
    rows.push_back({trim(line.substr(term_at, role_at - term_at)),
                    trim(line.substr(role_at, attribute_at - role_at)), freq});
  }
  return rows;
}

class qel_multiterm : public ::testing::Test {
 protected:
  qeltest::temp_dir dir;

  // TERMSIFT over the documents with the options given; the job's log.
  std::string termsift(const std::string& documents, const std::string& options, int* rc) {
    dir.write("docs.csv", "text\n" + documents);
    const std::string job =
        dir.write("job.qel",
                  "options encoding=utf-8;\nproc import file=\"docs.csv\" out=work.docs; run;\n"
                  "proc termsift data=work.docs out=work.counts key=work.terms " +
                      options +
                      ";\n  var text;\nrun;\n"
                      "proc print data=work.terms; run;\n");
    *rc = qeltest::spawn({QEL_EXE, "run", job}, dir.file("out.txt"), dir.path().c_str());
    return qeltest::read_file(dir.file("out.txt"));
  }
};

// Worked by hand from the two texts and the list: "New York" twice (the
// second after "New Yorkers", whose words stay apart), the two other terms
// once, each with the role of its tag (PN a proper noun, N a noun, a tag the
// tagger does not hold as written); their words are no terms of their own.
TEST_F(qel_multiterm, ListedTermsAreOneTermEachWithTheirRole) {
  dir.write("terms.txt", "New York:3:PN\nmachine learning:3:N\nstate of the art:3:Topic\n");
  const std::string documents =
      "She moved to New York to study machine learning and the state of the art.\n"
      "New Yorkers like New York.\n";
  struct row {
    std::string options;
    std::vector<printed_row> found;
    std::vector<std::string> absent;
    bool warned;
  } rows[] = {
      {"tagging=yes multiterm=\"terms.txt\"",
       {{"new york", "Prop", 2},
        {"machine learning", "Noun", 1},
        {"state of the art", "Topic", 1},
        {"new", "Adj", 1},
        {"yorkers", "Prop", 1}},
       {"york", "machine", "learning", "state", "art"},
       false},
      {"multiterm=\"terms.txt\"",
       {{"new york", "", 2}, {"machine learning", "", 1}, {"state of the art", "", 1}},
       {"york", "machine", "learning"},
       false},
      {"tagging=yes",
       {{"york", "Prop", 2}, {"machine", "Noun", 1}},
       {"new york", "machine learning"},
       false},
      {"tagging=yes multiterm=\"missing.txt\"",
       {{"york", "Prop", 2}},
       {"new york", "machine learning"},
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.options);
    int rc = -1;
    const std::string log = termsift(documents, r.options, &rc);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_EQ(log.find("WARNING") != std::string::npos, r.warned) << log;
    const std::vector<printed_row> printed = term_rows(log);
    ASSERT_FALSE(printed.empty()) << log;
    for (const printed_row& want : r.found) {
      bool seen = false;
      for (const printed_row& p : printed)
        if (p.term == want.term) {
          seen = true;
          EXPECT_EQ(p.role, want.role) << want.term;
          EXPECT_EQ(p.freq, want.freq) << want.term;
        }
      EXPECT_TRUE(seen) << want.term << "\n" << log;
    }
    for (const std::string& term : r.absent)
      for (const printed_row& p : printed) EXPECT_NE(p.term, term) << log;
  }
}

}  // namespace
