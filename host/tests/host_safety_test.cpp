// The host keeps data and says what went wrong: awkward CSV files, steps
// that rewrite their input, foreign and damaged database files, and the
// errors of jobs and of the command line.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cwchar>
#include <string>
#include <vector>

#include "job.h"
#include "test_support.h"
#include "transcode.h"

using namespace qel;

namespace {

ds_name N(const char* t) { return qeltest::ds(t); }

using qeltest::sql;

std::string type_letters(session& s, const ds_name& n) {
  std::vector<variable> vars;
  std::string err, out;
  if (!s.store.describe(n, vars, &err)) return err;
  for (const auto& v : vars)
    out += std::string(out.empty() ? "" : ",") + v.name + (v.type == 1 ? ":n" : ":c");
  return out;
}

// Import, then export: what comes back out, the variables, and the notes.
TEST(HostSafety, ImportThenExport) {
  const std::string long33a = std::string(32, 'n') + "a", long33b = std::string(32, 'n') + "b";
  struct row {
    std::string csv;
    std::string vars;  // name:type,...
    std::string out;   // the export of the data set
    std::string note;  // a log line that must appear ("" for none)
  } rows[] = {
      // A blank line of a one-column file is a row with a missing value.
      {"x\n1\n\n3\n", "x:n", "x\n1\n\"\"\n3\n", "Columns read as numbers: x."},
      {"t\na\n\nc\n", "t:c", "t\na\n\"\"\nc\n", ""},
      {"t\na\n\"\"\n", "t:c", "t\na\n\"\"\n", ""},
      // ...but is skipped in a file of several columns.
      {"a,b\n1,x\n\n2,y\n", "a:n,b:c", "a,b\n1,x\n2,y\n", ""},
      // CR alone and CR LF end records; a CR inside quotes is kept.
      {"a\r1\r2\r", "a:n", "a\n1\n2\n", ""},
      {"a,b\r\n1,\"x\r\"\r\n", "a:n,b:c", "a,b\n1,\"x\r\"\n", ""},
      {"a,b\r1,\"p\rq\"\r", "a:n,b:c", "a,b\n1,\"p\rq\"\n", ""},
      // Values that a number would change keep the column character.
      {"a\n007\n1\n", "a:c", "a\n007\n1\n", ""},
      {"a\n0x10\n", "a:c", "a\n0x10\n", ""},
      {"a\n-0\n", "a:c", "a\n-0\n", ""},
      {"a\n9007199254740993\n", "a:c", "a\n9007199254740993\n", ""},
      {"a\n1.50\n", "a:c", "a\n1.50\n", ""},
      {"a\n-1e3\n", "a:c", "a\n-1e3\n", ""},
      {"a\ninf\n", "a:c", "a\ninf\n", ""},
      {"a\n 5\n", "a:c", "a\n\" 5\"\n", ""},
      {"a,b\n9007199254740992,-2.5\n.,1e+300\n", "a:n,b:n", "a,b\n9007199254740992,-2.5\n,1e+300\n",
       "Columns read as numbers: a, b."},
      // Renamed headers are unique and each rename is noted.
      {"a_3,a,a\n1,2,3\n", "a_3:n,a:n,a_4:n", "a_3,a,a_4\n1,2,3\n",
       "Column 3 (\"a\") is named a_4."},
      {"a,a,a_2\nx,y,z\n", "a:c,a_3:c,a_2:c", "a,a_3,a_2\nx,y,z\n",
       "Column 2 (\"a\") is named a_3."},
      {long33a + "," + long33b + "\nx,y\n",
       std::string(32, 'n') + ":c," + std::string(30, 'n') + "_2:c",
       std::string(32, 'n') + "," + std::string(30, 'n') + "_2\nx,y\n",
       "is named " + std::string(30, 'n') + "_2."},
      {"first name,,1x\nA,B,C\n", "first_name:c,VAR2:c,_1x:c", "first_name,VAR2,_1x\nA,B,C\n",
       "Column 2 (\"\") is named VAR2."},
  };
  qeltest::temp_dir dir;
  for (const auto& r : rows) {
    qeltest::quiet_session s;
    std::string in = dir.write("in.csv", r.csv), out = dir.file("out.csv"), err;
    ASSERT_TRUE(import_csv(s, in, N("t"), "", &err)) << r.csv << err;
    EXPECT_EQ(type_letters(s, N("t")), r.vars) << r.csv;
    ASSERT_TRUE(export_csv(s, N("t"), out, &err)) << err;
    EXPECT_EQ(qeltest::read_file(out), r.out) << r.csv;
    if (!r.note.empty()) {
      EXPECT_TRUE(s.has_line(r.note)) << r.csv << "\n" << s.all_lines();
    }
    // What was exported imports to the same rows.
    ASSERT_TRUE(import_csv(s, out, N("u"), "", &err)) << err;
    EXPECT_EQ(s.store.count(N("u")), s.store.count(N("t"))) << r.csv;
  }
}

// Failures name the line of the file where the bad field starts.
TEST(HostSafety, ImportErrorsNameTheLine) {
  struct row {
    std::string csv;
    std::string types;
    std::string error;
  } rows[] = {
      {"a,b\n1,2\n3,\"open\n4,5\n6,7\n", "", "Line 3 of"},
      {"a,b\n1,\"two\nlines\"\n3\n", "", "Line 4 of"},
      {"a\n" + std::string(40000, 'x') + "\n", "", "a value of a is longer than 32767 bytes"},
      {"a\nx\n", "a=char(0)", "is not name=num"},
      {"a\nx\n", "a=char(abc)", "is not name=num"},
      {"a\nx\n", "a=float", "is not name=num"},
      {"a\nx\n", "b=num", "does not have: B"},
      {std::string(2100, 'a') + "\n", "", "holds at most"},
  };
  // A header of 2100 one-letter columns: "a,a,...".
  std::string wide;
  for (int i = 0; i < 2100; ++i) wide += i ? ",c" : "c";
  rows[7].csv = wide + "\n" + wide + "\n";
  qeltest::temp_dir dir;
  for (const auto& r : rows) {
    qeltest::quiet_session s;
    std::string in = dir.write("in.csv", r.csv), err;
    EXPECT_FALSE(import_csv(s, in, N("t"), r.types, &err)) << r.csv.substr(0, 40);
    EXPECT_NE(err.find(r.error), std::string::npos) << err;
    EXPECT_EQ(err.find("SQL"), std::string::npos) << err;
    EXPECT_FALSE(s.store.exists(N("t")));
  }
}

// A value longer than a width the user gave is cut at a character boundary,
// with a warning; a value within the limit is stored whole.
TEST(HostSafety, LongValues) {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  std::string big(32767, 'y');
  std::string in = dir.write("in.csv", "a,b\n" + big + ",\xC3\xA9\xC3\xA9\xC3\xA9\n"), err;
  ASSERT_TRUE(import_csv(s, in, N("t"), "b=char(4)", &err)) << err;
  auto r = s.store.open_read(N("t"), &err);
  ASSERT_TRUE(r && r->next());
  EXPECT_EQ(r->raw_text(0), big);
  EXPECT_EQ(r->raw_text(1), "\xC3\xA9\xC3\xA9");
  EXPECT_TRUE(s.has_line("1 values of b are longer than its width of 4 bytes")) << s.all_lines();
}

// The import reads a row at a time and stops at the first value or row over
// its bound, before it holds more than the bound: a field of 40,000 bytes, a
// header wider than a data set, a row with more fields than the header. A
// column whose type is given keeps the start of a long value.
TEST(HostSafety, ImportStopsAtTheFirstValueOrRowOverItsBound) {
  qeltest::temp_dir dir;
  const std::string long_value(40000, 'x');
  std::string wide;
  for (int i = 0; i < 2500; ++i) wide += (i ? ",c" : "c") + std::to_string(i);
  struct bound_case {
    std::string csv;
    const char* types;
    const char* error;
  } cases[] = {
      {"a\n" + std::string(32768, 'x') + "\n", "", "a value of a is longer than 32767 bytes"},
      {"a,b\n1,2\n3," + long_value + "\n4,5\n", "",
       "Line 3 of in.csv: a value of b is longer than 32767 bytes; a value holds at most 32767 "
       "bytes. Nothing was imported."},
      {"a,b\n1,\"" + long_value + "\"\n", "a=num", "a value of b is longer than 32767 bytes"},
      {"a,b\n1," + long_value + "\n", "b=char", "a value of b is longer than 32767 bytes"},
      {wide + "\n", "", "Line 1 of in.csv has more than 1999 columns"},
      {"a,b\n1,2\n1,2,3,4,5\n", "", "Line 3 of in.csv has more than 2 fields; the header has 2."},
      {"a,b\n1,2\n1\n", "", "Line 3 of in.csv has 1 fields; the header has 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    qeltest::quiet_session s;
    std::string in = dir.write("in.csv", c.csv), err;
    EXPECT_FALSE(import_csv(s, in, N("t"), c.types, &err));
    std::string want = c.error;
    if (want.find("in.csv") != std::string::npos) want.replace(want.find("in.csv"), 6, in);
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_FALSE(s.store.exists(N("t")));
  }
  // Given types keep the start: a width cuts, a number that is no number is
  // missing and its warning shows only the value's start.
  qeltest::quiet_session s;
  std::string in = dir.write("in.csv", "a,b\n" + long_value + "," + long_value + "\n1,2\n"), err;
  ASSERT_TRUE(import_csv(s, in, N("t"), "a=num,b=char(5)", &err)) << err;
  auto r = s.store.open_read(N("t"), &err);
  ASSERT_TRUE(r && r->next());
  EXPECT_TRUE(r->is_missing(0));
  EXPECT_EQ(r->raw_text(1), "xxxxx");
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->number(0), 1);
  EXPECT_TRUE(s.has_line("Line 2: the value " + std::string(64, 'x') + "... of a is not a number"))
      << s.all_lines().substr(0, 2000);
  EXPECT_TRUE(s.has_line("1 values of b are longer than its width of 5 bytes"));
}

// A step that writes the data set it reads keeps the rows it read.
TEST(HostSafety, StepRewritesItsInput) {
  library_store st;
  std::string err;
  ASSERT_TRUE(st.begin_step(&err));
  auto w = st.create(N("docs"), {{"n", 1, 8}}, &err);
  for (int i = 0; i < 3; ++i) {
    w->set_number(0, i);
    ASSERT_TRUE(w->write_row(&err));
  }
  w.reset();
  ASSERT_TRUE(st.commit_step(&err));
  // The step opens its output before it reads its input.
  ASSERT_TRUE(st.begin_step(&err));
  ds_name in = N("docs");
  in.committed = true;
  w = st.create(N("docs"), {{"n", 1, 8}, {"twice", 1, 8}}, &err);
  ASSERT_TRUE(w) << err;
  auto r = st.open_read(in, &err);
  ASSERT_TRUE(r) << err;
  while (r->next()) {
    w->set_number(0, r->number(0));
    w->set_number(1, 2 * r->number(0));
    ASSERT_TRUE(w->write_row(&err));
  }
  r.reset();
  w.reset();
  EXPECT_EQ(st.count(in), 3);  // the old version until the step commits
  ASSERT_TRUE(st.commit_step(&err)) << err;
  EXPECT_EQ(st.count(N("docs")), 3);
  std::vector<variable> vars;
  ASSERT_TRUE(st.describe(N("docs"), vars, &err));
  EXPECT_EQ(vars.size(), 2u);
  EXPECT_EQ(st.members("WORK"), std::vector<std::string>{"DOCS"});
  // Index names never meet data set names.
  ASSERT_TRUE(st.begin_step(&err));
  ASSERT_TRUE(st.create_index(N("docs"), 0, &err)) << err;
  ASSERT_TRUE(st.create(N("docs_v1"), {{"x", 1, 8}}, &err)) << err;
  ASSERT_TRUE(st.commit_step(&err)) << err;
  auto sel = st.open_range(N("docs"), 0, 1, 1, &err);
  ASSERT_TRUE(sel && sel->next());
  EXPECT_EQ(sel->number(1), 2);
}

// A database that qel did not make: binding and reading write nothing, and
// its tables are never replaced.
TEST(HostSafety, ForeignDatabaseIsLeftAlone) {
  qeltest::temp_dir dir;
  std::string path = dir.file("their.db");
  sql(path,
      "CREATE TABLE docs(a TEXT); INSERT INTO docs VALUES('keep me'); CREATE TABLE Other(b);");
  std::string before = qeltest::read_file(path);
  qeltest::quiet_session s;
  std::string err;
  ASSERT_TRUE(s.store.assign("their", path, &err)) << err;
  EXPECT_FALSE(print_dataset(s, N("their.docs"), -1, &err));
  EXPECT_EQ(err, "The data set THEIR.DOCS does not exist.");
  EXPECT_TRUE(s.store.members("their").empty());
  EXPECT_EQ(qeltest::read_file(path), before);
  std::string csv = dir.write("d.csv", "z\n1\n");
  for (const char* member : {"their.docs", "their.other"}) {
    EXPECT_FALSE(import_csv(s, csv, N(member), "", &err)) << member;
    EXPECT_NE(err.find("that qel did not create"), std::string::npos) << err;
  }
  ASSERT_TRUE(import_csv(s, csv, N("their.mine"), "", &err)) << err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT a FROM docs", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "keep me");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(HostSafety, LibraryPathsAreFiles) {
  qeltest::temp_dir dir;
  library_store st;
  std::string err;
  for (std::string p : {std::string(), std::string(":memory:"), std::string("file::memory:"),
                        std::string("FILE:x.db?mode=memory"), dir.path()}) {
    EXPECT_FALSE(st.assign("lib", p, &err)) << p;
    EXPECT_NE(err.find("a library is a database file"), std::string::npos) << err;
  }
  EXPECT_TRUE(st.assign("lib", dir.file("ok.db"), &err)) << err;
}

// Exports never destroy a library and leave no partial file.
TEST(HostSafety, ExportIsAllOrNothing) {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  std::string lib = dir.file("lib.db"), err;
  ASSERT_TRUE(s.store.assign("lib", lib, &err));
  std::string in = dir.write("in.csv", "t\n" + std::string(5000, 'q') + "\n");
  ASSERT_TRUE(import_csv(s, in, N("lib.t"), "", &err)) << err;
  std::string lib_bytes = qeltest::read_file(lib);
  // The library's file, also through another name.
  ASSERT_EQ(symlink(lib.c_str(), dir.file("alias.db").c_str()), 0);
  for (const std::string& target : {lib, dir.file("alias.db"), dir.path() + "/./lib.db"}) {
    EXPECT_FALSE(export_csv(s, N("lib.t"), target, &err)) << target;
    EXPECT_NE(err.find("is the database of library LIB"), std::string::npos) << err;
  }
  EXPECT_EQ(qeltest::read_file(lib), lib_bytes);
  EXPECT_EQ(s.store.count(N("lib.t")), 1);
  // A link is followed, not replaced; a device is written in place.
  std::string real = dir.write("real.csv", "old\n");
  ASSERT_EQ(symlink(real.c_str(), dir.file("link.csv").c_str()), 0);
  ASSERT_TRUE(export_csv(s, N("lib.t"), dir.file("link.csv"), &err)) << err;
  struct stat sb;
  ASSERT_EQ(lstat(dir.file("link.csv").c_str(), &sb), 0);
  EXPECT_TRUE(S_ISLNK(sb.st_mode));
  EXPECT_EQ(qeltest::read_file(real).substr(0, 2), "t\n");
  ASSERT_TRUE(export_csv(s, N("lib.t"), "/dev/null", &err)) << err;
  ASSERT_EQ(stat("/dev/null", &sb), 0);
  EXPECT_TRUE(S_ISCHR(sb.st_mode));
  std::filesystem::remove(dir.file("link.csv"));
  std::filesystem::remove(real);
  // A write that fails (the file size limit stands in for a full disk)
  // leaves the old file as it was and no temporary file behind.
  std::string out = dir.write("out.csv", "old\n");
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = export_csv(s, N("lib.t"), out, &err);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
  EXPECT_EQ(qeltest::read_file(out), "old\n");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    files += e.path().empty() ? 0 : 1;
  EXPECT_EQ(files, 4u);  // lib.db, alias.db, in.csv, out.csv
}

// A step that writes WORK and another library, whose file cannot grow (the
// file size limit stands in for a full disk), names that library, not the
// first one the step wrote; both keep what they held.
TEST(HostSafety, AFailedCommitNamesTheLibraryThatFailed) {
  qeltest::temp_dir dir;
  library_store st;
  ASSERT_TRUE(st.ok());
  std::string err;
  ASSERT_TRUE(st.assign("out", dir.file("out.db"), &err)) << err;
  struct stat work {};
  ASSERT_EQ(stat(st.work_path().c_str(), &work), 0);
  ASSERT_TRUE(st.begin_step(&err));
  auto small = st.create(N("work.small"), {{"x", 1, 8}}, &err);
  ASSERT_TRUE(small) << err;
  small->set_number(0, 1);
  ASSERT_TRUE(small->write_row(&err)) << err;
  small.reset();
  auto big = st.create(N("out.big"), {{"x", 1, 8}, {"t", 2, 100}}, &err);
  ASSERT_TRUE(big) << err;
  for (int i = 0; i < 2000; ++i) {
    big->set_number(0, i + 0.5);
    big->set_text(1, std::string(100, static_cast<char>('a' + i % 26)));
    ASSERT_TRUE(big->write_row(&err)) << err;
  }
  big.reset();
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = static_cast<rlim_t>(work.st_size) + 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool ok = st.commit_step(&err);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("library OUT"), std::string::npos) << err;
  EXPECT_FALSE(st.exists(N("out.big")));
  EXPECT_FALSE(st.exists(N("work.small")));
}

// Database failures in the host's own words, naming the library.
TEST(HostSafety, DatabaseFailuresAreTranslated) {
  qeltest::temp_dir dir;
  std::string lib = dir.file("lib.db"), err;
  std::string csv = dir.write("d.csv", "a\n1\n");
  {
    qeltest::quiet_session s;
    ASSERT_TRUE(s.store.assign("lib", lib, &err));
    ASSERT_TRUE(import_csv(s, csv, N("lib.t"), "", &err)) << err;
  }
  // Locked by another program: waited for, then named.
  {
    qeltest::quiet_session s;
    s.store.set_lock_wait(50);
    ASSERT_TRUE(s.store.assign("lib", lib, &err));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(lib.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(import_csv(s, csv, N("lib.u"), "", &err));
    EXPECT_NE(err.find("The library LIB is locked by another program"), std::string::npos) << err;
    EXPECT_FALSE(print_dataset(s, N("lib.t"), -1, &err));
    EXPECT_NE(err.find("The library LIB is locked"), std::string::npos) << err;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(print_dataset(s, N("lib.t"), -1, &err)) << err;
  }
  // A damaged page.
  {
    std::string bytes = qeltest::read_file(lib);
    ASSERT_GE(bytes.size(), 3 * 4096u);
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    std::string bad = dir.write("bad.db", bytes);
    qeltest::quiet_session s;
    if (s.store.assign("bad", bad, &err)) {
      EXPECT_FALSE(print_dataset(s, N("bad.t"), -1, &err));
    }
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    EXPECT_NE(err.find("BAD"), std::string::npos) << err;
  }
}

// Job errors name the line and the statement; host procedures refuse
// options they do not have; no ERROR line is empty.
TEST(HostSafety, JobErrorsNameTheLine) {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  std::string csv = dir.write("d.csv", "a\n1\n");
  std::string job = "proc import file=\"" + csv +
                    "\" out=t; run;\n"                         // line 1
                    "proc print data=t obs=abc; run;\n"        // 2
                    "proc print data=t\n  colour=red; run;\n"  // 3
                    "\n/* two\nlines */ proc export data=t file=\"" +
                    dir.file("o.csv") +
                    "\" obs=1; run;\n"  // 7
                    "proc import file=\"" +
                    csv +
                    "\" out=t2 replace=yes; run;\n"   // 8
                    "libname x \"\";\n"               // 9
                    "proc print data=nosuch; run;\n"  // 10
                    "bogus;\n";                       // 11
  EXPECT_EQ(run_job_text(s, job), 7) << s.all_lines();
  for (const char* want :
       {"OBS=ABC is not a number of rows. (line 2, PROC PRINT)",
        "has no option COLOUR=; its options are DATA=, OBS=. (line 3, PROC PRINT)",
        "has no option OBS=; its options are DATA=, FILE=, OUTFILE=. (line 7, PROC EXPORT)",
        "has no option REPLACE=", "(line 8, PROC IMPORT)", "(line 9, LIBNAME)",
        "ERROR: The data set WORK.NOSUCH does not exist. (line 10, PROC PRINT)",
        "(line 11, BOGUS)"})
    EXPECT_TRUE(s.has_line(want)) << want << "\n" << s.all_lines();
  for (const auto& l : s.log.lines()) EXPECT_NE(l, "ERROR: ");
  s.log.clear();
  EXPECT_EQ(run_job_text(s, "%put 'open;\n"), 1);
  EXPECT_TRUE(s.has_line("the quoted string that starts on line 1 is not closed")) << s.all_lines();
  // A folder is not a job.
  EXPECT_EQ(run_job_file(s, dir.path()), 1);
  EXPECT_TRUE(s.has_line("is a directory")) << s.all_lines();
}

TEST(HostSafety, MacrosInsideQuotes) {
  struct row {
    const char* text;
    const char* want;
  } rows[] = {
      {"\"it's &who\"", "\"it's world\""},
      {"'&who'", "'&who'"},
      {"'it''s &who'", "'it''s &who'"},
      {"\"say \"\"&who\"\"\" '&who' &who.!", "\"say \"\"world\"\"\" '&who' world!"},
      {"\"'\" &who '\"' &who", "\"'\" world '\"' world"},
  };
  qeltest::quiet_session s;
  s.set_macro("who", "world");
  for (const auto& r : rows) EXPECT_EQ(resolve_macros(s, r.text), r.want) << r.text;
}

// Display width of characters against the C library's wcwidth.
TEST(HostSafety, DisplayColumnsMatchWcwidth) {
  const char* old = setlocale(LC_CTYPE, nullptr);
  std::string saved = old ? old : "C";
  if (!setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  for (uint32_t cp : {0x41u, 0xE9u, 0x301u, 0x3B1u, 0x4E2Du, 0x3042u, 0xAC00u, 0xFF21u, 0x200Bu,
                      0x1F600u, 0x20000u, 0x0E01u, 0x2603u})
    EXPECT_EQ(display_columns(cp), wcwidth(static_cast<wchar_t>(cp))) << std::hex << cp;
  setlocale(LC_CTYPE, saved.c_str());
}

TEST(HostSafety, PrintShowsCharacters) {
  struct row {
    std::string value;
    int32_t encoding;
    std::string shown;
    size_t columns;
  } rows[] = {
      {"a\xE4\xB8\xAD"
       "b",
       kEncUtf8,
       "a\xE4\xB8\xAD"
       "b",
       4},
      {"x\ty\n\x01\x7F", kEncUtf8, "x\\ty\\n\\x01\\x7F", 14},
      {"\xC2\x85|\xFF|\xE4\xB8", kEncUtf8, "\\xC2\\x85|\\xFF|\\xE4\\xB8", 22},
      {"caf\xE9", kEncWindows1252, "caf\xC3\xA9", 4},
      {std::string(70, 'z'), kEncUtf8, std::string(57, 'z') + "...", 60},
      {std::string(40, '\x01'), kEncUtf8,
       std::string("\\x01") + "\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01" +
           "...",
       59},
      {"", kEncUtf8, "", 0},  // filled below
  };
  // Thirty wide characters take 60 columns and fit; one more does not.
  rows[6].value.clear();
  for (int i = 0; i < 31; ++i) rows[6].value += "\xE4\xB8\xAD";
  rows[6].shown.clear();
  for (int i = 0; i < 28; ++i) rows[6].shown += "\xE4\xB8\xAD";
  rows[6].shown += "...";
  rows[6].columns = 59;
  for (const auto& r : rows) {
    size_t cols = 0;
    EXPECT_EQ(display_text(r.value, r.encoding, 60, &cols), r.shown) << r.value;
    EXPECT_EQ(cols, r.columns) << r.value;
  }
  // Columns line up by display width.
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  std::string err;
  std::string in = dir.write("w.csv", "name,n\n\xE4\xB8\xAD\xE6\x96\x87,1\nab,22\n\"x\ny\",3\n");
  ASSERT_TRUE(import_csv(s, in, N("w"), "", &err)) << err;
  s.log.clear();
  ASSERT_TRUE(print_dataset(s, N("w"), -1, &err)) << err;
  EXPECT_EQ(s.all_lines(),
            "The data set WORK.W\n"
            "Obs  name   n\n"
            "  1  \xE4\xB8\xAD\xE6\x96\x87   1\n"
            "  2  ab    22\n"
            "  3  x\\ny   3\n");
}

// Import keeps the bytes of the session encoding, says where a UTF-8
// session meets bytes that are not UTF-8, and print decodes them.
TEST(HostSafety, EncodingsAreHonoured) {
  qeltest::temp_dir dir;
  std::string in = dir.write("latin.csv", "w\ncaf\xE9\n");
  for (bool cp1252 : {false, true}) {
    qeltest::quiet_session s;
    std::string err;
    if (cp1252) {
      ASSERT_TRUE(s.set_session_encoding("cp1252"));
    }
    ASSERT_TRUE(import_csv(s, in, N("t"), "", &err)) << err;
    EXPECT_EQ(s.has_line("WARNING: Line 2 of " + in + " is not valid UTF-8"), !cp1252)
        << s.all_lines();
    auto r = s.store.open_read(N("t"), &err);
    ASSERT_TRUE(r && r->next());
    EXPECT_EQ(r->raw_text(0), "caf\xE9");
    r.reset();
    s.log.clear();
    ASSERT_TRUE(print_dataset(s, N("t"), -1, &err));
    EXPECT_TRUE(s.has_line(cp1252 ? "  1  caf\xC3\xA9" : "  1  caf\\xE9")) << s.all_lines();
    std::string out = dir.file("out.csv");
    ASSERT_TRUE(export_csv(s, N("t"), out, &err));
    EXPECT_EQ(qeltest::read_file(out), qeltest::read_file(in));
  }
}

#ifdef QEL_EXE
// Forty jobs at once write one library, each its own data sets from one
// they all read: a job waits for the library while another writes it
// (SQLite gives a read lock taken first no wait), so a job succeeds, or on
// a machine too busy for its turn to come within the lock wait (5 s) fails
// with the message that names the library, never at once.
TEST(HostSafety, ConcurrentJobsWaitForALibrary) {
  qeltest::temp_dir dir;
  const std::string db = dir.file("shared.db");
  std::string log = dir.file("import.txt");
  std::string csv = dir.write("d.csv", "id,n\nen000001,1\nen000002,2\nen000003,3\n");
  ASSERT_EQ(qeltest::spawn({QEL_EXE, "import", csv, "L.DOCS", "-L", "L=" + db}, log), 0)
      << qeltest::read_file(log);
  constexpr int kJobs = 40;
  struct job {
    pid_t pid;
    std::chrono::steady_clock::time_point start;
  };
  std::vector<job> jobs;
  for (int i = 0; i < kJobs; ++i) {
    const std::string n = std::to_string(i);
    std::string text = dir.write("j" + n + ".qel", "libname l \"" + db +
                                                       "\";\n"
                                                       "data l.o" +
                                                       n +
                                                       "; set l.docs; x = _n_; run;\n"
                                                       "proc sort data=l.docs out=l.s" +
                                                       n + "; by descending n; run;\n");
    jobs.push_back({qeltest::start_program({QEL_EXE, "run", text}, dir.file("j" + n + ".log")),
                    std::chrono::steady_clock::now()});
    ASSERT_GT(jobs.back().pid, 0);
  }
  qeltest::quiet_session s;
  std::string err;
  ASSERT_TRUE(s.store.assign("L", db, &err)) << err;
  int succeeded = 0;
  for (int i = 0; i < kJobs; ++i) {
    int status = 0;
    const job& j = jobs[static_cast<size_t>(i)];
    ASSERT_EQ(waitpid(j.pid, &status, 0), j.pid);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - j.start).count();
    const std::string n = std::to_string(i);
    const std::string out = qeltest::read_file(dir.file("j" + n + ".log"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++succeeded;
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
      EXPECT_EQ(s.store.count(qeltest::ds(("L.O" + n).c_str())), 3);
      EXPECT_EQ(s.store.count(qeltest::ds(("L.S" + n).c_str())), 3);
    } else {
      EXPECT_NE(out.find("ERROR: The library L is locked by another program."), std::string::npos)
          << out;
      EXPECT_GE(waited, 4.5) << out;
    }
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_EQ(s.store.count(qeltest::ds("L.DOCS")), 3);
}

// A failed import leaves no library file that it created, and a library
// that was there stays.
TEST(HostSafety, FailedImportLeavesNoNewLibraryFile) {
  qeltest::temp_dir dir;
  std::string log = dir.file("log.txt");
  std::string bad = dir.write("bad.csv", "a,b\n1,2,3\n");
  std::string good = dir.write("good.csv", "a,b\n1,2\n");
  const std::string db = dir.file("new.db");
  struct stat sb;
  EXPECT_EQ(qeltest::spawn({QEL_EXE, "import", bad, "L.T", "-L", "L=" + db}, log), 1);
  EXPECT_NE(qeltest::read_file(log).find("has more than 2 fields"), std::string::npos)
      << qeltest::read_file(log);
  EXPECT_NE(stat(db.c_str(), &sb), 0);
  ASSERT_EQ(qeltest::spawn({QEL_EXE, "import", good, "L.T", "-L", "L=" + db}, log), 0);
  EXPECT_EQ(qeltest::spawn({QEL_EXE, "import", bad, "L.U", "-L", "L=" + db}, log), 1);
  ASSERT_EQ(stat(db.c_str(), &sb), 0);
  EXPECT_EQ(qeltest::spawn({QEL_EXE, "print", "L.T", "-L", "L=" + db}, log), 0);
}

TEST(HostSafety, CommandLineErrors) {
  qeltest::temp_dir dir;
  std::string log = dir.file("log.txt");
  std::string csv = dir.write("d.csv", "a\n1\n");
  std::string lib = "L=" + dir.file("l.db");
  ASSERT_EQ(qeltest::spawn({QEL_EXE, "--help"}, log), 0);
  EXPECT_EQ(qeltest::read_file(log).rfind("usage: qel run JOB", 0), 0u) << qeltest::read_file(log);
  struct row {
    std::vector<std::string> args;
    int rc;
    const char* says;
  } rows[] = {
      {{"print", "L.T", "-L", lib, "-n", "abc"}, 2, "-n abc is not a number of rows."},
      {{"print", "L.T", "-L", lib, "-n"}, 2, "-n needs a value."},
      {{"print", "L.T", "-L", lib, "--types", "a=num"}, 2, "--types is an option of qel import."},
      {{"import", csv, "L.T", "-L", lib, "--types", "a=char(abc)"}, 1, "is not name=num"},
      {{"import", csv, "L.T", "-L", "L="}, 1, "is not a file name"},
      {{"import", csv, "L.T", "--frob"}, 2, "unknown option --frob."},
      {{"run", dir.path()}, 1, "is a directory"},
      {{"export", "L.T", dir.file("l.db"), "-L", lib}, 1, "is the database of library L"},
  };
  for (auto& r : rows) {
    std::vector<std::string> args{QEL_EXE};
    args.insert(args.end(), r.args.begin(), r.args.end());
    if (r.args[0] == "export") {
      ASSERT_EQ(qeltest::spawn({QEL_EXE, "import", csv, "L.T", "-L", lib}, log), 0);
    }
    EXPECT_EQ(qeltest::spawn(args, log), r.rc) << r.args[0] << " " << r.says;
    EXPECT_NE(qeltest::read_file(log).find(r.says), std::string::npos) << qeltest::read_file(log);
  }
}
#endif

}  // namespace
