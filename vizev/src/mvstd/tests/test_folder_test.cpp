// The temporary folders of the tests themselves (testing/temp_dir.h and the
// process folder of testing/temp_path.h): made in TMPDIR under names of their
// own, gone with everything in them when the test ends, however it ends.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"
#include "testing/temp_path.h"

namespace {

namespace fs = std::filesystem;

// Fills a folder with a file and a subfolder holding another.
void fill(const vizev_testing::temp_dir& d) {
  ASSERT_TRUE(stream_bytes::write_file(d.path("a.txt"), "a"));
  ASSERT_TRUE(fs::create_directory(d.path("sub")));
  ASSERT_TRUE(stream_bytes::write_file(d.path("sub/b.txt"), "b"));
}

TEST(TestFolder, PrivateFoldersInTmpdirGoWithTheirContents) {
  vizev_testing::temp_dir outer;
  ASSERT_TRUE(outer.ok());
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", outer.dir().c_str(), 1);
  std::string first, second;
  {
    vizev_testing::temp_dir a("same"), b("same");
    first = a.dir();
    second = b.dir();
    fill(a);
    fill(b);
  }
  if (old != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(outer.dir()));
  EXPECT_EQ(fs::path(first).filename().string().rfind("same_", 0), 0u) << first;
  EXPECT_TRUE(fs::is_empty(outer.dir()));  // both gone, with their files
}

std::string g_made;  // the folder of the failing helper below

void fails_with_a_full_folder() {
  vizev_testing::temp_dir d;
  g_made = d.dir();
  fill(d);
  ASSERT_TRUE(fs::exists(d.path("sub/b.txt")));
  FAIL() << "stops here";
}

TEST(TestFolder, GoesWhenAnAssertionEndsTheTest) {
  EXPECT_FATAL_FAILURE(fails_with_a_full_folder(), "stops here");
  ASSERT_FALSE(g_made.empty());
  EXPECT_FALSE(fs::exists(g_made));
}

// A forked child that ends normally runs the process's exit handlers; the
// folder still belongs to the parent.
TEST(TestFolder, ProcessFolderOutlivesAForkedChild) {
  const std::string path = vizev_testing::temp_path("kept.txt");
  ASSERT_TRUE(stream_bytes::write_file(path, "kept"));
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) std::exit(0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(fs::exists(path));
  std::remove(path.c_str());
}

}  // namespace
