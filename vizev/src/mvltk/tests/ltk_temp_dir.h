// A private folder in TMPDIR for tests that build from list files; removed
// with the files written through it. Test code only.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/stream_bytes.h"

namespace ltk_test {

struct temp_dir {
  temp_dir() {
    const char* t = getenv("TMPDIR");
    path = std::string(t != nullptr && *t != 0 ? t : "/tmp") + "/ltk_testXXXXXX";
    if (mkdtemp(path.data()) == nullptr) path.clear();
  }
  ~temp_dir() {
    for (const std::string& f : files) unlink(f.c_str());
    rmdir(path.c_str());
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  // Writes text to the named file in the folder; returns its path.
  std::string write(const std::string& name, const std::string& text) {
    std::string p = path + "/" + name;
    stream_bytes::write_file(p, text);
    files.push_back(p);
    return p;
  }
  std::string path;
  std::vector<std::string> files;
};

}  // namespace ltk_test
