// Tests of temporary files and directories: unique private names in the
// directory named by TMPDIR, TMP or TEMP (else /tmp), never the root.
#include "mvstd/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "mvstd/d_string.h"

namespace {

// Points TMPDIR at a private directory for the test and restores the
// temporary-directory variables afterwards.
class TempFileTest : public ::testing::Test {
 protected:
  // All three variables are recorded before any is changed, and TMPDIR's old value is still in
  // force when the base for the private directory is chosen. Only then is TMPDIR pointed at the
  // new directory and the other two removed, so that a test starts with one candidate.
  void SetUp() override {
    for (const char* v : {"TMPDIR", "TMP", "TEMP"}) {
      const char* old = std::getenv(v);
      // An unset variable is kept apart from an empty one, because TearDown has to unset the first
      // and set the second.
      saved_.push_back({v, old ? std::string(old) : std::string(), old != nullptr});
    }
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, which is why the template is a writable string and
    // holds the real path afterwards.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/temp_file_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("TMPDIR", dir_.c_str(), 1);
    unsetenv("TMP");
    unsetenv("TEMP");
    name_ = new_d_string(10);
  }
  void TearDown() override {
    free_d_string(name_);
    // The tests leave their files where they were made; this one recursive removal clears them
    // all.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const auto& s : saved_) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }
  std::string name() const { return name_->buf; }
  // True only for a direct child: for "/t", "/t/a" passes, while "/t/" has no name after the slash
  // and "/t/a/b" has a second slash.
  static bool in_dir(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() + 1 && path.compare(0, dir.size() + 1, dir + "/") == 0 &&
           path.find('/', dir.size() + 1) == std::string::npos;
  }

  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  std::string dir_;
  d_string* name_ = nullptr;
};

TEST_F(TempFileTest, MakeTempFileWithoutOutputsLeavesAnEmptyFile) {
  EXPECT_EQ(make_temp_file(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(make_temp_file(name_, nullptr, nullptr), 0);
  EXPECT_TRUE(in_dir(name(), dir_)) << name();
  EXPECT_EQ(name().compare(dir_.size() + 1, 5, "vizev"), 0);
  struct stat st;
  ASSERT_EQ(stat(name_->buf, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempFileTest, MakeTempFileHandsOutStreamAndDescriptor) {
  FILE* fp = nullptr;
  int fd = -1;
  ASSERT_EQ(make_temp_file(name_, &fp, &fd), 0);
  ASSERT_NE(fp, nullptr);
  // The descriptor is the stream's own, so the fclose below closes both and no separate close may
  // follow.
  EXPECT_EQ(fd, fileno(fp));
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  fputs("abc", fp);
  fclose(fp);
  struct stat st;
  ASSERT_EQ(stat(name_->buf, &st), 0);
  EXPECT_EQ(st.st_size, 3);
  fd = -1;
  // With no stream asked for, the bare descriptor belongs to the caller, who closes it.
  ASSERT_EQ(make_temp_file(nullptr, nullptr, &fd), 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, "x", 1), 1);
  close(fd);
}

TEST_F(TempFileTest, NamesAreUnique) {
  std::set<std::string> names;
  for (int i = 0; i < 50; i++) {
    ASSERT_EQ(make_temp_file(name_, nullptr, nullptr), 0);
    names.insert(name());
    ASSERT_NE(temp_dir(name_), nullptr);
    names.insert(name());
    make_temp_name((dir_ + "/pre").c_str(), name_);
    names.insert(name());
  }
  // Fifty rounds add three names each: a file, a directory and a prefixed name.
  EXPECT_EQ(names.size(), 150u);
}

TEST_F(TempFileTest, BaseDirectoryFollowsTmpdirTmpTemp) {
  std::string other = dir_ + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  unsetenv("TMPDIR");
  setenv("TMP", other.c_str(), 1);
  setenv("TEMP", "/nonexistent-temp", 1);
  // TEMP names a directory that does not exist, so success here shows that TMP is looked at before
  // it.
  ASSERT_NE(temp_dir(name_), nullptr);
  EXPECT_TRUE(in_dir(name(), other)) << name();
  struct stat st;
  ASSERT_EQ(stat(name_->buf, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unsetenv("TMP");
  EXPECT_EQ(temp_dir(name_), nullptr);  // TEMP names a missing directory
  // A failure empties the name, so the path from the earlier success cannot be mistaken for a new
  // one.
  EXPECT_EQ(name_->length, 0u);
  EXPECT_EQ(make_temp_file(name_, nullptr, nullptr), -1);
  unsetenv("TEMP");
  EXPECT_STREQ(temp_base_dir(), "/tmp");  // never the root directory
  setenv("TMPDIR", dir_.c_str(), 1);
}

TEST_F(TempFileTest, MakeTempNameReservesANewName) {
  std::string prefix = dir_ + "/job";
  make_temp_name(prefix.c_str(), name_);
  ASSERT_EQ(name().size(), prefix.size() + 6);
  EXPECT_EQ(name().compare(0, prefix.size(), prefix), 0);
  EXPECT_NE(name(), prefix + "XXXXXX");  // the template was filled in
  struct stat st;
  ASSERT_EQ(stat(name_->buf, &st), 0);  // reserved: created empty
  EXPECT_EQ(st.st_size, 0);
  // The parent directories do not exist, so nothing can be created under this prefix and the name
  // comes back empty.
  make_temp_name((dir_ + "/missing/dir/job").c_str(), name_);
  EXPECT_EQ(name_->length, 0u);
}

}  // namespace
