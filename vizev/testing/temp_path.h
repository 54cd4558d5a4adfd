// A path in the test temporary folder that no other test process shares: the
// release and sanitized twins of a test program run side by side.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vizev_testing {

inline std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

}  // namespace vizev_testing
