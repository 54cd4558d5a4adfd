// UTF-8 <-> ISO-8859-1: the loose reading rule, spaces for what does not fit,
// position maps, and a round trip of every Latin-1 byte.
#include "mvuni/latin1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

using ds_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using di_own = std::unique_ptr<d_int, free_fn<free_d_int>>;

std::string to_latin1(const std::string& in) {
  ds_own s(new_d_string(1));
  uint64_t n = utf8_to_latin1_d_string(s.get(), in.c_str());
  EXPECT_EQ(n, s->length);
  return {s->buf, s->length};
}

TEST(Latin1, ReadingRule) {
  struct row {
    std::string in, want;
  } rows[] = {
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x82\xAC", "   "},  // euro: one space per byte
      {"\xC4\x81", "  "},       // U+0101
      {"\xC4\x80", "  "},       // U+0100 does not fit one byte
      {"\x80", " "},
      {"\xF0\x9F\x98\x80", "    "},
      {"\xC3", " "},             // lead byte before the terminator
      {"\xC3\x41", "\xC1"},      // continuation only tested for non-zero
      {"\xE0\x83\xBF", "\xFF"},  // overlong three-byte form of U+00FF
  };
  for (const auto& r : rows) EXPECT_EQ(to_latin1(r.in), r.want) << r.in;
  uint32_t len;
  EXPECT_EQ(utf8_char_to_latin1(&len, "\xE2\x82\xAC"), ' ');
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(utf8_char_to_latin1(&len, "\xC3\xA9"), 0xE9);
  EXPECT_EQ(len, 2u);
}

TEST(Latin1, Offsets) {
  ds_own s(new_d_string(1));
  di_own off(new_d_int(1));
  utf8_to_latin1_offsets_d_string(s.get(), off.get(),
                                  "a\xC3\xA9"
                                  "b");
  EXPECT_EQ(std::string(s->buf, s->length),
            "a\xE9"
            "b");
  EXPECT_EQ(std::vector<int32_t>(off->data, off->data + 4), (std::vector<int32_t>{0, 1, 3, 4}));
  // A character cut by the count gives a space and nothing past the count is read.
  utf8_to_latin1_len_offsets_d_string(s.get(), off.get(), "a\xC3\xA9", 2);
  EXPECT_EQ(std::string(s->buf, s->length), "a ");
}

TEST(Latin1, BackToUtf8) {
  ds_own s(new_d_string(1));
  di_own map(new_d_int(1));
  latin1_to_utf8_byte_map_d_string(s.get(), map.get(), "a\xE9");
  EXPECT_EQ(std::string(s->buf, s->length), "a\xC3\xA9");
  EXPECT_EQ(std::vector<int32_t>(map->data, map->data + 3), (std::vector<int32_t>{0, 1, 1}));
  const char with_zero[] = {'a', 0, '\xE9', 0};
  latin1_to_utf8_len_byte_map_d_string(s.get(), nullptr, with_zero, 3);
  EXPECT_EQ(std::string(s->buf, s->length), std::string("a\0\xC3\xA9", 4));
  char buf[8];
  const char* in = "\xE9z";
  EXPECT_EQ(latin1_to_utf8_buffer(buf, in), in + 3);
  EXPECT_STREQ(buf, "\xC3\xA9z");
  char lb[8];
  EXPECT_EQ(utf8_to_latin1_buffer(lb, "\xC3\xA9z"), 2u);
  EXPECT_STREQ(lb, "\xE9z");
}

TEST(Latin1, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; b++) all.push_back(static_cast<char>(b));
  ds_own u(new_d_string(1));
  latin1_to_utf8_d_string(u.get(), all.c_str());
  EXPECT_EQ(to_latin1(std::string(u->buf, u->length)), all);
}

}  // namespace
