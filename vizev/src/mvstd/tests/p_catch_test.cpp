// The error model: handlers, raises and the default handler's behaviour.
#include "mvstd/p_catch.h"

#include <gtest/gtest.h>

#include <string>

#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

using vizev_testing::failing_allocator;
using vizev_testing::recording_handler;

namespace {

// Checks how a raised condition travels from the raising call to the current handler, and what the
// default handler prints or ends. A handler that returns hands control back to the raising call,
// so most tests install a recorder and look at the code, the text and the result afterwards. Cases
// in which the default handler ends the process run as gtest death tests in a child. The handler
// and the diagnostic route are process-wide, so a test that sets one by hand also puts it back.
TEST(PCatch, ConditionTableMatchesDefaultHandler) {
  // One row per code the engine knows; unknown codes behave as 3.
  EXPECT_EQ(mv_condition_of(MV_ERROR).format, std::string("ERROR: %s\n"));
  EXPECT_EQ(mv_condition_of(MV_WARNING).format, std::string("WARNING: %s\n"));
  EXPECT_EQ(mv_condition_of(MV_MEMORY).format, std::string("MEMORY LIMIT\n"));
  EXPECT_EQ(mv_condition_of(MV_MESSAGE).format, std::string("MESSAGE: %s\n"));
  // The fallback entry carries its own code, not the 77 that was asked for.
  EXPECT_EQ(mv_condition_of(77).code, MV_UNUSED);
}

TEST(PCatch, DefaultHandlerReturnsForNoticesAndUnknownCodes) {
  struct Row {
    uint32_t code;
    const char* printed;
  } rows[] = {
      {1, "WARNING: careful\n"},
      {4, "MESSAGE: careful\n"},
      {3, "p_catch(): unrecognized exception code (3)\n"},
      {9, "p_catch(): unrecognized exception code (9)\n"},
  };
  for (const Row& r : rows) {
    testing::internal::CaptureStderr();
    // Reaching the comparison at all shows that the default handler returned; p_throw then gives
    // 1.
    EXPECT_EQ(p_throw(r.code, "careful"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.printed) << r.code;
  }
}

TEST(PCatchDeathTest, DefaultHandlerEndsProcessForErrorsAndMemory) {
  EXPECT_EXIT(p_throw(MV_ERROR, "bad thing"), testing::ExitedWithCode(1), "ERROR: bad thing\n");
  // The memory condition prints only its fixed line, not the message.
  EXPECT_EXIT({ p_throw(MV_MEMORY, "secret text"); }, testing::ExitedWithCode(1),
              "^MEMORY LIMIT\n$");
}

TEST(PCatch, ThrowAtGivesHandlerOnlyCodeAndTextAndFreesMessage) {
  recording_handler rec;
  // Created before the message, so that the message's allocations are counted and their release
  // brings the count back to 0.
  failing_allocator counting(0);  // never fails; counts live blocks
  d_string* message = new_printf_d_string("value %d", 42);
  ASSERT_NE(message, nullptr);
  // p_throw_at takes over the message and frees it, so the caller must not use it after this call.
  EXPECT_EQ(p_throw_at(MV_ERROR, "some/file.cpp", 12, "fn", message), 1);
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.last().code, MV_ERROR);
  EXPECT_EQ(rec.last().message, "value 42");  // no file, line or function added
  EXPECT_EQ(counting.live_blocks(), 0);       // the message was freed
}

TEST(PCatch, ThrowAtFreesMessageWhenHandlerThrows) {
  struct abandon {};
  set_p_catch([](uint32_t, const char*) { throw abandon{}; });
  {
    failing_allocator counting(0);
    // The message is built on the heap before the handler runs, so it has to be released while the
    // exception passes through.
    EXPECT_THROW(P_THROWF(MV_ERROR, "step %s", "ends"), abandon);
    EXPECT_EQ(counting.live_blocks(), 0);
  }
  reset_p_catch();
}

TEST(PCatch, ThrowfFallsBackToLocalBufferWithoutMemory) {
  recording_handler rec;
  failing_allocator fail_all(1, true);
  // The wanted error arrives with its text complete even though allocation fails; the failure
  // itself is recorded as a separate MV_MEMORY condition.
  EXPECT_EQ(P_THROWF(MV_ERROR, "Incorrect file type (%u)\n", 7u), 1);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type (7)\n"));
  EXPECT_TRUE(rec.saw(MV_MEMORY));
}

TEST(PCatch, CheckRaisesWarningOnlyWhenConditionFails) {
  recording_handler rec;
  // The result is 1 for a failed condition and 0 for one that holds; any nonzero value, such as 5,
  // counts as holding.
  EXPECT_EQ(p_check(5, "p != 0", "f.cpp", 3), 0);
  EXPECT_EQ(rec.count(), 0u);
  EXPECT_EQ(P_CHECK(1 == 2), 1);
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.last().code, MV_WARNING);
  EXPECT_EQ(rec.last().message, "Condition failed: 1 == 2");
}

TEST(PCatch, AssertPrintsStarLinesThenRaisesError) {
  recording_handler rec;
  testing::internal::CaptureStderr();
  p_assert(1, "fine", "x", "a.cpp", 1, "f");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rec.count(), 0u);
  testing::internal::CaptureStderr();
  // The place and the condition go to stderr, the message goes to the handler. As the recorder
  // returns, p_assert returns too.
  p_assert(0, "it broke", "n > 0", "a.cpp", 17, "grow");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "****\n**** In a.cpp:17, grow():\n**** ASSERT FAILED: n > 0\n****\n");
  EXPECT_TRUE(rec.saw(MV_ERROR, "it broke"));
}

TEST(PCatch, SetNullHandlerRestoresDefault) {
  set_p_catch(nullptr);
  testing::internal::CaptureStderr();
  // MV_MESSAGE is a condition after which the default handler returns, so the printed text can be
  // checked in this process.
  p_throw_code(MV_MESSAGE, "hello");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MESSAGE: hello\n");
}

TEST(PCatchDeathTest, FatalAbortsWithDefaultHandler) {
  // The place printed lies in p_catch.cpp, where the abort happens, not at the caller.
  EXPECT_DEATH(mv_fatal("broken %d", 3), "broken 3\nAbort at file .*p_catch.cpp, line [0-9]+\n");
}

TEST(PCatch, FatalRaisesThroughInstalledHandlerInsteadOfEnding) {
  recording_handler rec;
  // With a handler that returns, mv_fatal comes back as well, so code after such a call can be
  // reached.
  mv_fatal("no char to escape in %s", "abc\\");
  EXPECT_TRUE(rec.saw(MV_ERROR, "no char to escape in abc\\"));
}

TEST(PCatch, PrintAndWaitReadsOneWord) {
  FILE* in = tmpfile();
  ASSERT_NE(in, nullptr);
  fputs("  yes next", in);
  rewind(in);
  FILE* saved = stdin;
  stdin = in;
  testing::internal::CaptureStderr();
  print_and_wait("Continue?");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Continue?\n");
  // Leading blanks are skipped and yes is consumed, so the space before next is the first
  // character left.
  EXPECT_EQ(fgetc(in), ' ');  // the word and nothing more was read
  EXPECT_EQ(fgetc(in), 'n');
  // Restored before fclose, so that stdin does not refer to a closed stream.
  stdin = saved;
  fclose(in);
}

}  // namespace

namespace {

// Global because the route is a plain function pointer with no room for context.
std::string routed;
void route_to_string(const char* text) { routed += text; }

// Diagnostic text reaches the installed route as formatted, long texts too.
TEST(PDiag, TextGoesThroughTheInstalledRoute) {
  routed.clear();
  set_p_diag(route_to_string);
  p_diag("%d states, %s\n", 7, "done");
  // Long enough to outgrow a small fixed buffer; the bar after it shows that the end is not cut
  // off.
  std::string long_text(3000, 'x');
  p_diag("%s|", long_text.c_str());
  set_p_diag(nullptr);
  EXPECT_EQ(routed, "7 states, done\n" + long_text + "|");
}

}  // namespace
