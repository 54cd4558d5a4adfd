// Small helpers shared by the index tests: a private scratch folder and
// whole-file reads (streams of bytes: testing/stream_bytes.h).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/temp_path.h"

namespace mvix_test {

// A folder under TMPDIR removed with everything in it at the end; made in
// the folder of the test process, so that the shared collections the tests
// keep for the whole run (never destroyed) go when the process ends.
class scratch {
 public:
  scratch() {
    std::string t = vizev_testing::temp_path("mvix_XXXXXX");
    if (mkdtemp(t.data()) != nullptr) dir_ = t;
  }
  ~scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  size_t entries() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mvix_test
