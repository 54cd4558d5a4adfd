// Memory hooks and the memory handler.
#include "mvstd/mem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "testing/recording_handler.h"

using vizev_testing::failing_allocator;
using vizev_testing::recording_handler;

namespace {

// Counters shared by the counting hooks below, which pass each request on to the run-time library.
// Tests install hooks with set_mem_functions() or through a failing_allocator, then check what the
// mem_ functions return, count or report. Hooks installed by hand stay in force until
// reset_mem_functions(), so a test must call it before it ends.
uint64_t hook_calls = 0;
uint64_t hook_last_size = 0;
void* counting_alloc(uint64_t n) {
  ++hook_calls;
  hook_last_size = n;
  return std::malloc(n);
}
void* counting_realloc(void* p, uint64_t n) {
  ++hook_calls;
  hook_last_size = n;
  return std::realloc(p, n);
}
void counting_free(void* p) { std::free(p); }
void* null_alloc(uint64_t) { return nullptr; }
void* null_realloc(void*, uint64_t) { return nullptr; }

TEST(Mem, StrdupUsesAllocationHookOnlyWhenInstalled) {
  // The counter is global, so it starts from zero here whatever ran before.
  hook_calls = 0;
  char* a = mem_strdup("abcd");
  EXPECT_STREQ(a, "abcd");
  EXPECT_EQ(hook_calls, 0u);
  mem_free(a);
  set_mem_functions(counting_alloc, counting_realloc, counting_free);
  char* b = mem_strdup("abcd");
  EXPECT_STREQ(b, "abcd");
  EXPECT_EQ(hook_calls, 1u);
  // Four characters plus the NUL.
  EXPECT_EQ(hook_last_size, 5u);
  // Freed before the reset, so the block goes back through the same set of hooks that supplied it.
  mem_free(b);
  EXPECT_EQ(reset_mem_functions(), 0);
  char* c = static_cast<char*>(mem_alloc(8));
  EXPECT_EQ(hook_calls, 1u);  // back to the run-time library
  mem_free(c);
}

TEST(Mem, FailedAllocationReachesMemoryHandlerAndReturnsNull) {
  // Must be in place before the first failure, since the default handler aborts the process.
  recording_handler rec;
  set_mem_functions(null_alloc, null_realloc, nullptr);
  EXPECT_EQ(mem_alloc(100), nullptr);
  EXPECT_TRUE(rec.saw(MV_MEMORY, "Unable to allocate 100 bytes"));
  EXPECT_EQ(mem_calloc(64), nullptr);
  EXPECT_TRUE(rec.saw(MV_MEMORY, "Unable to allocate 64 bytes"));
  EXPECT_EQ(mem_strdup("xyz"), nullptr);
  EXPECT_TRUE(rec.saw(MV_MEMORY, "Unable to allocate 4 bytes"));
  // Comes straight from malloc because mem_alloc fails under these hooks. The failed reallocation
  // leaves the block untouched, so it is still ours to free.
  void* keep = std::malloc(10);
  EXPECT_EQ(mem_realloc(keep, 300), nullptr);
  EXPECT_TRUE(rec.saw(MV_MEMORY, "Unable to reallocate 300 bytes"));
  std::free(keep);
  reset_mem_functions();
  // Four failed calls, one message each.
  EXPECT_EQ(rec.count(), 4u);
}

TEST(Mem, CallocZeroFillsAndReallocKeepsContent) {
  auto* p = static_cast<unsigned char*>(mem_calloc(33));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(p[i], 0);
  p[0] = 7;
  // Growing from 33 to 4096 bytes may move the block, so the old pointer is replaced at once.
  p = static_cast<unsigned char*>(mem_realloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 7);
  mem_free(p);
}

TEST(Mem, MemThrowCallsHandlerAndReturnsOne) {
  recording_handler rec;
  EXPECT_EQ(mem_throw(MV_MEMORY, "m"), 1);
  EXPECT_TRUE(rec.saw(MV_MEMORY, "m"));
}

TEST(MemDeathTest, DefaultMemoryHandlerAborts) {
  // Runs in a child process, so the abort does not end the test program; the text is matched
  // against the child's stderr.
  EXPECT_DEATH(mem_throw(MV_MEMORY, "Unable to allocate 5 bytes"),
               "Caught mem exception, code 2:\nUnable to allocate 5 bytes\n");
}

TEST(Mem, FailingAllocatorFailsAtNthCall) {
  recording_handler rec;
  failing_allocator fa(2);
  void* a = mem_alloc(1);
  void* b = mem_alloc(1);
  void* c = mem_alloc(1);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);  // once mode: later calls succeed
  EXPECT_TRUE(fa.failed());
  // Only a and c count as live; the failed call adds no block.
  EXPECT_EQ(fa.live_blocks(), 2);
  mem_free(a);
  mem_free(c);
  EXPECT_EQ(fa.live_blocks(), 0);
}

TEST(Mem, FreeFnDeleterCallsEngineFree) {
  // Used here only to count live blocks; the allocation below succeeds.
  failing_allocator counting(0);
  {
    std::unique_ptr<void, free_fn<mem_free>> p(mem_alloc(10));
    EXPECT_EQ(counting.live_blocks(), 1);
  }
  EXPECT_EQ(counting.live_blocks(), 0);
}

}  // namespace

// Shrinking to nothing must not free the block behind the caller's back (the
// run-time realloc may return null for size 0 after freeing it).
TEST(Mem, ReallocToZeroKeepsAValidBlock) {
  recording_handler rec;
  void* p = mem_alloc(16);
  ASSERT_NE(p, nullptr);
  // From here q is the block to free, and p must not be used again.
  void* q = mem_realloc(p, 0);
  ASSERT_NE(q, nullptr);
  // A size of zero is not reported as a failed allocation.
  EXPECT_EQ(rec.count(), 0u);
  mem_free(q);
}
