// Helpers shared by the host's tests: a temporary folder and a session
// whose log is captured.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "session.h"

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

}  // namespace qeltest
