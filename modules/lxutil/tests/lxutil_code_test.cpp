// The lines of the scoring code for a few numbers of factors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lx_fixture.h"
#include "lxutil.h"

namespace lxtest {
// While this is set, the test module runs it in place of lxutil_main, which lets a test call
// module code inside a host step.
extern void (*g_step_body)();
}  // namespace lxtest

namespace {

// Compares whole line lists, so order and spacing count too. The case of -2 expects the same lines
// as 0: a negative number of factors is written as 0 in the call.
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
        // The banners and titles must share one width, 44 characters with the semicolon, so that
        // the box lines up.
        EXPECT_EQ(l.size(), 44u);
      }
    }
  }
}

// A single part names the catalog and leaves the library slot empty; from two parts on, the slots
// fill from the library. Codes 2 and 3 add slots 4 and 5 to an entry that already holds a name.
TEST(scoring_code, CatalogNamesInParts) {
  struct name_case {
    const char* text;
    std::vector<std::string> slots;  // library, catalog, entry, type
  } cases[] = {
      {"SCORES", {"", "SCORES", "", ""}},
      {"WORK.SCORES", {"WORK", "SCORES", "", ""}},
      {"MYLIB.SC.KEEP", {"MYLIB", "SC", "KEEP", ""}},
      {"A.B.C.D", {"A", "B", "C", "D"}},
      {"ABCDEFGH.B", {"ABCDEFGH", "B", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    lxutil::code_entry_name e{};
    ASSERT_EQ(lxutil::code_name_callback(c.text, 1, &e), 0);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(std::string(e.slot[i].text, e.slot[i].length), c.slots[i]);
      if (e.slot[i].length) {
        // The rest of a used slot must be blanks up to 32 characters, not NULs.
        EXPECT_EQ(std::string(e.slot[i].text + e.slot[i].length, 32 - e.slot[i].length),
                  std::string(32 - e.slot[i].length, ' '));
      }
    }
  }
  lxutil::code_entry_name e{};
  ASSERT_EQ(lxutil::code_name_callback("A.B", 1, &e), 0);
  EXPECT_EQ(lxutil::code_name_callback("R1", 2, &e), 0);
  EXPECT_EQ(lxutil::code_name_callback("P1", 3, &e), 0);
  EXPECT_EQ(std::string(e.slot[4].text, e.slot[4].length), "R1");
  EXPECT_EQ(std::string(e.slot[5].text, e.slot[5].length), "P1");
  EXPECT_FALSE(lxutil::grammar_debug_switch());
  EXPECT_EQ(lxutil::return_zero(), 0);
}

// Widths and decimals are brought into range without an error: F40.2 becomes width 32, E3. becomes
// 7 and F8.40 gets 31 decimals. A bare "best." takes width 12.
TEST(scoring_code, FormatTexts) {
  struct format_case {
    const char* text;
    uint32_t status;
    int32_t value, width;
  } cases[] = {
      {"BEST12.", 0, 0, 12}, {"best.", 0, 0, 12}, {"F8.2", 0, 2, 8},
      {"F40.2", 0, 2, 32},   {"E3.", 0, 0, 7},    {"F8.40", 0, 31, 8},
      {"DATE9.", 1, 0, 9},   {"F8", 1, 0, 8},     {"F8.2x", 1, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting at -1 shows that both outputs are written even when the status is 1, as for DATE9.,
    // which still reports width 9.
    int32_t value = -1, width = -1;
    EXPECT_EQ(lxutil::parse_format_spec(c.text, &value, &width), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(width, c.width);
  }
}

// The statement-time checks of the CODE options, inside a host step.
struct code_step : lxtest::lx_session {
  // The pointer is global; left set, it would replace the procedure in every later test of this
  // program.
  void TearDown() override { lxtest::g_step_body = nullptr; }
};

struct options_case {
  const char* file;
  const char* catalog;
  uint32_t status;
};
// The step body takes no arguments and returns nothing, so the case goes in and the results come
// out through these globals.
options_case g_case;
uint32_t g_status;
lxutil::code_output_context g_context;

void options_body() {
  // A fresh context per case keeps the destination and names of one case out of the next.
  g_context = lxutil::code_output_context{};
  g_context.file = {g_case.file, static_cast<int32_t>(strlen(g_case.file))};
  g_context.catalog = {g_case.catalog, static_cast<int32_t>(strlen(g_case.catalog))};
  g_status = lxutil::code_options_from_statement(&g_context, nullptr);
}

TEST_F(code_step, FileWithCatalogIsRefused) {
  const options_case cases[] = {
      {"x.txt", "WORK.SCORES", 2000}, {"", "WORK.SCORES", 0},
      {"", "A.B.C.D.E", 2000},  // a fifth part
      {"", "WORK.LONGERTHAN8", 2000}, {"PRINT", "", 0},
  };
  lxtest::g_step_body = options_body;
  for (const options_case& c : cases) {
    SCOPED_TRACE(c.catalog);
    g_case = c;
    // The job only opens a host step; the module entry calls options_body there, and the procedure
    // itself does not run.
    run("proc lxutil; run;");
    EXPECT_EQ(g_status, c.status) << s.all_lines();
  }
  // The messages are checked once, after all the cases, since the session log holds the lines of
  // every run.
  EXPECT_TRUE(s.has_line("The CODE statement cannot have both FILE= and CATALOG=."));
  EXPECT_TRUE(s.has_line("A catalog name has at most four parts."));
  EXPECT_TRUE(s.has_line("Each part of a catalog name has at most 8 characters."));
  // Reads the context of the last case, so the PRINT row must stay at the end of the table.
  EXPECT_EQ(g_context.destination, lxutil::kCodeToPrint);
}

}  // namespace
