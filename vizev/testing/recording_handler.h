// Test helpers for the engine's error model.
//
// recording_handler installs one handler as both the error handler
// (set_p_catch) and the memory handler (set_mem_catch). It records every
// raised (code, message) and returns, so raising functions go on and return
// their documented failure values. The destructor reinstalls the defaults.
//
// failing_allocator installs allocation hooks (set_mem_functions) over
// malloc/realloc/free that fail at the Nth allocation or reallocation call
// (counting from 1), once or from then on, and counts the blocks still live,
// so a test can run an operation for N = 1, 2, ... until it completes and
// check that each run raised code 2, returned its failure value and leaked
// nothing. The destructor reinstalls the run-time allocator.
//
//   vizev_testing::recording_handler rec;
//   for (uint64_t n = 1;; ++n) {
//     vizev_testing::failing_allocator fa(n);
//     d_string* s = build_something();
//     if (!fa.failed()) { free_d_string(s); break; }
//     EXPECT_EQ(s, nullptr);
//     EXPECT_TRUE(rec.saw(MV_MEMORY));
//     EXPECT_EQ(fa.live_blocks(), 0);
//     rec.clear();
//   }
//
// Only one of each may be active at a time (they are process-wide). Not
// thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vizev_testing {

struct raised_condition {
  uint32_t code;
  std::string message;
};

class recording_handler {
 public:
  recording_handler();
  ~recording_handler();
  recording_handler(const recording_handler&) = delete;
  recording_handler& operator=(const recording_handler&) = delete;

  const std::vector<raised_condition>& raised() const { return raised_; }
  size_t count() const { return raised_.size(); }
  // Number of conditions raised with `code`.
  size_t count(uint32_t code) const;
  // True when a condition with `code` was raised (and, when `message` is
  // given, with exactly that text).
  bool saw(uint32_t code) const;
  bool saw(uint32_t code, std::string_view message) const;
  // The last condition raised; a code of UINT32_MAX and an empty text when
  // none was.
  raised_condition last() const;
  void clear() { raised_.clear(); }

 private:
  static void handle(uint32_t code, const char* message);
  std::vector<raised_condition> raised_;
};

class failing_allocator {
 public:
  // Fails the fail_at-th call (1-based; 0 never fails). persistent: every
  // later call fails too.
  explicit failing_allocator(uint64_t fail_at, bool persistent = false);
  ~failing_allocator();
  failing_allocator(const failing_allocator&) = delete;
  failing_allocator& operator=(const failing_allocator&) = delete;

  // Allocation and reallocation calls seen so far.
  uint64_t calls() const;
  // True when at least one call was made to fail.
  bool failed() const;
  // Blocks allocated through the hooks and not yet released.
  int64_t live_blocks() const;
};

}  // namespace vizev_testing
