#include "text_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every string of up to four bytes over a small alphabet, alone and padded
// with runs of blanks around the eight that are skipped at once, against a
// plain reference that walks the string from its end.
TEST(TextUtil, TrimsAgainstReference) {
  const std::string alphabet{'a', ' ', '\0', '\t', 'Z'};
  std::string s;
  auto reference = [](std::string t, bool nuls) {
    while (!t.empty() && (t.back() == ' ' || (nuls && t.back() == '\0'))) t.pop_back();
    return t;
  };
  for (size_t len = 0; len <= 4; ++len) {
    size_t total = 1;
    for (size_t i = 0; i < len; ++i) total *= alphabet.size();
    for (size_t code = 0; code < total; ++code) {
      s.clear();
      for (size_t i = 0, c = code; i < len; ++i, c /= alphabet.size())
        s.push_back(alphabet[c % alphabet.size()]);
      for (size_t pad : {0, 3, 7, 8, 9, 15, 16, 17, 40}) {
        const std::string t = s + std::string(pad, ' ');
        EXPECT_EQ(std::string(qel::trim_right_blanks(t)), reference(t, false));
        EXPECT_EQ(std::string(qel::trim_right_blanks_nuls(t)), reference(t, true));
      }
    }
  }
}

TEST(TextUtil, UpperFoldsAsciiLettersOnly) {
  EXPECT_EQ(qel::upper("work.Data_1 $hex"), "WORK.DATA_1 $HEX");
  EXPECT_EQ(qel::upper(std::string("\xc3\xa9z\0a", 5)), std::string("\xc3\xa9Z\0A", 5));
  EXPECT_EQ(qel::upper(""), "");
}

}  // namespace
