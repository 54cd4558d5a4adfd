// Tests of child processes with pipes: exact arguments (no shell), pipes in
// every direction, environment and working directory for the child alone,
// close-on-exec pipe ends, failures, and reaping.
#include "mvstd/popen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_strings.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

std::string read_all(FILE* f) {
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

Strings lines_of(const std::string& text) {
  Strings out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\n') continue;
    out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

Strings split(const char* command) {
  d_strings* list = new_d_strings(4);
  int n = split_command_line(command, list);
  Strings out;
  for (int i = 0; i < n; i++) out.push_back(get_d_strings(nullptr, list, static_cast<uint32_t>(i)));
  free_d_strings(list, 0);
  return out;
}

// Runs the child to its end: returns its output; *status gets the exit code.
std::string output_of(process_handle h, FILE* out, int* status) {
  std::string text = out != nullptr ? read_all(out) : std::string();
  if (out != nullptr) fclose(out);
  int s = close_process_handle(h);
  *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return text;
}

bool reaped(process_handle h) { return waitpid(h, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(PopenTest, SplitCommandLineTable) {
  struct Case {
    const char* command;
    Strings expected;
  };
  const Case cases[] = {
      {"prog \"a b\" c\\\"d", {"prog", "a b", "c\"d"}},
      {"x \"\" y", {"x", "", "y"}},
      {"  \t x\r\n", {"x"}},
      {"ab\"cd ef", {"ab\"cd", "ef"}},  // a quote inside a plain argument is ordinary
      {"\"a\\\"b\" \"c d", {"a\"b", "c d"}},
      {"tail\\", {"tail\\"}},
      {"a\\ b", {"a b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.command), c.expected) << c.command;
}

TEST(PopenTest, MissingProgramNameRaises) {
  vizev_testing::recording_handler rec;
  FILE* out = nullptr;
  EXPECT_EQ(mvpopen(nullptr, &out, nullptr, nullptr), 0);
  char* empty[] = {nullptr};
  EXPECT_EQ(mvpopen(nullptr, &out, nullptr, empty), 0);
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Didn't pass any filename to execute"));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(mvpopen_d_strings(nullptr, &out, nullptr, nullptr), 0);
  EXPECT_EQ(mvpopen_command(nullptr, &out, nullptr, nullptr), 0);
}

TEST(PopenTest, ChildReceivesExactArgumentsWithoutAShell) {
  const char* args[] = {"printf", "%s\\n", "a b", "x\"y", "c:\\my dir\\",
                        "$HOME",  "*",     ";",   nullptr};
  FILE* out = nullptr;
  process_handle h = mvpopen(nullptr, &out, nullptr, const_cast<char* const*>(args));
  ASSERT_GT(h, 0);
  int status = -1;
  EXPECT_EQ(lines_of(output_of(h, out, &status)),
            (Strings{"a b", "x\"y", "c:\\my dir\\", "$HOME", "*", ";"}));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(reaped(h));
}

TEST(PopenTest, InputAndOutputPipesRoundTrip) {
  FILE* in = nullptr;
  FILE* out = nullptr;
  process_handle h = mvpopen_args(&in, &out, nullptr, "cat", nullptr);
  ASSERT_GT(h, 0);
  std::string data;
  for (int i = 0; i < 2000; i++) data += "line " + std::to_string(i) + "\n";
  // Small enough for the pipe buffers in both directions.
  ASSERT_LT(data.size(), 32768u);
  ASSERT_EQ(fwrite(data.data(), 1, data.size(), in), data.size());
  fclose(in);
  int status = -1;
  EXPECT_EQ(output_of(h, out, &status), data);
  EXPECT_EQ(status, 0);
}

TEST(PopenTest, StandardInputIsDevNullWhenNotPiped) {
  FILE* out = nullptr;
  process_handle h = mvpopen_args(nullptr, &out, nullptr, "cat", nullptr);
  ASSERT_GT(h, 0);
  int status = -1;
  EXPECT_EQ(output_of(h, out, &status), "");
  EXPECT_EQ(status, 0);
}

TEST(PopenTest, ErrorStreamAndExitStatus) {
  FILE* err = nullptr;
  process_handle h =
      mvpopen_args(nullptr, nullptr, &err, "ls", "/nonexistent-path-for-test", nullptr);
  ASSERT_GT(h, 0);
  std::string text = read_all(err);
  fclose(err);
  EXPECT_NE(text.find("nonexistent-path-for-test"), std::string::npos) << text;
  int s = close_process_handle(h);
  EXPECT_TRUE(WIFEXITED(s));
  EXPECT_NE(WEXITSTATUS(s), 0);
  EXPECT_EQ(close_process_handle(h), -1);  // already closed
  EXPECT_EQ(close_process_handle(0), -1);
}

TEST(PopenTest, EnvironmentAndDirectoryAreTheChildsAlone) {
  vizev_testing::temp_dir tmp{"popen_test"};
  ASSERT_TRUE(tmp.ok());
  const std::string tmpl = tmp.dir();
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(tmpl.c_str(), resolved), nullptr);
  char cwd_before[PATH_MAX];
  ASSERT_NE(getcwd(cwd_before, sizeof cwd_before), nullptr);
  struct stat before[3];
  for (int i = 0; i < 3; i++) fstat(i, &before[i]);

  FILE* out = nullptr;
  const char* pwd[] = {"pwd", nullptr};
  process_handle h =
      mvpopen_env_dir(nullptr, &out, nullptr, const_cast<char* const*>(pwd), nullptr, resolved);
  ASSERT_GT(h, 0);
  int status = -1;
  EXPECT_EQ(output_of(h, out, &status), std::string(resolved) + "\n");

  d_strings* args = new_d_strings(2);
  add_d_strings(args, "env");
  d_strings* env = new_d_strings(2);
  add_d_strings(env, "A=1");
  add_d_strings(env, "B=two words");
  h = mvpopen_d_strings_env_dir(nullptr, &out, nullptr, args, env, nullptr);
  ASSERT_GT(h, 0);
  EXPECT_EQ(lines_of(output_of(h, out, &status)), (Strings{"A=1", "B=two words"}));
  free_d_strings(args, 0);
  free_d_strings(env, 0);

  h = mvpopen_command_dir(nullptr, &out, nullptr, "ls \"-a\"", resolved);
  ASSERT_GT(h, 0);
  EXPECT_EQ(lines_of(output_of(h, out, &status)), (Strings{".", ".."}));

  // The parent's directory and standard descriptors are untouched.
  char cwd_after[PATH_MAX];
  ASSERT_NE(getcwd(cwd_after, sizeof cwd_after), nullptr);
  EXPECT_STREQ(cwd_after, cwd_before);
  for (int i = 0; i < 3; i++) {
    struct stat now;
    fstat(i, &now);
    EXPECT_EQ(now.st_ino, before[i].st_ino) << i;
    EXPECT_EQ(now.st_dev, before[i].st_dev) << i;
  }
  rmdir(resolved);
}

TEST(PopenTest, PipeEndsAreNotInheritedByOtherChildren) {
  FILE* in = nullptr;
  FILE* out = nullptr;
  process_handle a = mvpopen_args(&in, &out, nullptr, "cat", nullptr);
  ASSERT_GT(a, 0);
  EXPECT_NE(fcntl(fileno(out), F_GETFD) & FD_CLOEXEC, 0);
  FILE* listing = nullptr;
  process_handle b = mvpopen_args(nullptr, &listing, nullptr, "ls", "/proc/self/fd", nullptr);
  ASSERT_GT(b, 0);
  int status = -1;
  Strings fds = lines_of(output_of(b, listing, &status));
  for (const std::string& fd : fds) EXPECT_NE(fd, std::to_string(fileno(out))) << "leaked pipe end";
  fclose(in);  // cat ends when its input does
  output_of(a, out, &status);
  EXPECT_EQ(status, 0);
}

TEST(PopenTest, ProgramThatCannotStart) {
  FILE* in = nullptr;
  FILE* out = nullptr;
  process_handle h = mvpopen_args(&in, &out, nullptr, "/nonexistent/program", "x", nullptr);
  EXPECT_EQ(h, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(read_all(out), "");  // an immediate end
  fclose(out);
  ASSERT_NE(in, nullptr);
  fputs("ignored", in);
  EXPECT_NE(fclose(in), 0);  // the write fails (EPIPE), no SIGPIPE
}

TEST(PopenTest, WritingToAChildThatHasGoneFailsQuietly) {
  FILE* in = nullptr;
  process_handle h = mvpopen_args(&in, nullptr, nullptr, "true", nullptr);
  ASSERT_GT(h, 0);
  close_process_handle(h);  // waits for the end: the pipe has no reader now
  std::string block(65536, 'x');
  size_t written = fwrite(block.data(), 1, block.size(), in);
  int flushed = fflush(in);
  EXPECT_TRUE(written < block.size() || flushed != 0);
  EXPECT_NE(ferror(in), 0);
  EXPECT_EQ(errno, EPIPE);
  fclose(in);
}

TEST(PopenTest, DroppedHandlesAreReapedByALaterStart) {
  FILE* out = nullptr;
  process_handle dropped = mvpopen_args(nullptr, &out, nullptr, "true", nullptr);
  ASSERT_GT(dropped, 0);
  read_all(out);  // the end of output: the child is ending
  fclose(out);
  // Once it has ended, the next start reaps it.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(dropped), &info, WEXITED | WNOWAIT), 0);
  process_handle next = mvpopen_args(nullptr, nullptr, nullptr, "true", nullptr);
  ASSERT_GT(next, 0);
  EXPECT_TRUE(reaped(dropped));
  EXPECT_EQ(close_process_handle(dropped), -1);
  close_process_handle(next);
}

// A bounded wait: a child that ends is reaped within the time, one that
// runs on is left running until it is killed; the handle closes once.
TEST(PopenTest, TimedWaitAndKill) {
  process_handle quick = mvpopen_args(nullptr, nullptr, nullptr, "sh", "-c", "exit 3", nullptr);
  ASSERT_GT(quick, 0);
  int status = -1;
  EXPECT_EQ(wait_process_handle(quick, 10000, &status), 1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(reaped(quick));
  EXPECT_EQ(wait_process_handle(quick, 10, nullptr), -1);

  process_handle slow = mvpopen_args(nullptr, nullptr, nullptr, "sleep", "30", nullptr);
  ASSERT_GT(slow, 0);
  EXPECT_EQ(wait_process_handle(slow, 50, &status), 0);
  EXPECT_FALSE(reaped(slow));
  const int killed = kill_process_handle(slow);
  EXPECT_TRUE(WIFSIGNALED(killed));
  EXPECT_EQ(WTERMSIG(killed), SIGKILL);
  EXPECT_EQ(kill_process_handle(slow), -1);
  EXPECT_EQ(wait_process_handle(0, 10, nullptr), -1);
}

}  // namespace
