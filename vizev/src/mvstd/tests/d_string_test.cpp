// d_string: growth rules, content operations, printf builders, escapes and
// the binary form.
#include "mvstd/d_string.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

using vizev_testing::failing_allocator;
using vizev_testing::recording_handler;

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Built from pointer and length instead of as a C string, so zero bytes inside the text and zero
// padding at its end take part in the comparisons.
std::string content(const d_string* s) { return std::string(s->buf, s->length); }

// A string of capacity n + 1 holding `text`, built without growth.
d_string* make(uint64_t n, const char* text = "") {
  // The text is copied without a size check, so it must fit in n + 1 bytes with its terminator:
  // make(3, "abc") fills capacity 4 exactly. Only the characters are copied; the closing zero byte
  // comes from the zero-filled buffer that new_d_string returns.
  d_string* s = new_d_string(n);
  std::memcpy(s->buf, text, std::strlen(text));
  s->length = std::strlen(text);
  return s;
}

// One row is a start state, one call and the exact state expected afterwards. The capacity is
// compared for equality, so a changed growth formula fails here even when the resulting text is
// still right.
struct GrowthRow {
  const char* what;
  std::function<void(d_string*)> op;
  // The row's expected capacity is compared with this value plus one when nothing grows: start_n 9
  // gives 10, as in "cat fits".
  uint64_t start_n;  // new_d_string(start_n): capacity start_n + 1
  const char* start;
  uint64_t capacity;
  std::string text;  // expected content (length bytes)
};

// Most growing appenders fall under two formulas. Appending 6 bytes to "hello" gives 2 * (5 + 6 +
// 2) + 1000 = 1026 with cat_d_string, but 4 * (5 + 6 + 1) / 3 + 1000 = 1016 with cat_len_d_string.
// The division truncates: 7 bytes give 52 / 3 = 17, hence 1017. The printf rows use the length
// estimate, not the real length: "%d" is estimated at 33, so two existing bytes give 2 * (2 + 33 +
// 2) + 1000 = 1074.
TEST(DString, GrowthFollowsEachOperationsRule) {
  const GrowthRow rows[] = {
      {"add_char doubles from capacity 1", [](d_string* s) { add_char_d_string(s, 'a'); }, 0, "", 2,
       "a"},
      {"add_char fits below capacity - 1", [](d_string* s) { add_char_d_string(s, 'c'); }, 3, "ab",
       4, "abc"},
      {"add_char at capacity - 1 doubles", [](d_string* s) { add_char_d_string(s, 'd'); }, 3, "abc",
       8, "abcd"},
      {"cat fits", [](d_string* s) { cat_d_string(s, "hello"); }, 9, "", 10, "hello"},
      {"cat grows to 2(len+n+2)+1000", [](d_string* s) { cat_d_string(s, "world!"); }, 9, "hello",
       1026, "helloworld!"},
      {"ncat grows like cat", [](d_string* s) { ncat_d_string(s, "wor", 6); }, 9, "hello", 1026,
       std::string("hellowor\0\0\0", 11)},
      {"cat_bytes grows like cat", [](d_string* s) { cat_bytes_d_string(s, "a\0b", 3); }, 3, "xy",
       1014, std::string("xya\0b", 5)},
      {"cat_len grows to 4(len+n+1)/3+1000", [](d_string* s) { cat_len_d_string(s, "world!", 6); },
       9, "hello", 1016, "helloworld!"},
      {"cat_cstr rounds down", [](d_string* s) { cat_cstr_d_string(s, "worlds!"); }, 9, "hello",
       1017, "helloworlds!"},
      {"cat_sep first member", [](d_string* s) { cat_sep_d_string(s, "ab"); }, 3, "", 4, "ab"},
      {"cat_sep next member", [](d_string* s) { cat_sep_d_string(s, "cd"); }, 3, "ab", 1006,
       std::string("ab\0cd", 5)},
      {"set_char beyond capacity", [](d_string* s) { set_char_d_string(s, 9, 'z'); }, 3, "", 10,
       std::string(9, '\0')},
      {"set_char at capacity + 5", [](d_string* s) { set_char_d_string(s, 15, 'z'); }, 9, "", 20,
       std::string(15, '\0')},
      {"set_char at length keeps length", [](d_string* s) { set_char_d_string(s, 2, 'Z'); }, 3,
       "ab", 4, "ab"},
      {"put_char at capacity - 1 doubles", [](d_string* s) { put_char_d_string(s, 'q', 3); }, 3, "",
       8, std::string(3, '\0')},
      {"put_char far beyond: position + 10", [](d_string* s) { put_char_d_string(s, 'q', 20); }, 7,
       "", 30, std::string(20, '\0')},
      {"reserve adds 1000", [](d_string* s) { reserve_d_string(s, 50); }, 9, "", 1050, ""},
      {"reserve within capacity", [](d_string* s) { reserve_d_string(s, 5); }, 9, "", 10, ""},
      {"reserve_more from the length", [](d_string* s) { reserve_more_d_string(s, 10); }, 3, "ab",
       1012, "ab"},
      {"resize exact", [](d_string* s) { resize_d_string(s, 7); }, 3, "", 7, ""},
      {"grow_by", [](d_string* s) { grow_by_d_string(s, 3); }, 3, "", 7, ""},
      {"double", [](d_string* s) { double_d_string(s); }, 3, "", 8, ""},
      {"grow factor 1.3 on 4 gives 5", [](d_string* s) { grow_d_string(s, 5, 1.3f); }, 3, "", 5,
       ""},
      {"grow factor 1.3 on 10 gives 13", [](d_string* s) { grow_d_string(s, 11, 1.3f); }, 9, "", 13,
       ""},
      {"copy grows to length + 1", [](d_string* s) { copy_d_string(s, "hello world"); }, 3, "", 12,
       "hello world"},
      {"copy fits", [](d_string* s) { copy_d_string(s, "abc"); }, 3, "xy", 4, "abc"},
      {"ncopy resizes to n + 1", [](d_string* s) { ncopy_d_string(s, "abc", 10); }, 3, "", 11,
       std::string("abc\0\0\0\0\0\0\0", 10)},
      {"strncpy reserves n + 2", [](d_string* s) { strncpy_d_string(s, "abc", 5); }, 3, "zz", 1007,
       std::string("abc\0\0", 5)},
      {"set_bytes uses old length", [](d_string* s) { set_bytes_d_string(s, "0123456789", 10); }, 3,
       "ab", 1028, "0123456789"},
      {"set_bytes_at exact", [](d_string* s) { set_bytes_at_d_string(s, 10, "xyz", 3); }, 3, "ab",
       14, "ab"},
      {"int appender like cat", [](d_string* s) { cat_int_d_string(s, 12345); }, 3, "", 1014,
       "12345"},
      {"uint appender", [](d_string* s) { cat_uint_d_string(s, 4000000000u); }, 3, "", 1024,
       "4000000000"},
      {"int _len appender like cat_len", [](d_string* s) { cat_int_len_d_string(s, 12345); }, 3, "",
       1008, "12345"},
      {"negative long", [](d_string* s) { cat_long_len_d_string(s, -7); }, 3, "", 4, "-7"},
      {"printf on empty reserves need", [](d_string* s) { printf_d_string(s, "%s=%d\n", "ab", 7); },
       0, "", 1039, "ab=7\n"},
      {"printf on non-empty reserves 2 need", [](d_string* s) { printf_d_string(s, "%d", 5); }, 3,
       "xy", 1074, "xy5"},
      {"sprintf clears first", [](d_string* s) { sprintf_d_string(s, "%c", 'k'); }, 9, "xy", 10,
       "k"},
      {"reverse copy grows like set_char",
       [](d_string* s) { reverse_copy_cstr_d_string(s, "abc"); }, 1, "", 4, "cba"},
  };
  for (const GrowthRow& r : rows) {
    // A fresh string per row keeps the capacity left by one operation from deciding whether the
    // next one has to grow.
    d_string_own s(make(r.start_n, r.start));
    r.op(s.get());
    EXPECT_EQ(s->capacity, r.capacity) << r.what;
    // For set_char_d_string and put_char_d_string the expected text stops before the character
    // written. Storing 'z' at position 9 makes the length 9, so the text is nine zero bytes and
    // the 'z' lies just past it.
    EXPECT_EQ(content(s.get()), r.text) << r.what;
  }
}

// The text "3-x" needs four bytes, yet the capacity is 101, so this constructor does not size its
// buffer by the row rules above for a string that starts empty.
TEST(DString, NewPrintfHasCapacity101) {
  d_string_own s(new_printf_d_string("%d-%s", 3, "x"));
  EXPECT_EQ(s->capacity, 101u);
  EXPECT_EQ(content(s.get()), "3-x");
}

// Other code relies on the zero fill for termination: a string extended by hand, or a position set
// beyond the end, has defined bytes around it. The second loop starts at 3 because "abc" occupies
// positions 0 to 2, and it covers the part added by the resize to 500.
TEST(DString, NewAndGrownBuffersAreZeroFilled) {
  d_string_own s(new_d_string(20));
  for (uint64_t k = 0; k < s->capacity; ++k) ASSERT_EQ(s->buf[k], 0);
  cat_d_string(s.get(), "abc");
  resize_d_string(s.get(), 500);
  for (uint64_t k = 3; k < s->capacity; ++k) ASSERT_EQ(s->buf[k], 0);
}

// cat_d_string looks for the end of the text by its zero byte and not by the length field. With
// "ab\0cd" stored, the zero is at position 2, so "XY" overwrites "\0c" and the length drops from 5
// to 2 + 2 = 4. Binary content therefore has to be appended with cat_bytes_d_string.
TEST(DString, CatAppendsAtFirstZeroByte) {
  d_string_own s(make(19));
  cat_bytes_d_string(s.get(), "ab\0cd", 5);
  EXPECT_EQ(s->length, 5u);
  cat_d_string(s.get(), "XY");
  EXPECT_EQ(s->length, 4u);  // shortened to the zero byte's position + 2
  EXPECT_STREQ(s->buf, "abXY");
}

// The source pointer lies inside the buffer that the call may replace. Growth must keep the old
// bytes readable until they are copied, or find the source again in the new buffer; otherwise the
// append would read released memory.
TEST(DString, CatOfItsOwnBufferSurvivesGrowth) {
  d_string_own s(new_copy_d_string("abc"));
  cat_d_string(s.get(), s->buf);
  EXPECT_EQ(content(s.get()), "abcabc");
  cat_bytes_d_string(s.get(), s->buf, s->length);
  EXPECT_EQ(content(s.get()), "abcabcabcabc");
}

TEST(DString, Substring) {
  d_string_own s(make(2, "zz"));
  // Both bounds are inclusive positions: 1 to 3 selects 'b', 'c' and 'd'.
  EXPECT_EQ(substring_d_string(s.get(), "abcdef", 1, 3), 1);
  EXPECT_EQ(content(s.get()), "bcd");
  // Position 6 is the terminator of "abcdef", one past its last character, so the range is refused
  // with 0 instead of being cut down to "cdef".
  EXPECT_EQ(substring_d_string(s.get(), "abcdef", 2, 6), 0);
  EXPECT_EQ(content(s.get()), "bcd");  // left alone
}

// A zero in the valid field makes these setters refuse, each with its own failure value: a null
// pointer from set_char_d_string and 0 from reverse_copy_cstr_d_string. The last check shows that
// nothing was written before the refusal.
TEST(DString, ValidZeroBlocksPerPositionSetters) {
  d_string_own s(make(5));
  s->valid = 0;
  EXPECT_EQ(set_char_d_string(s.get(), 1, 'a'), nullptr);
  EXPECT_EQ(reverse_copy_cstr_d_string(s.get(), "ab"), 0);
  EXPECT_EQ(s->buf[1], 0);
}

TEST(DString, AccessorsAndClear) {
  d_string_own s(new_copy_d_string("hello"));
  EXPECT_EQ(char_at_d_string(s.get(), 1), 'e');
  // A position beyond the buffer reads as 0, so a caller cannot tell it from a stored zero byte by
  // the result alone.
  EXPECT_EQ(char_at_d_string(s.get(), 999), 0);
  EXPECT_EQ(length_d_string(s.get()), 5u);
  EXPECT_EQ(get_length_d_string(s.get()), 5u);
  EXPECT_EQ(check_d_string(s.get()), 1);
  uint64_t cap = s->capacity;
  clear_d_string(s.get());
  EXPECT_EQ(s->length, 0u);
  EXPECT_EQ(s->buf[0], 0);
  EXPECT_EQ(s->capacity, cap);
  // Clearing alone keeps the buffer for reuse, while clear_resize_d_string sets the capacity to
  // the very number given, without the extra byte that new_d_string adds.
  EXPECT_EQ(clear_resize_d_string(s.get(), 40), 1);
  EXPECT_EQ(s->capacity, 40u);
}

TEST(DString, EditingInPlace) {
  d_string_own s(new_copy_d_string("a-b-c"));
  EXPECT_EQ(replace_char_d_string(s.get(), '-', '+'), 2u);
  EXPECT_EQ(content(s.get()), "a+b+c");
  copy_d_string(s.get(), "MiXeD 1");
  lowercase_d_string(s.get());
  EXPECT_EQ(content(s.get()), "mixed 1");
  // Trimming removes blanks, tabs and newlines at both ends and leaves those between words. The
  // row of blanks only must come out empty, which exercises the case where the scans from both
  // ends meet.
  struct {
    const char* in;
    const char* out;
  } trims[] = {{"  ab c \t\n", "ab c"}, {"   ", ""}, {"abc", "abc"}, {"", ""}, {"\tx", "x"}};
  for (auto& t : trims) {
    copy_d_string(s.get(), t.in);
    trim_d_string(s.get());
    EXPECT_EQ(content(s.get()), t.out) << t.in;
  }
}

// Matches are taken from left to right without overlap, and scanning goes on after the matched
// text. In "aaa" the pattern "aa" matches at 0, and the single 'a' left over cannot match, giving
// "ba" and a count of 1.
TEST(DString, ReplaceAll) {
  struct {
    const char *text, *pattern, *replacement, *out;
    uint64_t n;
  } rows[] = {
      {"aaa", "aa", "b", "ba", 1}, {"a.b.c", ".", "::", "a::b::c", 2}, {"abc", "x", "y", "abc", 0},
      {"abc", "", "y", "abc", 0},  // empty pattern: nothing replaced, terminates
      {"xx", "x", "", "", 2},
  };
  for (auto& r : rows) {
    d_string_own s(new_copy_d_string(r.text));
    EXPECT_EQ(replace_all_d_string(s.get(), r.pattern, r.replacement), r.n) << r.text;
    EXPECT_EQ(content(s.get()), r.out) << r.text;
  }
}

// The map has one entry per byte and one more for the end, so "abcd" needs five. Inserting text
// must insert as many entries, or later lookups would point at the wrong bytes.
TEST(DString, InsertAlignedKeepsPositionMap) {
  d_string_own s(new_copy_d_string("abcd"));
  std::unique_ptr<d_int, free_fn<free_d_int>> pos(new_d_int(5));
  int32_t map[] = {0, 1, 1, 2, 3};  // source position of each byte (and of the end)
  set_range_d_int(pos.get(), 0, 5, map);
  // The first j >= 2 whose entry is 2 is j = 3.
  EXPECT_EQ(insert_aligned_d_string(s.get(), pos.get(), 2, "<b>"), 1);
  EXPECT_EQ(content(s.get()), "abc<b>d");
  // The three inserted bytes take the value 2 of the entry they were placed before. The old
  // entries 2 and 3 move from indices 3 and 4 to indices 6 and 7.
  int32_t expect[] = {0, 1, 1, 2, 2, 2, 2, 3};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(get_d_int(pos.get(), k), expect[k]) << k;
  // No entry equal to `first` at or after `first`: nothing changes.
  EXPECT_EQ(insert_aligned_d_string(s.get(), pos.get(), 4, "!"), 0);
  // 9 lies beyond the eight entries now in the map, so the search has to stop at the map's end
  // rather than read on.
  EXPECT_EQ(insert_aligned_d_string(s.get(), pos.get(), 9, "!"), 0);
  EXPECT_EQ(content(s.get()), "abc<b>d");
  for (int k = 0; k < 8; ++k) EXPECT_EQ(get_d_int(pos.get(), k), expect[k]) << k;
}

// vprintf_len takes a va_list, so this wrapper turns an ordinary argument list into one. The
// result is saved before va_end because the function must not return with the list still open.
uint64_t len_of(const char* format, ...) {
  va_list args;
  va_start(args, format);
  uint64_t n = vprintf_len(format, args);
  va_end(args);
  return n;
}

// The expected values add up as one byte for the end, the literal characters, the width and
// precision, and an allowance per conversion. "%s=%d\n" gives 1 + 2 for "ab" + 2 literals + 32 for
// the number = 37; "%5.2f" gives 1 + 5 + 2 + 32 = 40. With "%*d" the width 12 is taken from the
// arguments: 1 + 12 + 32 = 45.
TEST(DString, PrintfLengthEstimate) {
  EXPECT_EQ(len_of("%s=%d\n", "ab", 7), 37u);
  EXPECT_EQ(len_of("%5.2f", 1.5), 40u);
  EXPECT_EQ(len_of("%lld", 1LL), 65u);
  EXPECT_EQ(len_of("100%%"), 5u);
  EXPECT_EQ(len_of("end%"), 4u);
  EXPECT_EQ(len_of("%*d", 12, 3), 45u);
  EXPECT_EQ(len_of("%s", static_cast<const char*>(nullptr)), 17u);
  EXPECT_EQ(len_of("%c%p", 'x', nullptr), 34u);
  // A precision bounds the text read: it need not end with a zero byte.
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(len_of("%.*s", 2, unterminated), 5u);
  EXPECT_EQ(len_of("%.2s", unterminated), 5u);
  d_string_own s(new_d_string(0));
  printf_d_string(s.get(), "[%.*s]", 3, unterminated);
  EXPECT_EQ(content(s.get()), "[abc]");
}

TEST(DString, PrintfNeverUnderAllocates) {
  // %f of a huge number and %G go beyond the estimate; the text must fit.
  d_string_own s(new_d_string(0));
  // 1e300 printed with %f has 301 digits before the point and 6 after it, 308 characters in all,
  // far more than the 40 estimated for "%5.2f". The appender must therefore cope with a real
  // length above its estimate.
  int n = printf_d_string(s.get(), "%f|%G|%s", 1e300, 2.5e-7, "end");
  std::string expect(512, '\0');
  // The C library's own output is the reference. snprintf returns the length without the
  // terminator, so the resize cuts the 512-byte scratch string down to the text, which is about
  // 320 characters.
  expect.resize(std::snprintf(expect.data(), expect.size(), "%f|%G|%s", 1e300, 2.5e-7, "end"));
  EXPECT_EQ(content(s.get()), expect);
  EXPECT_EQ(n, static_cast<int>(expect.size()));
  // The length must stay below the capacity so that the terminator checked on the next line has a
  // place inside the buffer.
  EXPECT_LT(s->length, s->capacity);
  EXPECT_EQ(s->buf[s->length], 0);
  // Many appends: the length is always the sum of the counts.
  d_string_own t(new_d_string(0));
  std::string ref;
  for (int i = 0; i < 500; ++i) {
    printf_d_string(t.get(), "[%d:%s]", i, i % 2 ? "odd" : "even");
    ref += "[" + std::to_string(i) + ":" + (i % 2 ? "odd" : "even") + "]";
  }
  EXPECT_EQ(content(t.get()), ref);
}

TEST(DString, EscapeTable) {
  d_string_own s(new_d_string(0));
  const unsigned char bytes[] = {9,  10, 12,  13,  '"', '\'', '\\', 0,  8,
                                 11, 31, 127, 200, 255, 'A',  ' ',  '~'};
  // The length is passed explicitly because the table holds a zero byte in its middle, where a C
  // string would end. Bytes with a short escape use it, other control bytes and those from 127 up
  // become \x with two uppercase digits, so 200 turns into \xC8.
  escape_hex_len_d_string(bytes, sizeof bytes, s.get());
  EXPECT_EQ(content(s.get()), "\\t\\n\\f\\r\\\"\\'\\\\\\x00\\x08\\x0B\\x1F\\x7F\\xC8\\xFFA ~");
  // The target still holds the table's output here, so the short result also shows that escaping
  // replaces the content instead of appending to it.
  escape_hex_d_string("a\tb", s.get());
  EXPECT_EQ(content(s.get()), "a\\tb");
}

// An escape takes up to three octal digits or up to two digits after x. "\1019" is therefore octal
// 101, the letter 'A' (65), followed by a plain '9'. A backslash before anything it does not know
// is dropped, and a backslash at the very end is kept.
TEST(DString, Unescape) {
  struct {
    const char* in;
    std::string out;
  } rows[] = {
      {"\\101", "A"},
      {"\\q", "q"},
      {"ab\\", "ab\\"},
      {"\\n\\t\\a\\v", "\n\t\a\v"},
      {"\\x41z", "Az"},
      {"\\xzz", "xzz"},
      {"\\\\\\\"\\'", "\\\"'"},
      {"\\7", "\a"},
      {"\\x4", "\x04"},
      // Exactly the digits the escape allows: no blank, no sign.
      {"a\\ 7b", "a 7b"},
      {"\\x-1", "x-1"},
      {"\\x 41", "x 41"},
      {"\\1019", "A9"},
      {"\\8", "8"},
  };
  d_string_own s(new_d_string(0));
  for (auto& r : rows) {
    unescape_d_string(r.in, s.get());
    EXPECT_EQ(content(s.get()), r.out) << r.in;
  }
  // Escape then unescape gives the bytes back (for texts without zero bytes).
  std::string all;
  // Zero is left out because escape_hex_d_string takes a C string and would stop there. The
  // escaped form contains no zero byte either, so its buffer can be handed straight to
  // unescape_d_string.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  d_string_own e(new_d_string(0));
  escape_hex_d_string(all.c_str(), e.get());
  unescape_d_string(e->buf, s.get());
  EXPECT_EQ(content(s.get()), all);
}

// A string made in a pool gets exactly the capacity asked for, 8, while a null pool gives an
// ordinary string with 8 + 1. The owner differs too: the pooled one lives until free_plmr, so
// reading it after free_d_string is valid here, and the ordinary one must be freed by itself.
TEST(DString, PoolStringsAreNotFreedAlone) {
  plmr* pool = new_plmr(4096);
  d_string* s = new_d_string_in_plmr(8, pool);
  EXPECT_EQ(s->capacity, 8u);
  EXPECT_EQ(s->pool, pool);
  cat_d_string(s, "a longer text than eight bytes");
  EXPECT_EQ(content(s), "a longer text than eight bytes");
  free_d_string(s);  // does nothing
  EXPECT_EQ(content(s), "a longer text than eight bytes");
  d_string* h = new_d_string_in_plmr(8, nullptr);
  EXPECT_EQ(h->capacity, 9u);
  EXPECT_EQ(h->pool, nullptr);
  free_d_string(h);
  free_plmr(pool);
}

// ---- failures ----

TEST(DString, PutCharRaisesMemoryConditionInsteadOfExiting) {
  recording_handler rec;
  d_string_own s(make(3));
  {
    // The inner block ends the allocator's life straight after the call, so the failure covers
    // this one operation. Position 100 lies far outside capacity 4, which forces the growth.
    failing_allocator fail(1, true);
    EXPECT_EQ(put_char_d_string(s.get(), 'x', 100), 0);
  }
  EXPECT_TRUE(rec.saw(MV_MEMORY, "I can't allocate more memory.\n"));
  EXPECT_EQ(s->capacity, 4u);  // old buffer kept
  EXPECT_EQ(s->length, 0u);
}

TEST(DString, GrowthFailureKeepsContentAndReturnsFailureValues) {
  recording_handler rec;
  d_string_own s(new_copy_d_string("keep"));
  // One allocator has to make all eight calls below fail, since the count at the end expects one
  // memory report from each. Every operation is therefore chosen to need more room than "keep"
  // leaves, even the single character of add_char_d_string.
  failing_allocator fail(1, true);
  EXPECT_EQ(cat_d_string(s.get(), "more text that does not fit"), nullptr);
  EXPECT_EQ(cat_bytes_d_string(s.get(), "0123456789", 10), 0);
  EXPECT_EQ(cat_len_d_string(s.get(), "0123456789", 10), 0);
  EXPECT_EQ(add_char_d_string(s.get(), 'x'), 0u);
  EXPECT_EQ(set_char_d_string(s.get(), 100, 'x'), nullptr);
  EXPECT_EQ(printf_d_string(s.get(), "%s", "long enough to need growth"), -1);
  EXPECT_EQ(copy_d_string(s.get(), "a text longer than the buffer"), nullptr);
  EXPECT_EQ(new_printf_d_string("x"), nullptr);
  // Each failed call must leave the string untouched, because all of them work on the same one and
  // only the final content is compared.
  EXPECT_EQ(content(s.get()), "keep");
  EXPECT_EQ(rec.count(MV_MEMORY), 8u);
  EXPECT_EQ(rec.count(MV_ERROR), 0u);
}

// Each pass makes the nth allocation fail and repeats the whole sequence, until a pass runs to its
// end without a failure. This reaches the growth steps one by one, without the test having to know
// how many there are.
TEST(DString, OutOfMemoryLoopLeaksNothing) {
  recording_handler rec;
  for (uint64_t n = 1;; ++n) {
    failing_allocator fa(n);
    d_string* s = new_printf_d_string("%s-%d", "start", 1);
    bool ok = s != nullptr;
    // 300 pieces of 6 bytes bring the 7-byte start to 1807 bytes, past the initial capacity of
    // 101, so growth happens inside the loop. Testing ok first stops the work at the failed
    // append.
    for (int i = 0; ok && i < 300; ++i) ok = cat_d_string(s, "piece ") != nullptr;
    ok = ok && escape_hex_d_string("a\tb\x01", s) != nullptr;
    // This also runs with a null pointer, when the constructor itself was the failing step, so the
    // test depends on free_d_string accepting null. Live blocks are counted only after it.
    free_d_string(s);
    EXPECT_EQ(fa.live_blocks(), 0) << n;
    if (!fa.failed()) {
      EXPECT_TRUE(ok);
      break;
    }
    EXPECT_FALSE(ok) << n;
    EXPECT_TRUE(rec.saw(MV_MEMORY)) << n;
    rec.clear();
    // Bounds the loop: should the sequence never finish without a failure, the test stops here
    // instead of running forever.
    ASSERT_LT(n, 100u);
  }
}

// ---- binary form ----

std::string write_to_bytes(const d_string* s) {
  FILE* f = tmpfile();
  EXPECT_EQ(write_d_string(f, s), 1);
  // The stream is at the end of what was written, so its position is the size of the form.
  long n = ftell(f);
  rewind(f);
  std::string bytes(static_cast<size_t>(n), '\0');
  EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);
  return bytes;
}

FILE* stream_of(const std::string& bytes) {
  FILE* f = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  return f;
}

// The header is the capacity and the length as little-endian u32 values: 1020 is 0x03FC, stored as
// FC 03 00 00, then 8. The whole buffer follows, not just the 8 bytes of text, which is why the
// size is 8 + 1020.
TEST(DString, BinaryFormRoundTripsByteExactly) {
  d_string_own s(new_copy_d_string("hello"));
  cat_bytes_d_string(s.get(), "\0\x01\xff", 3);
  std::string bytes = write_to_bytes(s.get());
  ASSERT_EQ(bytes.size(), 8 + s->capacity);
  ASSERT_EQ(s->capacity, 1020u);  // 2 * (5 + 3 + 2) + 1000
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xfc\x03\0\0\x08\0\0\0", 8));
  FILE* f = stream_of(bytes);
  d_string_own back(read_d_string(f));
  fclose(f);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->capacity, s->capacity + 1);  // the reader adds the zero byte
  EXPECT_EQ(back->length, s->length);
  EXPECT_EQ(std::memcmp(back->buf, s->buf, s->capacity), 0);
  EXPECT_EQ(back->buf[back->capacity - 1], 0);
}

TEST(DString, LongCapacityMarker) {
  // A capacity above 99,999,999 is written as the marker and two u64.
  // Build the header by hand and read it back: marker, C = 5, length 3.
  std::string bytes("\x00\xe1\xf5\x05", 4);  // 100000000
  bytes += std::string("\x05\0\0\0\0\0\0\0", 8) + std::string("\x03\0\0\0\0\0\0\0", 8) +
           std::string("abc\0\0", 5);
  FILE* f = stream_of(bytes);
  d_string_own s(read_d_string(f));
  fclose(f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->capacity, 6u);
  EXPECT_EQ(content(s.get()), "abc");
}

// Writes through a stream that keeps only the first bytes, so capacities
// near 100,000,000 can be written without a file of that size.
struct head_sink {
  std::string head;
  uint64_t total = 0;
};
ssize_t sink_write(void* cookie, const char* buf, size_t n) {
  auto* s = static_cast<head_sink*>(cookie);
  // Only 32 bytes are kept, enough for the longer header of 4 + 8 + 8 = 20 bytes. The total counts
  // all bytes passed in, so the body's size can be checked without storing it.
  if (s->head.size() < 32) s->head.append(buf, std::min<size_t>(n, 32 - s->head.size()));
  s->total += n;
  // The full count is reported even for bytes that were dropped, because stdio treats a smaller
  // result as a write error.
  return static_cast<ssize_t>(n);
}

TEST(DString, CapacityThresholdSelectsHeaderForm) {
  struct {
    uint64_t capacity;
    std::string header;
  } rows[] = {
      {99999999, std::string("\xff\xe0\xf5\x05\x02\0\0\0", 8)},
      {100000000, std::string("\x00\xe1\xf5\x05", 4) + std::string("\x00\xe1\xf5\x05\0\0\0\0", 8) +
                      std::string("\x02\0\0\0\0\0\0\0", 8)},
  };
  for (auto& r : rows) {
    // One less than the wanted capacity is passed, since new_d_string adds one. The two rows then
    // sit exactly on either side of the switch from the 8-byte to the 20-byte header.
    d_string_own s(new_d_string(r.capacity - 1));
    ASSERT_NE(s, nullptr);
    copy_d_string(s.get(), "ab");
    head_sink sink;
    FILE* f = fopencookie(&sink, "w", {nullptr, sink_write, nullptr, nullptr});
    EXPECT_EQ(write_d_string(f, s.get()), 1);
    // Closing flushes the stream's buffer into sink_write, so the sink is complete only after this
    // line.
    fclose(f);
    EXPECT_EQ(sink.head.substr(0, r.header.size()), r.header) << r.capacity;
    EXPECT_EQ(sink.total, r.header.size() + r.capacity);
  }
}

TEST(DString, ReaderRefusesTruncatedAndInconsistentInput) {
  recording_handler rec;
  d_string_own s(new_copy_d_string("some bytes"));
  std::string bytes = write_to_bytes(s.get());
  // Cutting at each length covers an empty file, a header broken at any byte and a body lacking
  // just its last byte. Each must add exactly one error, as the count after the loop requires.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    FILE* f = stream_of(bytes.substr(0, cut));
    EXPECT_EQ(read_d_string(f), nullptr) << cut;
    fclose(f);
  }
  EXPECT_EQ(rec.count(MV_ERROR), bytes.size());
  // A length above the capacity, and a capacity far beyond the file.
  std::string bad_len = bytes;
  // Byte 4 is the low byte of the length, which becomes 100 while the capacity stays near the ten
  // characters stored.
  bad_len[4] = 100;
  std::string huge = bytes;
  // Byte 3 is the top byte of the capacity, which becomes at least 5 * 16777216 = 83886080. That
  // is still below the 100000000 marker, so the short header is read and the claimed size has to
  // be compared with the file.
  huge[3] = 0x05;
  for (const std::string& b : {bad_len, huge}) {
    rec.clear();
    FILE* f = stream_of(b);
    EXPECT_EQ(read_d_string(f), nullptr);
    fclose(f);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Truncated or inconsistent d_string data."));
    EXPECT_FALSE(rec.saw(MV_MEMORY));  // refused before allocating
  }
}

TEST(DString, WriteContentOnly) {
  d_string_own s(new_copy_d_string("payload"));
  FILE* f = tmpfile();
  EXPECT_EQ(fwrite_d_string(s.get(), f), 7u);
  EXPECT_EQ(ftell(f), 7);
  // The next call writes to the descriptor and bypasses the stream's buffer, so buffered bytes
  // must reach the file first or the two writes could land in the wrong order.
  fflush(f);
  EXPECT_EQ(write_fd_d_string(fileno(f), s.get()), 7);
  fclose(f);
}

}  // namespace
