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

// $VIZEV_RESOURCE_DIR/name, else <build>/resources/name beside the test
// program's folder; empty when it is not there.
inline std::string resource_path(const std::string& name) {
  if (const char* e = std::getenv("VIZEV_RESOURCE_DIR"); e != nullptr && *e != '\0') {
    const std::string path = std::string(e) + "/" + name;
    return access(path.c_str(), R_OK) == 0 ? path : "";
  }
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string dir(exe, static_cast<size_t>(n));
  dir.resize(dir.rfind('/'));
  for (const char* up : {"/../resources", "/resources"}) {
    const std::string path = dir + up + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

}  // namespace mvix_test
