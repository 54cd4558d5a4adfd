// A private folder in TMPDIR for tests that build from list files; removed
// with everything in it when the test ends. Test code only.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace ltk_test {

struct temp_dir {
  // Writes text to the named file in the folder; returns its path.
  std::string write(const std::string& name, const std::string& text) {
    std::string p = path + "/" + name;
    stream_bytes::write_file(p, text);
    files.push_back(p);
    return p;
  }
  vizev_testing::temp_dir folder{"ltk_test"};
  std::string path = folder.dir();
  std::vector<std::string> files;  // kept for the tests that list what they made
};

}  // namespace ltk_test
