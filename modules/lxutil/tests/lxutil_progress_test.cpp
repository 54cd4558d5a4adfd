// LXUTIL's progress through the host: with the host's interval at zero the
// phases and the restarts of the sparse decomposition are reported; the
// step's last line gives its time and the rows it wrote.
#include <gtest/gtest.h>

#include <string>

#include "lx_fixture.h"

namespace {

struct progress : lxtest::lx_session {};

TEST_F(progress, PhasesRestartsAndTheLastLine) {
  // 30 terms in 40 documents, a third of the cells filled with counts 1 to
  // 4 by a linear congruential sequence: enough for a restart.
  std::string csv = "_TERMNUM_,_DOCUMENT_,_COUNT_\n";
  uint32_t x = 11;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 16;
  };
  for (int t = 1; t <= 30; ++t)
    for (int d = 1; d <= 40; ++d)
      if (next() % 3 == 0)
        csv += std::to_string(t) + "," + std::to_string(d) + "," + std::to_string(1 + next() % 4) +
               "\n";
  import("big", csv);
  s.log.set_progress_interval(0);
  ASSERT_EQ(run("proc lxutil data=work.big; control initial release; weight cellwgt=log;"
                " factor type=spsvd k=4 s=work.s; run;"),
            0)
      << s.all_lines();
  EXPECT_TRUE(s.has_line("NOTE: LXUTIL Reading Data (")) << s.all_lines();
  EXPECT_TRUE(s.has_line("NOTE: LXUTIL Factorization (")) << s.all_lines();
  EXPECT_TRUE(s.has_line("NOTE: LXUTIL decomposition: 1 restarts (")) << s.all_lines();
  const std::string& last = s.log.lines().back();
  EXPECT_EQ(last.rfind("NOTE: PROCEDURE LXUTIL used ", 0), 0u) << last;
  EXPECT_NE(last.find(" seconds and wrote 4 rows (WORK.S 4) (return code 0)."), std::string::npos)
      << last;
}

}  // namespace
