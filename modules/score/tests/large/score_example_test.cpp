// The example job examples/scoring.qel end to end (TERMSIFT over 400
// glosses, LXUTIL, LXSCORE): several seconds, so it runs with the "large"
// tests.
#include "score_fixture.h"

using scoretest::rows_t;
using scoretest::score_session;

namespace {

TEST_F(score_session, ExampleJobScoresNewDocuments) {
  // examples/scoring.qel names its files relative to the source folder.
  std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(QEL_SOURCE_DIR);
  int errors = qel::run_job_file(s, "examples/scoring.qel");
  std::filesystem::current_path(here);
  ASSERT_EQ(errors, 0) << s.all_lines();
  EXPECT_TRUE(s.has_line(
      "rc= lxscore(text, \"WORK.PARSE\", \"WORK.PROJ\", 4, \"LOG\", \"_COL_\", tempfactor{1});"));
  std::vector<std::string> names;
  rows_t r = rows("scores", &names);
  EXPECT_EQ(names,
            (std::vector<std::string>{"id", "_factor1", "_factor2", "_factor3", "_factor4"}));
  ASSERT_EQ(r.size(), 5u);
  for (size_t i = 0; i < r.size(); ++i) {
    double len = 0;
    for (int f = 1; f <= 4; ++f) len += r[i][f] * r[i][f];
    // The empty document has no terms: zeros; every other one unit length.
    EXPECT_NEAR(len, i == 4 ? 0.0 : 1.0, 1e-12) << "row " << i + 1;
  }
}

}  // namespace
