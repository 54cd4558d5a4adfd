// TERMSIFT's progress through the host: with the host's interval at zero
// every document read is reported, with the total from the input's rows
// (FIRSTOBS= and OBS= counted); the step's last line gives its time and the
// rows it wrote.
#include <gtest/gtest.h>

#include <string>

#include "ts_fixture.h"

namespace {

struct progress : tstest::ts_session {};

TEST_F(progress, DocumentsReadOfTheTotalAndTheLastLine) {
  import("docs", "text\nDogs bark.\nA dog barks at dogs.\nCats.\nBirds.\n");
  s.log.set_progress_interval(0);
  ASSERT_EQ(run("proc termsift data=work.docs(firstobs=2 obs=4) out=work.out key=work.key; "
                "var text; run;"),
            0)
      << s.all_lines();
  std::string all = s.all_lines();
  EXPECT_NE(all.find("NOTE: TERMSIFT reading documents: 1 of 3 documents (0 s)."),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("TERMSIFT reading documents: 3 of 3 documents"), std::string::npos) << all;
  EXPECT_EQ(all.find("4 of 3"), std::string::npos) << all;
  size_t out = rows("out").size(), key = rows("key").size();
  const std::string& last = s.log.lines().back();
  EXPECT_EQ(last.rfind("NOTE: PROCEDURE TERMSIFT used ", 0), 0u) << last;
  EXPECT_NE(
      last.find(" seconds and wrote " + std::to_string(out + key) + " rows (WORK.OUT " +
                std::to_string(out) + ", WORK.KEY " + std::to_string(key) + ") (return code 0)."),
      std::string::npos)
      << last;
}

// At the host's usual interval a short step logs no progress.
TEST_F(progress, ShortStepsSayNothing) {
  import("docs", "text\nDogs bark.\nCats.\n");
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key; var text; run;"), 0)
      << s.all_lines();
  EXPECT_FALSE(s.has_line("reading documents")) << s.all_lines();
}

}  // namespace
