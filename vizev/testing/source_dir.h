// The top folder of the source tree, for tests and benchmarks that read
// files kept beside their sources.
//
// CTest sets VIZEV_SOURCE_DIR for every test. A program started by hand
// without it looks upwards from its own location for the folder that holds
// vizev/src (the build folder usually lies inside the source tree). The path
// is not compiled in, so the objects do not depend on where the tree is and
// a compiler cache serves clones in other folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vizev_testing {

inline std::string source_dir() {
  if (const char* d = std::getenv("VIZEV_SOURCE_DIR"); d != nullptr && *d != '\0') return d;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (p = p.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
      if (std::filesystem::is_directory(p / "vizev" / "src", ec)) return p.string();
  }
  return ".";
}

}  // namespace vizev_testing
