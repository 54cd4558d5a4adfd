// A path in a temporary folder of this test process alone: the release and
// sanitized twins of a test program run side by side. The folder (a
// temp_dir: mkdtemp in TMPDIR) is made on first use and removed, with
// whatever the test left in it, when the process that made it ends normally
// (a forked child leaves it alone).
#pragma once

#include <string>

#include "testing/temp_dir.h"

namespace vizev_testing {

inline const std::string& process_temp_dir() {
  struct holder {
    temp_dir dir{"vizev-test"};
    std::string prefix = dir.ok() ? dir.dir() + "/" : std::string();
  };
  static holder h;
  return h.prefix;
}

inline std::string temp_path(const std::string& name) { return process_temp_dir() + name; }

}  // namespace vizev_testing
