// Collects what goes through the host's trace route (set_host_fmt_services)
// while it lives; the destructor puts the default route back. Header-only;
// tests only.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "mvstd/host_fmt.h"

namespace vizev_testing {

struct host_capture {
  // What was printed since the last capture began.
  static std::string& text() {
    static std::string printed;
    return printed;
  }
  host_capture() {
    text().clear();
    host_fmt_services routes{};
    routes.vprintf = [](const char* format, va_list args) {
      char buf[512];
      const int n = std::vsnprintf(buf, sizeof buf, format, args);
      text() += buf;
      return n;
    };
    set_host_fmt_services(&routes);
  }
  ~host_capture() { set_host_fmt_services(nullptr); }
  host_capture(const host_capture&) = delete;
  host_capture& operator=(const host_capture&) = delete;
};

}  // namespace vizev_testing
