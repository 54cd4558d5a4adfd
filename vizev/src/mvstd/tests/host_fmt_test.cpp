// Host formatting services: defaults and installed routes.
#include "mvstd/host_fmt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string routed_log;
int log_route(const char* format, va_list args) {
  char buf[256];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  routed_log += buf;
  return n;
}
int sprintf_calls = 0;
int upper_route(char* buffer, size_t size, const char* format, va_list args) {
  ++sprintf_calls;
  int n = std::vsnprintf(buffer, size, format, args);
  // Changes the text in place after formatting, so capitals in the buffer prove that this route
  // ran.
  for (char* p = buffer; *p; ++p) *p = static_cast<char>(toupper(*p));
  return n;
}

TEST(HostFmt, DefaultsFormatIntoBufferAndLogToStderr) {
  char buf[32];
  EXPECT_EQ(host_sprintf(buf, sizeof buf, "tmp.tsort%d", 12), 11);
  EXPECT_STREQ(buf, "tmp.tsort12");
  testing::internal::CaptureStderr();
  host_printf("Insert %c at position %d\n", 'a', 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Insert a at position 3\n");
}

TEST(HostFmt, TextIsCutToBufferAndCountNeverExceedsWhatWasWritten) {
  char buf[8];
  // Size 8 leaves room for 7 characters and the NUL. vsnprintf alone would return 10, the length
  // of the uncut text; here the count is what the buffer holds, and 0 for size 1.
  EXPECT_EQ(host_sprintf(buf, sizeof buf, "%s", "0123456789"), 7);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(host_sprintf(buf, 1, "%d", 5), 0);
  EXPECT_STREQ(buf, "");
}

TEST(HostFmt, InstalledRoutesReceiveTheCalls) {
  host_fmt_services routes{log_route, upper_route};
  set_host_fmt_services(&routes);
  char buf[16];
  EXPECT_EQ(host_sprintf(buf, sizeof buf, "n=%s", "ab"), 4);
  EXPECT_STREQ(buf, "N=AB");
  host_printf("line %d\n", 1);
  EXPECT_EQ(routed_log, "line 1\n");
  // host_printf went to the log route and did not add to this count.
  EXPECT_EQ(sprintf_calls, 1);
  // Null brings the defaults back, shown by the lower-case result, and keeps these routes out of
  // later tests.
  set_host_fmt_services(nullptr);
  EXPECT_EQ(host_sprintf(buf, sizeof buf, "n=%s", "ab"), 4);
  EXPECT_STREQ(buf, "n=ab");
}

}  // namespace
