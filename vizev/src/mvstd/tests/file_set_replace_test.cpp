// Whole-set replacement: a writer killed with SIGKILL at every step of its
// staging and of its renames leaves the old set or the new one, never a
// mixture, and the next opener or writer completes or clears what it left.
#include "mvstd/file_set_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

const std::vector<std::string> kSetExts{".a", ".b", ".c"};

bool raised_with(const vizev_testing::recording_handler& rec, const std::string& part) {
  for (const auto& r : rec.raised())
    if (r.message.find(part) != std::string::npos) return true;
  return false;
}

std::string slurp_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What the set of prefix reads as under an opener's hold: "old", "new", or
// the mixture found.
std::string read_set(const std::string& prefix) {
  file_set_read_lock hold(prefix);
  if (!hold.ok()) return "(not opened)";
  std::string seen;
  for (const std::string& e : kSetExts) {
    const std::string t = slurp_file(prefix + e);
    if (seen.empty()) seen = t;
    if (t != seen) return "mixture";
  }
  return seen;
}

int g_kill_at = 0;
int g_seen = 0;
void kill_at_step(int) {
  if (++g_seen == g_kill_at) raise(SIGKILL);
}

// The writer: stages the new set (".a" and ".c"; ".b" goes) and commits.
// Exits 0 when it completed, 1 when it failed.
[[noreturn]] void run_writer(const std::string& prefix, int kill_at) {
  g_kill_at = kill_at;
  g_seen = 0;
  set_file_set_replace_hook(kill_at_step);
  int ok = 0;
  {
    file_set_stage stage(prefix);
    if (stage.begin()) {
      put_file(stage.prefix() + ".a", "new");
      put_file(stage.prefix() + ".b", "new");
      put_file(stage.prefix() + ".c", "new");
      put_file(stage.prefix() + ".1.cnk", "scratch");
      ok = stage.commit(kSetExts);
    }
  }
  _exit(ok ? 0 : 1);
}

// 0 when the child exited 0, SIGKILL when it was killed, else -1.
int writer_outcome(const std::string& prefix, int kill_at) {
  const pid_t pid = fork();
  if (pid == 0) run_writer(prefix, kill_at);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

void make_old_set(const std::string& prefix) {
  for (const std::string& e : kSetExts) put_file(prefix + e, "old");
}

TEST(FileSetReplace, KilledAtEveryStepLeavesOneWholeSet) {
  vizev_testing::recording_handler rec;
  vizev_testing::temp_dir dir;
  const std::string prefix = dir.path("ix");
  int kills = 0, old_sets = 0, new_sets = 0;
  for (int k = 1; k < 100; ++k) {
    SCOPED_TRACE("kill at step " + std::to_string(k));
    make_old_set(prefix);
    const int outcome = writer_outcome(prefix, k);
    ASSERT_TRUE(outcome == 0 || outcome == SIGKILL) << outcome;
    const std::string seen = read_set(prefix);
    ASSERT_TRUE(seen == "old" || seen == "new") << seen;
    if (outcome == 0) {
      EXPECT_EQ(seen, "new");
      EXPECT_FALSE(std::filesystem::exists(staging_folder_of(prefix)));
      EXPECT_FALSE(std::filesystem::exists(prefix + ".1.cnk"));
      break;
    }
    ++kills;
    (seen == "old" ? old_sets : new_sets)++;
    // Once the journal is in place the new set wins: an opener completed it.
    EXPECT_FALSE(std::filesystem::exists(prefix + ".replace"));
    // The next writer clears what the killed one left in its staging folder.
    {
      file_set_stage next(prefix);
      ASSERT_EQ(next.begin(), 1);
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(staging_folder_of(prefix)))
        if (e.path().filename() != ".writer") left.push_back(e.path().filename());
      EXPECT_TRUE(left.empty()) << left.front();
    }
    EXPECT_FALSE(std::filesystem::exists(staging_folder_of(prefix)));
    for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
      std::filesystem::remove_all(e.path());
  }
  // Steps: the two of begin, the synced files, the journal written and in
  // place, each rename, the removals, the folder synced, the journal gone.
  EXPECT_GE(kills, 8);
  EXPECT_GE(old_sets, 3);
  EXPECT_GE(new_sets, 3);
  RecordProperty("kills", kills);
  std::printf("kill points %d: old set %d times, new set %d times\n", kills, old_sets, new_sets);
  set_file_set_replace_hook(nullptr);
}

TEST(FileSetReplace, SecondWriterOfAPrefixIsRefusedAndJournalNamesStayInTheFolder) {
  vizev_testing::recording_handler rec;
  vizev_testing::temp_dir dir;
  const std::string prefix = dir.path("ix");
  {
    file_set_stage first(prefix);
    ASSERT_EQ(first.begin(), 1);
    file_set_stage second(prefix);
    EXPECT_EQ(second.begin(), 0);
    EXPECT_TRUE(raised_with(rec, "is being written by another program"));
  }
  // A journal that names a file outside the folder is never carried out.
  make_old_set(prefix);
  put_file(dir.path("outside"), "keep");
  const std::vector<std::string> journals{
      "vizev file set replacement 1\nr\t../outside\nend\n",
      "vizev file set replacement 1\nm\tix.a\t/tmp/x\nend\n",
      "vizev file set replacement 1\nr\tix.staging/../../outside\nend\n",
      "vizev file set replacement 1\nr\tix.a\n",  // no end line
      "something else\nend\n",
  };
  for (const std::string& j : journals) {
    SCOPED_TRACE(j);
    put_file(prefix + ".replace", j);
    rec.clear();
    EXPECT_EQ(read_set(prefix), "(not opened)");
    EXPECT_TRUE(raised_with(rec, "can't complete the replacement"));
    EXPECT_EQ(slurp_file(dir.path("outside")), "keep");
    EXPECT_EQ(slurp_file(prefix + ".a"), "old");
  }
  // A move or removal outside the folder is refused before anything is done.
  std::filesystem::remove(prefix + ".replace");
  rec.clear();
  EXPECT_EQ(replace_files_as_one(prefix, {}, {dir.path("../outside")}), 0);
  EXPECT_EQ(replace_files_as_one(prefix, {{dir.path("outside"), "/tmp/ix.a"}}, {}), 0);
  EXPECT_EQ(slurp_file(dir.path("outside")), "keep");
  EXPECT_EQ(read_set(prefix), "old");
}

}  // namespace
