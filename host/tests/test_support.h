// Helpers shared by the host's tests: a temporary folder and a session
// whose log is captured.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "job.h"
#include "session.h"

extern char** environ;

namespace qeltest {

class temp_dir {
 public:
  temp_dir() {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/qelhostXXXXXX";
    char* p = mkdtemp(tmpl.data());
    path_ = p ? p : "";
  }
  ~temp_dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file under `folder` (its path from there) with its bytes.
inline std::map<std::string, std::string> files_under(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    out[std::filesystem::relative(e.path(), folder).string()] =
        e.is_regular_file() ? read_file(e.path().string()) : "(folder)";
  return out;
}

// A session with a quiet, captured log.
struct quiet_session : qel::session {
  quiet_session() { log.capture(true, true); }
  bool has_line(const std::string& part) const {
    for (const auto& l : log.lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all_lines() const {
    std::string s;
    for (const auto& l : log.lines()) s += l + "\n";
    return s;
  }
};

// Imports CSV text into WORK.<member> with PROC IMPORT, through a file in
// dir; `types` as for PROC IMPORT. Fails the test when the step fails.
inline void import_csv_text(quiet_session& s, temp_dir& dir, const std::string& member,
                            const std::string& csv, const std::string& types = "") {
  std::string path = dir.write(member + ".csv", csv);
  std::string job = "proc import file=\"" + path + "\" out=work." + member;
  if (!types.empty()) job += " types=\"" + types + "\"";
  job += "; run;";
  ASSERT_EQ(qel::run_job_text(s, job), 0) << s.all_lines();
}

// Parses a data set name that the test knows to be valid.
inline qel::ds_name ds(const char* text) {
  qel::ds_name n;
  EXPECT_TRUE(qel::parse_ds_name(text, n)) << text;
  return n;
}

// Runs SQL on a database file through a connection of its own.
inline void sql(const std::string& path, const std::string& text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

// Starts a program (argv[0] is its path) with standard input from /dev/null
// and standard output and error into `out_file`, in the folder `dir` when
// given, with `env` entries before the environment's own. Returns its
// process id, or -1 when it could not start.
inline pid_t start_program(const std::vector<std::string>& args, const std::string& out_file,
                           const char* dir = nullptr, const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (dir) posix_spawn_file_actions_addchdir_np(&fa, dir);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Runs a program as start_program() does and waits for it. Returns its exit
// status, or -1 when it could not run or did not exit.
inline int spawn(const std::vector<std::string>& args, const std::string& out_file,
                 const char* dir = nullptr, const std::vector<std::string>& env = {}) {
  pid_t pid = start_program(args, out_file, dir, env);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// s with its ASCII capitals lowered.
inline std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace qeltest
