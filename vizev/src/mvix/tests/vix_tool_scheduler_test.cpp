// The update scheduler with a recording command runner: the exact programs
// of an update step and a daily cycle, the files it moves, and the stop at a
// failed program. Every index tool command line it emits must pass the
// tool's own command-line check.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mvix/tests/mvix_test_util.h"
#include "mvix/tool/vix_command_line.h"
#include "mvix/tool/vix_scheduler.h"

namespace fs = std::filesystem;

namespace {

// Records every program and plays the part of the programs on the files:
// the feed leaves its lists, the index tool writes the files of the prefix
// it makes.
class recording_runner final : public vix_command_runner {
 public:
  // The home folder must be the HOMEDIR of the configuration, since text() cuts its length off the
  // front of each folder it is given.
  explicit recording_runner(std::string home) : home_(std::move(home)) {}
  std::vector<std::string> lines;
  std::map<std::string, std::string> feed;  // file of the build folder -> content
  std::string fail_on;                      // a run whose line holds this fails

  // Returns 0 for success and 1 for failure. The line is recorded before the failure test, so a
  // failed program still shows in lines but leaves no files behind.
  int run(const std::string& dir, const std::vector<std::string>& argv) override {
    const std::string line = text(dir, argv);
    lines.push_back(line);
    // Matches against the recorded text, not the raw arguments, so fail_on can name a program
    // ("_dbfeed") or an option ("-union"). An empty fail_on lets each run succeed.
    if (!fail_on.empty() && line.find(fail_on) != std::string::npos) return 1;
    const std::string program = fs::path(argv[0]).filename().string();
    if (program == "_dbfeed") {
      // Adds or overwrites just the files named in feed. Lists left in the build folder by an
      // earlier pass stay there unless the scheduler or the test removes them.
      for (const auto& [name, content] : feed) write(dir + "/" + name, content);
    } else if (program == "_vix") {
      tool(dir, argv);
    }
    return 0;
  }
  // The " &" marks a program left running. Handles count up from 1 and are not reused, so a later
  // "stop 3" names the third server started by this runner.
  int64_t start(const std::string& dir, const std::vector<std::string>& argv) override {
    lines.push_back(text(dir, argv) + " &");
    return ++started_;
  }
  int stop(int64_t handle) override {
    lines.push_back("stop " + std::to_string(handle));
    return 1;
  }
  // The parent folder must exist already. Binary mode keeps "\r\n" as written, which the tests of
  // joined boolean files depend on.
  static void write(const std::string& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(content.c_str(), f);
    std::fclose(f);
  }

 private:
  // Turns a call into one comparable line: the folder relative to home, the program without its
  // path, and "" for an empty argument, which would otherwise be invisible. With home /t/home, the
  // folder /t/home/vix/build gives "vix/build:".
  std::string text(const std::string& dir, const std::vector<std::string>& argv) const {
    std::string out = dir.substr(home_.size() + 1) + ":";
    for (size_t i = 0; i < argv.size(); ++i)
      out += " " + (i == 0            ? fs::path(argv[0]).filename().string()
                    : argv[i].empty() ? std::string("\"\"")
                                      : argv[i]);
    return out;
  }
  // Checks the command line, then creates the files the command would leave. The check is an
  // EXPECT, so a refused line fails the test but the step still runs on and shows its remaining
  // commands.
  void tool(const std::string& dir, const std::vector<std::string>& argv) {
    std::vector<const char*> v;
    // The pointers borrow from argv, which outlives this call.
    for (const std::string& a : argv) v.push_back(a.c_str());
    std::string message;
    EXPECT_EQ(check_command_line_vix(static_cast<int>(v.size()), v.data(), message), 1) << message;
    std::map<std::string, std::string> opt;
    // Maps each argument to the one after it, without knowing which options take a value. "-build
    // -prefix col" gives "-build" the useless value "-prefix" and "-prefix" the value "col"; only
    // real prefix options are looked up.
    for (size_t i = 1; i + 1 < argv.size(); ++i) opt[argv[i]] = argv[i + 1];
    // Compares whole arguments, so "-build_patch" is not taken for "-build".
    auto has = [&](const char* f) {
      for (const std::string& a : argv)
        if (a == f) return true;
      return false;
    };
    auto make = [&](const std::string& prefix) {
      for (const char* ext : {".idx", ".toc", ".alph"}) write(dir + "/" + prefix + ext, "x");
    };
    // Comes first because a command with -new_prefix also has -prefix, which names its input. A
    // union of col.aux and col.aux1 into col.aux2 must write col.aux2 and leave col.aux alone.
    if (opt.count("-new_prefix"))
      make(opt["-new_prefix"]);
    else if (has("-build"))
      make(opt["-prefix"]);
    else if (has("-create_mmap"))
      write(dir + "/" + opt["-prefix"] + ".sidx", "x");
    else if (has("-build_patch"))
      write(dir + "/" + opt["-prefix"] + ".pch", "x");
  }
  std::string home_;
  int64_t started_ = 0;
};

// Has two %s places: the prefix to build, and an optional -alph clause after the field file. The
// \"\" pairs are how text() shows empty arguments, and "txt txt html html" comes from DOC_TYPE in
// the test configuration.
const char kSchedFlatsite[] =
    "vix/build: _vix -build -prefix %s -flatsite col.doc.add -doc_start FLATSITE_START -doc_end "
    "FLATSITE_END -url_start DB_DOC_URL= -url_end \"\" -date_field date -to_date_field \"\" "
    "-type_start DB_DOC_TYPE= -type_end \"\" -default_type txt -ext txt txt html html -fields "
    "../../config/field.txt%s -tkzo ../../data/tkzo.bin -sent_tkzo ../../data/english.stkzo";

// With alph set, the build is given the alphabet file of the main index. The tests expect this for
// the segment prefixes col.aux and col.aux1, and not for col itself.
std::string build_line(const char* prefix, bool alph) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, kSchedFlatsite, prefix, alph ? " -alph col.alph" : "");
  return buf;
}

// The number n picks the program, the log prefix and the server's own copy of the segment. Server
// 1 with a segment gets "-multi_prefix 2 col col.aux1 -alph col.aux1.alph"; without one it gets
// just "-prefix col".
std::string server_line(int n, bool aux, int handle_port, int threads, int timeout) {
  const std::string s = std::to_string(n);
  return "vix/live: _vi" + s + " -query -port " + std::to_string(handle_port) + " -thread " +
         std::to_string(threads) + " -close_socket 1 -timeout " + std::to_string(timeout) +
         " -mmap 2" +
         (aux ? " -multi_prefix 2 col col.aux" + s + " -alph col.aux" + s + ".alph"
              : " -prefix col") +
         " -log_level 2 -log_prefix col." + s + " &";
}

class VixToolScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path("home");
    // These folders must exist before any step, as the runner opens files in them without creating
    // folders.
    for (const char* d : {"updater", "backup", "vix/build", "vix/live", "log", "bin"})
      fs::create_directories(home_ + "/" + d);
    // The last line has no known key, and the check below must still accept the configuration.
    // SERVER_START_INTERVAL=0 differs from the default of 10, which shows that the value is really
    // read.
    config_ = dir_.write("scheduler.cfg",
                         "HOMEDIR=" + home_ +
                             "\nPREFIX=col\nDOC_TYPE=txt txt html html\nDATE_FIELD=date\n"
                             "PORT1=7001\nNB_THREADS1=2\nTIMEOUT1=500\nPORT2=7002\n"
                             "NB_THREADS2=3\nTIMEOUT2=600\nDAILY_CYCLE_TIME=3600\n"
                             "SERVER_START_INTERVAL=0\nunknown line\n");
    s_ = vix_scheduler_config(config_.c_str());
    ASSERT_NE(s_, nullptr);
    // Must be set before the first step, so that the scheduler's programs go to the recorder. The
    // scheduler holds a plain pointer to runner_, which stays owned by the fixture.
    s_->runner = &runner_;
    std::string message;
    ASSERT_EQ(check_vix_scheduler_config(s_, message), 1) << message;
  }
  void TearDown() override { free_vix_scheduler_config(s_); }
  std::string build(const std::string& name) const { return home_ + "/vix/build/" + name; }
  std::string live(const std::string& name) const { return home_ + "/vix/live/" + name; }
  bool exists(const std::string& p) const { return fs::exists(p); }
  // Empties the record as it returns it, so each expectation covers just the programs run since
  // the previous call.
  std::vector<std::string> take_lines() {
    std::vector<std::string> out;
    out.swap(runner_.lines);
    return out;
  }

  mvix_test::scratch dir_;
  std::string home_, config_;
  // Declared after dir_ because its initializer calls dir_.path(), and members are initialized in
  // order of declaration.
  recording_runner runner_{dir_.path("home")};
  vix_scheduler* s_ = nullptr;
};

}  // namespace

TEST_F(VixToolScheduler, ReadsItsConfiguration) {
  EXPECT_EQ(s_->prefix, "col");
  EXPECT_EQ(s_->doc_type, "txt txt html html");
  EXPECT_EQ(s_->daily_cycle_time, 3600u);
  EXPECT_EQ(s_->port2, 7002);
  EXPECT_EQ(s_->nb_threads2, 3);
  EXPECT_EQ(s_->server_start_interval, 0);
  EXPECT_TRUE(exists(home_ + "/log/scheduler.log"));
  // Loading from a path where no file was written still gives an object, filled with defaults. The
  // missing HOMEDIR is reported by the check, not by the load.
  vix_scheduler* d = vix_scheduler_config(dir_.path("none.cfg").c_str());
  EXPECT_EQ(d->server_start_interval, 10);
  std::string message;
  EXPECT_EQ(check_vix_scheduler_config(d, message), 0);
  EXPECT_EQ(message, "Error:  HOMEDIR= is not given.\n");
  free_vix_scheduler_config(d);
  // Values that would change what a program does are refused.
  struct row {
    const char* line;
    const char* message;
  };
  for (const row& r :
       {row{"PREFIX=../x", "Error:  PREFIX= must be a plain file-name stem.\n"},
        row{"PREFIX=-build", "Error:  PREFIX= must be a plain file-name stem.\n"},
        row{"DATE_FIELD=-list",
            "Error:  DATE_FIELD= and TO_DATE_FIELD= must not begin with \"-\".\n"},
        row{"DOC_TYPE=txt", "Error:  DOC_TYPE= must hold pairs of an extension and a filetype.\n"},
        row{"TIMEOUT1=0", "Error:  TIMEOUT1= and TIMEOUT2= must be at least 1.\n"}}) {
    // The bad line is appended to the valid configuration, so it must override the earlier line
    // with the same key. With "PREFIX=col" followed by "PREFIX=../x", the check has to see the
    // second.
    const std::string path = dir_.write("bad.cfg", mvix_test::read_all(config_) + r.line + "\n");
    vix_scheduler* b = vix_scheduler_config(path.c_str());
    EXPECT_EQ(check_vix_scheduler_config(b, message), 0) << r.line;
    // The same string serves all rows, so this also requires the check to replace the old message
    // and not append to it.
    EXPECT_EQ(message, r.message);
    free_vix_scheduler_config(b);
  }
}

// A database with additions and no main index yet builds the main index and
// starts both servers; the next one with additions, deletions and boolean
// changes builds a segment, patches the main index and restarts the servers
// on both; the daily cycle then folds segment and patch in.
TEST_F(VixToolScheduler, UpdateStepsAndDailyCycle) {
  // Feeds additions alone, so the first step has a main index to build and no deletions or boolean
  // changes to patch.
  runner_.feed = {{"col.doc.add", "docs"}};
  recording_runner::write(home_ + "/updater/col.db", "db one");
  ASSERT_EQ(vix_update_step(s_), 1);
  EXPECT_EQ(take_lines(), (std::vector<std::string>{
                              "vix/build: _dbfeed -db_prefix col",
                              build_line("col", false),
                              "vix/build: _vix -create_mmap -prefix col",
                              server_line(1, false, 7001, 2, 500),
                              server_line(2, false, 7002, 3, 600),
                          }));
  EXPECT_EQ(mvix_test::read_all(home_ + "/backup/col.0.db"), "db one");
  EXPECT_EQ(mvix_test::read_all(build("col.db")), "db one");
  EXPECT_FALSE(exists(home_ + "/updater/col.db"));
  // The scheduler's lock file must be gone once the step has finished.
  EXPECT_FALSE(exists(home_ + "/updater/col.slock"));
  EXPECT_FALSE(exists(build("col.doc.add")));
  for (const char* f : {"col.alph", "col.sidx", "col.toc"}) EXPECT_TRUE(exists(live(f))) << f;

  // Nothing arrived: nothing runs.
  ASSERT_EQ(vix_update_step(s_), 1);
  EXPECT_TRUE(take_lines().empty());

  // The boolean list has a "\r\n" and no newline at its end. It must come out as "b1\nb2\n" in
  // col.bln, the file given to the first patch command.
  runner_.feed = {{"col.doc.add", "docs"}, {"col.doc.del", "u1\n"}, {"col.bln.add", "b1\r\nb2"}};
  recording_runner::write(home_ + "/updater/col.db", "db two");
  ASSERT_EQ(vix_update_step(s_), 1);
  // Each server is stopped and started again before the next is touched, so the other one keeps
  // running meanwhile. The new servers get handles 3 and 4.
  EXPECT_EQ(take_lines(), (std::vector<std::string>{
                              "vix/build: _dbfeed -db_prefix col",
                              "vix/build: _vix -build_patch -prefix col -bool col.bln",
                              "vix/build: _vix -build_patch -prefix col -list col.doc.del",
                              build_line("col.aux", true),
                              "stop 1",
                              server_line(1, true, 7001, 2, 500),
                              "stop 2",
                              server_line(2, true, 7002, 3, 600),
                          }));
  EXPECT_EQ(mvix_test::read_all(home_ + "/backup/col.1.db"), "db two");
  EXPECT_EQ(mvix_test::read_all(build("col.bln")), "b1\nb2\n");
  // Here aux1 and aux2 are the two servers' own copies of the one segment col.aux in the build
  // folder.
  for (const char* f : {"col.pch", "col.aux1.alph", "col.aux1.idx", "col.aux1.toc", "col.aux2.alph",
                        "col.aux2.idx", "col.aux2.toc"})
    EXPECT_TRUE(exists(live(f))) << f;

  // A third database with additions goes into the segment.
  runner_.feed = {{"col.doc.add", "docs"}};
  // Clears any deletion and boolean lists of the second pass, because the runner's feed adds files
  // and removes none. This pass must see additions only, hence no patch commands below.
  fs::remove(build("col.doc.del"));
  fs::remove(build("col.bln.add"));
  recording_runner::write(home_ + "/updater/col.db", "db three");
  ASSERT_EQ(vix_update_step(s_), 1);
  EXPECT_EQ(take_lines(),
            (std::vector<std::string>{
                "vix/build: _dbfeed -db_prefix col",
                build_line("col.aux1", true),
                "vix/build: _vix -union -prefix col.aux -prefix2 col.aux1 -new_prefix col.aux2",
                "stop 3",
                server_line(1, true, 7001, 2, 500),
                "stop 4",
                server_line(2, true, 7002, 3, 600),
            }));
  // In the build folder aux1 is the new small segment and aux2 the result of the union, both
  // temporary. Afterwards only col.aux remains, holding the merged segment.
  EXPECT_FALSE(exists(build("col.aux1.idx")));
  EXPECT_FALSE(exists(build("col.aux2.idx")));
  EXPECT_TRUE(exists(build("col.aux.idx")));

  ASSERT_EQ(vix_daily_cycle(s_), 1);
  // The patched index goes to col.app_patch, yet the union reads col again, so the order of these
  // commands matters. Unlike an update step, both servers stop before either starts, and they come
  // back without a segment.
  EXPECT_EQ(take_lines(),
            (std::vector<std::string>{
                "vix/build: _vix -apply_patch -prefix col -new_prefix col.app_patch",
                "vix/build: _vix -union -prefix col -prefix2 col.aux -new_prefix col.uni",
                "vix/build: _vix -create_mmap -prefix col",
                "stop 5",
                "stop 6",
                server_line(1, false, 7001, 2, 500),
                server_line(2, false, 7002, 3, 600),
            }));
  for (const char* f : {"col.pch", "col.aux.idx", "col.aux.toc", "col.aux.alph", "col.uni.idx",
                        "col.app_patch.toc"})
    EXPECT_FALSE(exists(build(f))) << f;
  for (const char* f : {"col.pch", "col.aux1.idx", "col.aux2.alph"})
    EXPECT_FALSE(exists(live(f))) << f;
  EXPECT_TRUE(exists(build("col.idx")));

  // A daily cycle with neither patch nor segment restarts nothing.
  ASSERT_EQ(vix_daily_cycle(s_), 1);
  EXPECT_TRUE(take_lines().empty());
  // The log holds full paths, unlike the recorded lines, and also the file moves, which never
  // reach the runner.
  const std::string log = mvix_test::read_all(home_ + "/log/scheduler.log");
  EXPECT_NE(log.find("cd " + home_ + "/vix/build; " + home_ + "/bin/_dbfeed -db_prefix col\n"),
            std::string::npos);
  EXPECT_NE(log.find("mv " + build("col.uni.idx") + " " + build("col.idx") + "\n"),
            std::string::npos);
}

// A database whose feed leaves no additions while there is no main index
// builds nothing, and the next pass follows without the wait.
TEST_F(VixToolScheduler, NothingToBuildEndsThePassAtOnce) {
  recording_runner::write(home_ + "/updater/col.db", "db");
  // The result 2 sets this case apart from 1 for a finished step or no database, and 0 for a
  // failure. The database still counts and is backed up.
  EXPECT_EQ(vix_update_step(s_), 2);
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"vix/build: _dbfeed -db_prefix col"}));
  EXPECT_EQ(s_->nb_databases, 1u);
  EXPECT_TRUE(exists(home_ + "/backup/col.0.db"));
}

// A failed program ends the step: nothing after it runs.
TEST_F(VixToolScheduler, StopsAtAFailedCommand) {
  // Puts a patch and a segment in place by hand, so the daily cycle has both an apply and a union
  // to do without earlier update steps.
  recording_runner::write(build("col.pch"), "p");
  recording_runner::write(build("col.aux.idx"), "x");
  runner_.fail_on = "-apply_patch";
  EXPECT_EQ(vix_daily_cycle(s_), 0);
  EXPECT_EQ(take_lines(),
            (std::vector<std::string>{
                "vix/build: _vix -apply_patch -prefix col -new_prefix col.app_patch"}));
  // The patch must outlive the failure, or its deletions would be lost to the next cycle.
  EXPECT_TRUE(exists(build("col.pch")));

  runner_.fail_on = "_dbfeed";
  recording_runner::write(home_ + "/updater/col.db", "db");
  EXPECT_EQ(vix_update_step(s_), 0);
  EXPECT_EQ(take_lines(), (std::vector<std::string>{"vix/build: _dbfeed -db_prefix col"}));
  // A database is not counted when its feed fails.
  EXPECT_EQ(s_->nb_databases, 0u);

  // The patch is still there, so the cycle applies it first and then fails at the union: two
  // lines, with no -create_mmap and no restart after them.
  runner_.fail_on = "-union";
  EXPECT_EQ(vix_daily_cycle(s_), 0);
  const std::vector<std::string> lines = take_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "vix/build: _vix -union -prefix col -prefix2 col.aux -new_prefix col.uni");
}

// The daily cycle runs in the first pass past its time each day; other
// passes run the update step.
TEST_F(VixToolScheduler, PassesChooseTheDailyCycleOncePerDay) {
  recording_runner::write(build("col.pch"), "p");
  // The other fields stay zero, including tm_yday, so the passes for days 5 and 6 differ in
  // tm_mday alone. DAILY_CYCLE_TIME=3600 is one hour after midnight.
  auto at = [](int day, int hour) {
    std::tm t{};
    t.tm_mday = day;
    t.tm_hour = hour;
    return t;
  };
  // Tells a daily cycle by its first command. This needs a col.pch in the build folder, since a
  // cycle with nothing to fold in runs no program and would look like an update step.
  auto applied = [&] {
    const std::vector<std::string> lines = take_lines();
    return !lines.empty() && lines[0].find("-apply_patch") != std::string::npos;
  };
  ASSERT_EQ(vix_updater_pass(s_, at(5, 2)), 1);  // started after the time: runs at once
  EXPECT_TRUE(applied());
  // The first cycle used up the patch. A new one makes a wrong second cycle on day 5 visible, and
  // waits for the one on day 6.
  recording_runner::write(build("col.pch"), "p");
  ASSERT_EQ(vix_updater_pass(s_, at(5, 3)), 1);
  EXPECT_FALSE(applied());
  ASSERT_EQ(vix_updater_pass(s_, at(6, 0)), 1);  // the next day, before the time
  EXPECT_FALSE(applied());
  // At 1:00 exactly 3600 seconds have passed, so the limit itself already counts as reached.
  ASSERT_EQ(vix_updater_pass(s_, at(6, 1)), 1);
  EXPECT_TRUE(applied());
}

TEST_F(VixToolScheduler, LockWithTheUpdaterAndJoinedBooleanFiles) {
  // One attempt makes a held lock return 0 at once instead of being tried again.
  s_->lock_attempts = 1;
  const std::string ulock = home_ + "/updater/col.ulock", slock = home_ + "/updater/col.slock";
  // An empty file is enough: the updater's lock counts by its existence, not its content.
  recording_runner::write(ulock, "");
  EXPECT_EQ(take_scheduler_lock_vix(s_), 0);
  EXPECT_FALSE(exists(slock));
  fs::remove(ulock);
  EXPECT_EQ(take_scheduler_lock_vix(s_), 1);
  EXPECT_EQ(mvix_test::read_all(slock), "locked by scheduler\n");
  EXPECT_EQ(take_scheduler_lock_vix(s_), 0);  // created exclusively: held already
  EXPECT_EQ(release_scheduler_lock_vix(s_), 1);
  // A second release finds no lock file and reports 0.
  EXPECT_EQ(release_scheduler_lock_vix(s_), 0);

  const std::string out = build("joined");
  recording_runner::write(build("first"), "a\r\nb");
  // An absent input is skipped and the join still succeeds. The missing newline after "b" is
  // added, so that entries of a following file could not run into it.
  ASSERT_EQ(concat_bool_files_vix(out.c_str(), build("first").c_str(), build("absent").c_str(), s_),
            1);
  EXPECT_EQ(mvix_test::read_all(out), "a\nb\n");
  EXPECT_EQ(is_nonempty_file_vix(out.c_str()), 1);
  recording_runner::write(build("empty"), "");
  EXPECT_EQ(is_nonempty_file_vix(build("empty").c_str()), 0);
  EXPECT_EQ(is_nonempty_file_vix(build("absent").c_str()), 0);
}
