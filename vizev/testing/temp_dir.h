// A private folder for the files of one test: made with mkdtemp in TMPDIR
// (/tmp when unset), so no two test processes share a name, and removed with
// everything in it when the object goes out of scope, also when an assertion
// ends the test early. Test code only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vizev_testing {

class temp_dir {
 public:
  explicit temp_dir(const std::string& stem = "vizev_test") {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t != nullptr && *t != 0 ? t : "/tmp") + "/" + stem + "_XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr)
      dir_ = tmpl;
    else
      ADD_FAILURE() << "cannot make a temporary folder " << tmpl;
  }
  ~temp_dir() {
    std::error_code ec;
    if (!dir_.empty() && getpid() == owner_) std::filesystem::remove_all(dir_, ec);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  // False when the folder could not be made (every path then names nothing).
  bool ok() const { return !dir_.empty(); }
  // The folder itself, without a trailing slash.
  const std::string& dir() const { return dir_; }
  // The path of the named file (or folder) in it; empty when there is no
  // folder, so that nothing is written elsewhere.
  std::string path(const std::string& name) const {
    return ok() ? dir_ + "/" + name : std::string();
  }

 private:
  std::string dir_;
  pid_t owner_ = getpid();  // a forked child leaves the folder to its parent
};

}  // namespace vizev_testing
