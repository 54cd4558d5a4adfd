// Helpers of the text-encoding tests: a recording error handler, a scratch
// directory, and the location of the resources compiled at build time.
#ifndef MVUNI_TESTS_ENCODING_TEST_UTIL_H
#define MVUNI_TESTS_ENCODING_TEST_UTIL_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mvstd/p_catch.h"

namespace enc_test {

// Records every raised condition instead of ending the process.
struct raised {
  uint32_t code;
  std::string message;
};
inline std::vector<raised>& raised_list() {
  static std::vector<raised> list;
  return list;
}
inline void record_handler(uint32_t code, const char* message) {
  raised_list().push_back({code, message ? message : ""});
}
struct recording_handler {
  recording_handler() {
    raised_list().clear();
    set_p_catch(record_handler);
  }
  ~recording_handler() { reset_p_catch(); }
  const std::vector<raised>& list() const { return raised_list(); }
};

// A fresh directory under TMPDIR, removed with everything in it.
struct scratch_dir {
  std::filesystem::path path;
  scratch_dir() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/enc_test_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path = buf.data();
  }
  ~scratch_dir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// The folder of resources built with the project: $VIZEV_RESOURCE_DIR, else
// <build>/resources beside the folder of the test program.
inline std::string resource_dir() {
  if (const char* e = std::getenv("VIZEV_RESOURCE_DIR"); e && *e) return e;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "resources";
  return (exe.parent_path().parent_path() / "resources").string();
}
inline std::string resource(const std::string& name) { return resource_dir() + "/" + name; }
inline bool exists(const std::string& p) { return std::filesystem::exists(p); }

}  // namespace enc_test

#endif  // MVUNI_TESTS_ENCODING_TEST_UTIL_H
