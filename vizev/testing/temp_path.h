// A path in a temporary folder of this test process alone: the release and
// sanitized twins of a test program run side by side. The folder is made on
// first use and removed, with whatever the test left in it, when the process
// that made it ends normally (a forked child leaves it alone).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vizev_testing {

inline const std::string& process_temp_dir() {
  struct holder {
    pid_t owner = getpid();
    std::string dir = ::testing::TempDir() + "vizev-test-" + std::to_string(owner);
    holder() {
      mkdir(dir.c_str(), 0700);
      dir += "/";
    }
    ~holder() {
      std::error_code ec;
      if (getpid() == owner) std::filesystem::remove_all(dir, ec);
    }
  };
  static holder h;
  return h.dir;
}

inline std::string temp_path(const std::string& name) { return process_temp_dir() + name; }

}  // namespace vizev_testing
