#include "fixed_width.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FixedWidth, TrimmedLengthAndCompare) {
  std::string a = "word" + std::string(12, ' ');
  std::string b = "word" + std::string(36, ' ');
  EXPECT_EQ(bp_trimmed_length(a.data(), 16), 4);
  EXPECT_EQ(bp_trimmed_length(b.data(), 40), 4);
  EXPECT_EQ(bp_trimmed_length("        ", 8), 0);
  for (int n = 0; n <= 40; ++n) {  // against the obvious loop
    std::string t = std::string(n / 2, 'x') + std::string(n - n / 2, ' ');
    EXPECT_EQ(bp_trimmed_length(t.data(), n), n / 2);
  }
  EXPECT_EQ(bp_trim_char("abccc", 5, 'c'), 2);
  EXPECT_EQ(bp_compare("AB", 2, "AB  ", 4), 0);
  EXPECT_EQ(bp_compare("AB", 2, "ABC", 3), -3);
  EXPECT_EQ(bp_compare("b", 1, "a", 1), 1);
  EXPECT_EQ(bp_compare(nullptr, 5, "  ", 2), 0);
  EXPECT_EQ(bp_compare("\xE9", 1, "a", 1), 1);  // bytes are unsigned
}

TEST(FixedWidth, CopyDeleteFind) {
  char buf[8];
  bp_copy("abcdefghij", 10, buf, 8);
  EXPECT_EQ(std::string(buf, 8), "abcdefgh");
  bp_copy("ab", 2, buf, 8);
  EXPECT_EQ(std::string(buf, 8), "ab      ");
  bp_copy("zz", 0, buf, 8);
  EXPECT_EQ(std::string(buf, 8), "        ");
  char ov[] = "abcdef";
  bp_copy(ov, 4, ov + 2, 4);  // overlapping: as if the source were copied first
  EXPECT_EQ(std::string(ov, 6), "ababcd");

  char t[] = "a b c";
  EXPECT_EQ(bp_delete_chars(t, 5, " ", 1), 3);
  EXPECT_EQ(std::string(t, 5), "abc  ");
  char z[] = "x-y-z";
  EXPECT_EQ(bp_delete_chars(z, -1, "-", -1), 3);
  EXPECT_STREQ(z, "xyz");
  EXPECT_EQ(bp_delete_chars(z, 3, "", 0), 3);

  EXPECT_EQ(bp_find("hello world", 11, "wor", 3), 6);
  EXPECT_EQ(bp_find("hello", 5, "xyz", -1), -1);
  EXPECT_EQ(bp_find("hello", 5, nullptr, 3), 0);
  EXPECT_EQ(bp_find("hello", 0, "h", 1), -1);
  EXPECT_EQ(bp_find_byte("abc", 3, 'c'), 2);
  EXPECT_EQ(bp_find_byte("abc", 3, 'd'), -1);
  EXPECT_EQ(bp_find_byte_n(nullptr, 3, 'd'), -1);
  EXPECT_EQ(bp_index_not("aab", 3, 'a'), 2);
  EXPECT_EQ(bp_index_not("aaa", 3, 'a'), -1);
  EXPECT_EQ(bp_all_equal(' ', "   ", 3), 1);
  EXPECT_EQ(bp_all_equal(' ', "x", 0), 1);
}

TEST(FixedWidth, Numbers) {
  char out[12];
  EXPECT_EQ(bp_int_to_text(-2147483647 - 1, out), 11);
  EXPECT_EQ(std::string(out, 11), "-2147483648");
  EXPECT_EQ(bp_int_to_text(0, out), 1);
  char f[4];
  EXPECT_EQ(bp_int_to_field(-5, f, 1), 0x8000200Du);
  EXPECT_EQ(f[0], '*');
  EXPECT_EQ(bp_int_to_field(-5, f, 2), 0u);
  EXPECT_EQ(std::string(f, 2), "-5");
  EXPECT_EQ(bp_int_to_field(12345, f, 4), 0x8000200Du);
  EXPECT_EQ(std::string(f, 4), "****");
  EXPECT_EQ(bp_int_to_field(42, f, 4), 0u);
  EXPECT_EQ(std::string(f, 4), "  42");
  double v[3] = {1.0, 2.0, 0.0};
  EXPECT_EQ(any_not_finite(v, 3), 0);
  uint64_t missing = qel::kMissingBits;
  memcpy(&v[2], &missing, 8);
  EXPECT_EQ(any_not_finite(v, 3), 1);
  uint64_t w[2] = {1, 0xFFFF000000000000ULL};
  EXPECT_EQ(any_top_bits_ones(w, 1), 0);
  EXPECT_EQ(any_top_bits_ones(w, 2), 1);
  EXPECT_EQ(bp_unsupported_rc(), 0x803FC004u);
}

TEST(FixedWidth, ConcatAndCopyFill) {
  char d[8];
  EXPECT_EQ(bp_concat_pieces(d, -4, -1, 2, "ab", 2u, "cd", 2u), 3);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(bp_concat_pieces(d, 8, '.', 2, "LIB", 3u, "MEM", 3u), 7);
  EXPECT_EQ(std::string(d, 8), "LIB.MEM ");
  EXPECT_EQ(bp_copy_fill("abcdef", 6, d, -4), 3);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(bp_copy_fill(nullptr, 3, d, -4), 0);
  EXPECT_STREQ(d, "");
  EXPECT_EQ(bp_copy_fill("ab", 2, d, 4), 2);
  EXPECT_EQ(std::string(d, 4), "ab  ");
  char up[] = "aZ\xE9";
  EXPECT_EQ(bp_upcase_ascii(up, 3), -1);
  EXPECT_EQ(std::string(up, 3), "AZ\xE9");
  uint16_t w1[] = {1, 2, 0}, w2[4];
  wcstr_copy(w1, w2);
  EXPECT_EQ(wcstr_length(w2), 2u);
  EXPECT_EQ(bp_cmp16(w1, w2, 3), 0);
  EXPECT_EQ(cstr_length(nullptr), 0u);
}

}  // namespace
