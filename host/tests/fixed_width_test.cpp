#include "fixed_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

namespace {

TEST(FixedWidth, TrimmedLengthAndCompare) {
  std::string a = "word" + std::string(12, ' ');
  std::string b = "word" + std::string(36, ' ');
  EXPECT_EQ(bp_trimmed_length(a.data(), 16), 4);
  EXPECT_EQ(bp_trimmed_length(b.data(), 40), 4);
  EXPECT_EQ(bp_trimmed_length("        ", 8), 0);
  for (int n = 0; n <= 300; ++n) {  // against the obvious loop
    for (int words : {0, n / 2, n - 1}) {
      if (words < 0) continue;
      std::string t = std::string(static_cast<size_t>(words), 'x') +
                      std::string(static_cast<size_t>(n - words), ' ');
      if (words > 2) t[static_cast<size_t>(words / 2)] = ' ';  // a blank inside the text
      EXPECT_EQ(bp_trimmed_length(t.data(), n), words) << n << " " << words;
    }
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

// The byte and 16-bit forms of the string and run helpers, against the
// standard library on random runs (units above 0x7F included: they compare
// as unsigned).
template <typename Unit>
struct unit_forms;
template <>
struct unit_forms<char> {
  static uint64_t length(const char* t) { return cstr_length(t); }
  static void copy(const char* s, char* d) { cstr_copy(s, d); }
  static int32_t all_equal(char v, const char* d, uint64_t n) { return bp_all_equal_n(v, d, n); }
  static int32_t fill(char* b, char v, uint64_t n) { return bp_fill(b, v, n); }
  static int32_t compare(const char* a, const char* b, uint64_t n) { return bp_cmp_bytes(a, b, n); }
  static int32_t index_not(const char* d, int32_t n, char v) { return bp_index_not(d, n, v); }
};
template <>
struct unit_forms<uint16_t> {
  static uint64_t length(const uint16_t* t) { return wcstr_length(t); }
  static void copy(const uint16_t* s, uint16_t* d) { wcstr_copy(s, d); }
  static int32_t all_equal(uint16_t v, const uint16_t* d, uint64_t n) {
    return bp_all_equal16(v, d, n);
  }
  static int32_t fill(uint16_t* b, uint16_t v, uint64_t n) { return bp_fill16(b, v, n); }
  static int32_t compare(const uint16_t* a, const uint16_t* b, uint64_t n) {
    return bp_cmp16(a, b, n);
  }
  static int32_t index_not(const uint16_t* d, int32_t n, uint16_t v) {
    return bp_index_not16(d, n, v);
  }
};

template <typename Unit>
struct FixedWidthUnits : ::testing::Test {};
using unit_types = ::testing::Types<char, uint16_t>;
TYPED_TEST_SUITE(FixedWidthUnits, unit_types);

TYPED_TEST(FixedWidthUnits, AgreeWithTheStandardLibrary) {
  using Unit = TypeParam;
  using forms = unit_forms<Unit>;
  using ustring = std::basic_string<Unit>;
  using unsigned_unit = std::make_unsigned_t<Unit>;
  // Few distinct values, so that runs of equal units and equal prefixes occur.
  const Unit values[] = {Unit(1), Unit(2), Unit(0x7F), static_cast<Unit>(0x80),
                         static_cast<Unit>(~0u)};
  std::mt19937 rng(5);
  for (int round = 0; round < 500; ++round) {
    ustring a(rng() % 6, Unit(0)), b;
    for (Unit& u : a) u = values[rng() % (round % 2 ? 5 : 1)];
    b = a;
    if (!b.empty() && rng() % 2) b[rng() % b.size()] = values[rng() % 5];
    const auto n = static_cast<uint64_t>(a.size());
    const auto n32 = static_cast<int32_t>(a.size());

    EXPECT_EQ(forms::length(a.c_str()), n);
    ustring copy(a.size() + 1, Unit(9));
    forms::copy(a.c_str(), copy.data());
    EXPECT_EQ(copy, a + Unit(0));

    auto ua = [&](size_t i) { return static_cast<unsigned_unit>(a[i]); };
    auto ub = [&](size_t i) { return static_cast<unsigned_unit>(b[i]); };
    int32_t want = 0;
    for (size_t i = 0; i < a.size() && want == 0; ++i)
      if (a[i] != b[i]) want = ua(i) < ub(i) ? -1 : 1;
    EXPECT_EQ(forms::compare(a.data(), b.data(), n), want);

    const Unit v = values[0];
    EXPECT_EQ(forms::all_equal(v, a.data(), n),
              std::all_of(a.begin(), a.end(), [&](Unit u) { return u == v; }) ? 1 : 0);
    auto first_other = std::find_if(a.begin(), a.end(), [&](Unit u) { return u != v; });
    EXPECT_EQ(forms::index_not(a.data(), n32, v),
              first_other == a.end() ? -1 : static_cast<int32_t>(first_other - a.begin()));

    ustring filled = a;
    EXPECT_EQ(forms::fill(filled.data(), values[4], n), -1);
    EXPECT_EQ(filled, ustring(a.size(), values[4]));
  }
  // Null pointers: an empty string, nothing copied, nothing found.
  EXPECT_EQ(forms::length(nullptr), 0u);
  Unit d[2] = {Unit(5), Unit(5)};
  forms::copy(nullptr, d);
  EXPECT_EQ(d[0], Unit(0));
  forms::copy(d, nullptr);
  EXPECT_EQ(forms::index_not(nullptr, 3, Unit(1)), -1);
  EXPECT_EQ(forms::fill(nullptr, Unit(1), 3), -1);
  EXPECT_EQ(forms::all_equal(Unit(1), nullptr, 0), 1);
}

}  // namespace
