// What a user of qel sees from outside: table columns named as the
// variables (and libraries of the older numbered layout), a log that is on
// disk line by line, progress NOTEs of long steps, and the commands that only
// read a library.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "dataset.h"
#include "test_support.h"
#include "transcode.h"

using namespace qel;

namespace {

ds_name ux_name(const char* t) { return qeltest::ds(t); }

// Runs SQL on a library file with a connection of its own; returns the rows,
// each as its column texts joined by '|' (NULL as "NULL").
std::vector<std::string> sql_rows(const std::string& path, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
      << sql << ": " << sqlite3_errmsg(db);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      if (i) row += "|";
      const unsigned char* t = sqlite3_column_text(st, i);
      row += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    out.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST(DataSetLayout, ColumnsCarryTheVariableNames) {
  qeltest::temp_dir dir;
  std::string path = dir.file("lib.db");
  {
    library_store st;
    std::string err;
    ASSERT_TRUE(st.assign("L", path, &err)) << err;
    ASSERT_TRUE(st.begin_step(&err));
    // ROWID is a variable like any other; the host reads row ids under
    // another name.
    auto w =
        st.create(ux_name("L.terms"), {{"Term", 2, 10}, {"Freq", 1, 8}, {"rowid", 1, 8}}, &err);
    ASSERT_TRUE(w) << err;
    const char* terms[] = {"cat", "dog", "ant"};
    for (int i = 0; i < 3; ++i) {
      w->set_text(0, terms[i]);
      w->set_number(1, 10 - i);
      if (i != 1) w->set_number(2, 100 + i);
      ASSERT_TRUE(w->write_row(&err)) << err;
    }
    w.reset();
    ASSERT_TRUE(st.create_index(ux_name("L.terms"), 0, &err)) << err;
    ASSERT_TRUE(st.commit_step(&err)) << err;
    EXPECT_EQ(st.step_rows(), (std::vector<std::pair<std::string, int64_t>>{{"L.TERMS", 3}}));

    // Read back through the host, in row order, by key, and updated.
    auto r = st.open_read(ux_name("L.TERMS"), &err);
    ASSERT_TRUE(r) << err;
    ASSERT_TRUE(r->next());
    EXPECT_EQ(r->text(0), "cat       ");
    EXPECT_EQ(r->number(2), 100);
    int64_t first = r->rowid();
    r.reset();
    auto k = st.open_range_text(ux_name("L.TERMS"), 0, "b", "z", &err);
    ASSERT_TRUE(k) << err;
    ASSERT_TRUE(k->next());
    EXPECT_EQ(k->raw_text(0), "cat");
    ASSERT_TRUE(k->next());
    EXPECT_EQ(k->raw_text(0), "dog");
    EXPECT_TRUE(k->is_missing(2));
    EXPECT_FALSE(k->next());
    k.reset();
    ASSERT_TRUE(st.update_row(ux_name("L.TERMS"), first, {"cow", "", ""}, {0, 42, 7}, &err)) << err;
  }
  // Another program sees the names, the types and the values.
  EXPECT_EQ(sql_rows(path, "SELECT term, FREQ, rowid FROM terms ORDER BY Freq"),
            (std::vector<std::string>{"ant|8.0|102.0", "dog|9.0|NULL", "cow|42.0|7.0"}));
  EXPECT_EQ(sql_rows(path, "SELECT name, type FROM pragma_table_info('TERMS')"),
            (std::vector<std::string>{"Term|TEXT", "Freq|REAL", "rowid|REAL"}));
  EXPECT_EQ(sql_rows(path, "SELECT typeof(Freq) FROM terms LIMIT 1"),
            (std::vector<std::string>{"real"}));
  // No variable can be left without a name to read row ids by.
  library_store st;
  std::string err;
  ASSERT_TRUE(st.assign("L", path, &err)) << err;
  EXPECT_FALSE(
      st.create(ux_name("L.bad"), {{"rowid", 1, 8}, {"OID", 1, 8}, {"_rowid_", 1, 8}}, &err));
  EXPECT_NE(err.find("ROWID, OID and _ROWID_"), std::string::npos) << err;

  // A column that another program adds is left alone; a table that lost one
  // of its variables' columns is refused with a message.
  qeltest::sql(path, "ALTER TABLE TERMS ADD COLUMN extra TEXT DEFAULT 'x'");
  auto r = st.open_read(ux_name("L.TERMS"), &err);
  ASSERT_TRUE(r) << err;
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->raw_text(0), "cow");
  r.reset();
  qeltest::sql(path, "ALTER TABLE TERMS DROP COLUMN rowid; ALTER TABLE TERMS DROP COLUMN extra");
  EXPECT_FALSE(st.open_read(ux_name("L.TERMS"), &err));
  EXPECT_NE(err.find("does not match its variables"), std::string::npos) << err;
}

// A library written before the columns carried names: tables with columns
// v1..vn. It is read as it is, and the first write to it renames the columns
// of every data set in place (an index and a swap of names included).
TEST(DataSetLayout, NumberedLayoutIsReadThenConverted) {
  qeltest::temp_dir dir;
  std::string path = dir.file("old.db");
  qeltest::sql(
      path,
      "CREATE TABLE _qel_vars(member TEXT NOT NULL, varnum INTEGER NOT NULL, name TEXT NOT "
      "NULL, type INTEGER NOT NULL, width INTEGER NOT NULL, PRIMARY KEY(member, varnum));"
      "INSERT INTO _qel_vars VALUES('DOCS',1,'v2',1,8),('DOCS',2,'Text',2,12),"
      "('DOCS',3,'v1',1,8),('PLAIN',1,'v1',1,8);"
      "CREATE TABLE DOCS(v1 REAL, v2 TEXT, v3 REAL);"
      "CREATE INDEX \"DOCS$v2\" ON DOCS(v2);"
      "INSERT INTO DOCS VALUES(1,'one',NULL),(2,'two',20);"
      "CREATE TABLE PLAIN(v1 REAL); INSERT INTO PLAIN VALUES(5);");
  library_store st;
  std::string err;
  ASSERT_TRUE(st.assign("OLD", path, &err)) << err;
  auto check = [&] {
    auto r = st.open_range_text(ux_name("OLD.DOCS"), 1, "t", "u", &err);
    ASSERT_TRUE(r) << err;
    ASSERT_TRUE(r->next());
    EXPECT_EQ(r->number(0), 2);
    EXPECT_EQ(r->raw_text(1), "two");
    EXPECT_EQ(r->number(2), 20);
    EXPECT_FALSE(r->next());
  };
  check();
  // Reading changed nothing in the file.
  EXPECT_EQ(sql_rows(path, "SELECT v1, v2 FROM DOCS WHERE v1 = 1"),
            (std::vector<std::string>{"1.0|one"}));

  // A step that fails undoes the conversion with its data sets.
  ASSERT_TRUE(st.begin_step(&err));
  ASSERT_TRUE(st.create(ux_name("OLD.NEW"), {{"x", 1, 8}}, &err)) << err;
  st.rollback_step();
  EXPECT_EQ(sql_rows(path, "SELECT v3 FROM DOCS WHERE v1 = 2"), (std::vector<std::string>{"20.0"}));

  ASSERT_TRUE(st.begin_step(&err));
  ASSERT_TRUE(st.create(ux_name("OLD.NEW"), {{"x", 1, 8}}, &err)) << err;
  ASSERT_TRUE(st.commit_step(&err)) << err;
  check();
  EXPECT_EQ(sql_rows(path, "SELECT v2, Text, v1 FROM DOCS ORDER BY v2"),
            (std::vector<std::string>{"1.0|one|NULL", "2.0|two|20.0"}));
  EXPECT_EQ(sql_rows(path, "SELECT v1 FROM PLAIN"), (std::vector<std::string>{"5.0"}));
  EXPECT_EQ(sql_rows(path, "SELECT sql FROM sqlite_master WHERE name = 'DOCS$v2'"),
            (std::vector<std::string>{"CREATE INDEX \"DOCS$v2\" ON DOCS(\"Text\")"}));
}

// A capture of the host's progress NOTEs against a clock the test moves.
TEST(HostLog, ProgressIsRateLimitedAndSilentForShortSteps) {
  host_log log(nullptr);
  log.capture(true, true);
  log.begin_step("TERMSIFT", 100.0);
  for (int i = 1; i <= 90; ++i)
    log.progress("reading documents", "documents", static_cast<uint64_t>(i), 1000, 100.0 + i * 0.1);
  EXPECT_TRUE(log.lines().empty());  // the first 9 seconds say nothing
  log.progress("reading documents", "documents", 200, 1000, 110.0);
  log.progress("reading documents", "documents", 210, 1000, 115.0);
  log.progress("reading documents", "documents", 400, 1000, 120.5);
  ASSERT_EQ(log.lines().size(), 2u);
  // The rate counts from the phase's first call (1 document at 100.1 s).
  EXPECT_EQ(log.lines()[0],
            "NOTE: TERMSIFT reading documents: 200 of 1000 documents, 20 per second (10 s).");
  EXPECT_EQ(log.lines()[1],
            "NOTE: TERMSIFT reading documents: 400 of 1000 documents, 20 per second (20 s).");
  log.begin_step("LXUTIL", 0);
  log.progress("decomposition", "restarts", 3, 0, 12);
  log.progress("Weightings", nullptr, 0, 0, 31);
  ASSERT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.lines()[2], "NOTE: LXUTIL decomposition: 3 restarts (12 s).");
  EXPECT_EQ(log.lines()[3], "NOTE: LXUTIL Weightings (31 s).");
}

TEST(HostPrint, InvalidBytesShowAsThemselves) {
  struct row {
    const char* value;
    const char* shown;
  } rows[] = {
      {"\xE9 x", "\\xE9 x"},    {"\xE9\x09", "\\xE9\\t"}, {"a\tb", "a\\tb"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\xE9\x0A", "\\xE9\\n"}, {"\xF0\x20", "\\xF0 "},
  };
  for (const auto& r : rows) {
    size_t columns = 0;
    EXPECT_EQ(display_text(r.value, kEncUtf8, 60, &columns), r.shown) << r.shown;
  }
}

// The host's own procedures say that they take no data-set options, and
// where those apply, instead of a puzzle about a parenthesis.
TEST(HostProcedures, DataSetOptionsAreRefusedByName) {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;
  qeltest::import_csv_text(s, dir, "t", "a,b\n2,x\n1,y\n");
  for (const char* job : {"proc print data=work.t(obs=1); run;",
                          "proc sort data=work.t(keep=a) out=work.u; by a; run;",
                          "proc export data=work.t(drop=b) file=\"x.csv\"; run;"}) {
    s.log.clear();
    EXPECT_EQ(qel::run_job_text(s, job), 1) << job;
    EXPECT_TRUE(
        s.has_line("takes no data set options (DATA=WORK.T(...)); data set options apply "
                   "where a module procedure or the DATA step's SET statement reads"))
        << s.all_lines();
  }
}

#ifdef QEL_EXE
// The log is a file here (not a terminal): each line is there as soon as it
// is written, so a job killed with SIGKILL leaves every line before the kill.
TEST(HostLog, KilledJobLeavesEveryLine) {
  qeltest::temp_dir dir;
  std::string fifo = dir.file("docs.csv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening the pipe blocks until a writer comes, which never does.
  std::string job = dir.write("job.qel",
                              "%put first line;\n%put second line;\n"
                              "proc import file=\"" +
                                  fifo + "\" out=work.docs; run;\n");
  std::string log = dir.file("log.txt");
  // The killed job cannot remove its work files: they go into the folder.
  pid_t pid = qeltest::start_program({QEL_EXE, "run", job}, log, nullptr, {"TMPDIR=" + dir.path()});
  ASSERT_GT(pid, 0);
  std::string text;
  for (int i = 0; i < 500 && text.find("second line\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = qeltest::read_file(log);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(qeltest::read_file(log), "first line\nsecond line\n");
}

// The commands that only read: print and export never create a library
// file; export keeps a read-only file, for root (whom the permission would
// not stop) and for another user.
TEST(HostCommands, ReadingCommandsCreateNothingAndKeepReadOnlyFiles) {
  qeltest::temp_dir dir;
  std::string log = dir.file("log.txt");
  std::string typo = dir.file("typo.db");
  for (const char* cmd : {"print", "export"}) {
    std::vector<std::string> args{QEL_EXE, cmd, "c.new", "-L", "c=" + typo};
    if (std::string(cmd) == "export") args.push_back(dir.file("out.csv"));
    EXPECT_EQ(qeltest::spawn(args, log), 1) << cmd;
    EXPECT_NE(qeltest::read_file(log).find("The library file " + typo + " does not exist."),
              std::string::npos)
        << qeltest::read_file(log);
    EXPECT_NE(access(typo.c_str(), F_OK), 0) << cmd;
    EXPECT_NE(access(dir.file("out.csv").c_str(), F_OK), 0) << cmd;
  }

  std::string csv = dir.write("d.csv", "a,b\n1,x\n");
  std::string lib = "L=" + dir.file("l.db");
  ASSERT_EQ(qeltest::spawn({QEL_EXE, "import", csv, "L.T", "-L", lib}, log), 0);
  std::string ro = dir.write("ro.csv", "old\n");
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  EXPECT_EQ(qeltest::spawn({QEL_EXE, "export", "L.T", ro, "-L", lib}, log), 1);
  EXPECT_NE(qeltest::read_file(log).find("is read-only; it is unchanged."), std::string::npos)
      << qeltest::read_file(log);
  EXPECT_EQ(qeltest::read_file(ro), "old\n");

  // As another user: a file this user may not write, in a folder it may.
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.file("l.db").c_str(), 0644), 0);
    std::string other = dir.write("other.csv", "old\n");
    ASSERT_EQ(chmod(other.c_str(), 0644), 0);  // root's, not writable by nobody
    std::string nobody_log = dir.file("nobody.txt");
    int rc = qeltest::spawn(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
         "TMPDIR=" + dir.path(), QEL_EXE, "export", "L.T", other, "-L", lib},
        nobody_log);
    std::string said = qeltest::read_file(nobody_log);
    if (said.find("Permission denied") != std::string::npos && rc == 127) {
      GTEST_SKIP() << "qel cannot be run by another user here: " << said;
    }
    EXPECT_EQ(rc, 1) << said;
    EXPECT_NE(said.find("is read-only; it is unchanged."), std::string::npos) << said;
    EXPECT_EQ(qeltest::read_file(other), "old\n");
  }
}
#endif

}  // namespace

// A library whose variable records give a width no data set is written
// with: the data set is refused when it is opened, before a reader sizes a
// buffer by that width.
TEST(DataSetLayout, BadStoredWidthIsRefused) {
  qeltest::temp_dir dir;
  std::string path = dir.file("bad.db");
  qeltest::sql(path,
               "CREATE TABLE _qel_vars(member TEXT NOT NULL, varnum INTEGER NOT NULL, name TEXT "
               "NOT NULL, type INTEGER NOT NULL, width INTEGER NOT NULL, PRIMARY KEY(member, "
               "varnum));"
               "INSERT INTO _qel_vars VALUES('WIDE',1,'Text',2,2000000000),"
               "('NEG',1,'Text',2,-5),('ODD',1,'x',7,8),('OK',1,'Text',2,12);"
               "CREATE TABLE WIDE(Text TEXT); INSERT INTO WIDE VALUES('a');"
               "CREATE TABLE NEG(Text TEXT); CREATE TABLE ODD(x REAL);"
               "CREATE TABLE OK(Text TEXT); INSERT INTO OK VALUES('fine');");
  library_store st;
  std::string err;
  ASSERT_TRUE(st.assign("BAD", path, &err)) << err;
  for (const char* name : {"BAD.WIDE", "BAD.NEG", "BAD.ODD"}) {
    err.clear();
    EXPECT_FALSE(st.open_read(ux_name(name), &err)) << name;
    EXPECT_NE(err.find("has a bad type or width"), std::string::npos) << name << ": " << err;
  }
  auto r = st.open_read(ux_name("BAD.OK"), &err);
  ASSERT_TRUE(r) << err;
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->raw_text(0), "fine");
}
