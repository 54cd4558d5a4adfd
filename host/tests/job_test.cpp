/*
 * Feeds job text to the statement splitter and to run_job_text, then checks the return code, the
 * captured log and the data sets left in the session's store. Each test that runs jobs has its own
 * quiet session and temporary folder. Within a test, later jobs see the macro variables, options
 * and libraries of earlier ones.
 */
#include "job.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Quoted semicolons do not split, and an asterisk opens a comment only where a statement begins. A
// missing final semicolon, an open quote or an open comment makes the whole split fail.
TEST(Job, SplitStatements) {
  struct row {
    const char* text;
    std::vector<std::string> want;
    bool ok;
  } rows[] = {
      {"a; b c ;", {"a", "b c"}, true}, {"/* x; */ a;", {"a"}, true},
      {"* comment; a;", {"a"}, true},   {"a \"x;y\"; b 'it''s';", {"a \"x;y\"", "b 'it''s'"}, true},
      {"a * b;", {"a * b"}, true},      {"a", {}, false},
      {"a '; b;", {}, false},           {"/* open", {}, false},
  };
  for (const auto& r : rows) {
    std::vector<std::string> got;
    std::string err;
    EXPECT_EQ(qel::split_statements(r.text, got, &err), r.ok) << r.text;
    // After a failure the contents of got are not compared.
    if (r.ok) {
      EXPECT_EQ(got, r.want) << r.text;
    }
  }
}

TEST(Job, MacrosOptionsAndLibraries) {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;
  std::string job =
      "%let who = World;\n%put Hello &who.!;\n%put '&who';\n%put &nobody;\n"
      "options debug=\"syn\" encoding=cp1252;\n"
      "libname mine \"" +
      dir.file("m.db") + "\";\n%symdel who;\n%put &who;\n";
  qel::run_job_text(s, job);
  // The dot after &who ends the name and is dropped, which leaves "World" directly before the
  // exclamation mark.
  EXPECT_TRUE(s.has_line("Hello World!")) << s.all_lines();
  EXPECT_TRUE(s.has_line("'&who'"));
  EXPECT_TRUE(s.has_line("WARNING: Apparent symbolic reference NOBODY not resolved."));
  EXPECT_TRUE(s.has_line("WARNING: Apparent symbolic reference WHO not resolved."));
  std::string v;
  EXPECT_TRUE(s.get_option("DEBUG", v));
  EXPECT_EQ(v, "syn");
  EXPECT_EQ(s.session_encoding(), 2);
  EXPECT_TRUE(s.store.has_library("MINE"));
  // A failing job returns 1 and leaves the session usable, so four bad ones can follow each other
  // here.
  EXPECT_EQ(qel::run_job_text(s, "libname bad;"), 1);
  EXPECT_EQ(qel::run_job_text(s, "options encoding=klingon;"), 1);
  EXPECT_EQ(qel::run_job_text(s, "frobnicate;"), 1);
  EXPECT_EQ(qel::run_job_text(s, "proc print data=nosuch; run;"), 1);
}

TEST(Job, HostProceduresAndPrint) {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;
  std::string csv = dir.write("d.csv", "name,n\nÅsa,1\nBo,22\n");
  ASSERT_EQ(qel::run_job_text(
                s, "proc import file=\"" + csv + "\" out=t; run; proc print data=t obs=1; run;"),
            0)
      << s.all_lines();
  EXPECT_TRUE(s.has_line("Obs  name  n")) << s.all_lines();
  // Padding counts characters, not bytes: Åsa is four bytes in UTF-8 but gets one blank to fill
  // the four columns of "name", then the two that separate columns.
  EXPECT_TRUE(s.has_line("  1  Åsa   1")) << s.all_lines();
  EXPECT_FALSE(s.has_line("Bo"));
}

}  // namespace

// PROC SORT: a stable sort by several variables, descending where asked,
// with missing numbers first in ascending order.
TEST(sort_proc, SortsByVariables) {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;
  std::string csv = dir.write("t.csv", "n,w\n2,b\n.,z\n3,a\n2,a\n");
  ASSERT_EQ(qel::run_job_text(s, "proc import file=\"" + csv +
                                     "\" out=work.t; run;"
                                     "proc sort data=work.t out=work.s; by descending n w; run;"
                                     "proc sort data=work.t out=work.u; by n; run;"),
            0)
      << s.all_lines();
  // Joins the rows into one string, such as "3a 2a ", with a dot for a missing number. A data set
  // that does not open gives an empty string, which fails the comparison.
  auto read = [&](const char* m) {
    std::string out, err;
    auto r = s.store.open_read(qeltest::ds(m), &err);
    while (r && r->next())
      out +=
          (r->is_missing(0) ? std::string(".") : std::to_string(static_cast<int>(r->number(0)))) +
          std::string(r->raw_text(1)) + " ";
    return out;
  };
  // DESCENDING covers only n: the two rows with 2 still have w ascending, and the missing number
  // moves to the end.
  EXPECT_EQ(read("work.s"), "3a 2a 2b .z ");
  // Sorted by n alone, 2b stays before 2a as in the input.
  EXPECT_EQ(read("work.u"), ".z 2b 2a 3a ");
  EXPECT_NE(qel::run_job_text(s, "proc sort data=work.t; by nosuch; run;"), 0);
}
