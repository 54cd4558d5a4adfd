// The lines of the scoring code for a few numbers of factors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lxutil.h"

namespace {

TEST(scoring_code, LinesForTheNumberOfFactors) {
  const std::string banner = "*******************************************;";
  struct code_case {
    int32_t k;
    std::vector<std::string> middle;  // between the opening and closing banners
  } cases[] = {
      {3,
       {"array tempfactor [3] _temporary_;", "array factor [3] _factor1-_factor3;",
        "rc= lxscore(text, \"WORK.CONFIG\", \"WORK.PROJ\", 3, \"LOG\", \"_COL_\", tempfactor{1});",
        "do i=1 to dim(factor); factor{i} = tempfactor{i}; end;", "drop i;"}},
      // No factors: no arrays and no copy loop, a missing output.
      {0,
       {"rc= lxscore(text, \"WORK.CONFIG\", \"WORK.PROJ\", 0, \"LOG\", \"_COL_\", .);", "drop i;"}},
      {-2,
       {"rc= lxscore(text, \"WORK.CONFIG\", \"WORK.PROJ\", 0, \"LOG\", \"_COL_\", .);", "drop i;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    std::vector<std::string> want = {banner, "*** Begin Scoring Code from PROC LXUTIL ***;",
                                     banner};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.insert(want.end(), {banner, "**** END Scoring Code from PROC LXUTIL ****;", banner});
    EXPECT_EQ(lxutil::lxutil_scoring_code(c.k, "\"WORK.PROJ\"", "\"WORK.CONFIG\"", "LOG", "_COL_"),
              want);
    for (const std::string& l : want) {
      if (l.find("Scoring Code") != std::string::npos || l == banner) {
        EXPECT_EQ(l.size(), 44u);
      }
    }
  }
}

}  // namespace
