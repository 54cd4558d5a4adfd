/*
 * Checks an integer code of variable length that is read from its end: the tag is the last byte,
 * so a decoder gets the pointer just past a code and returns how many bytes it took. Two helpers
 * encode a value into a byte vector, which the tests compare or string together. The tests cover
 * fixed byte patterns, a backward walk over many codes, and buffers too short for their tag.
 */
#include "mvix/vix/rvarint.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Nine bytes hold the longest code, eight value bytes and the tag 0xFF, as the row for ~0 shows.
std::vector<uint8_t> code64(uint64_t v) {
  uint8_t b[9];
  return std::vector<uint8_t>(b, b + encode_rvarint64(b, v));
}
std::vector<uint8_t> code32(uint32_t v) {
  uint8_t b[5];
  return std::vector<uint8_t>(b, b + encode_rvarint(b, v));
}

TEST(Rvarint, ByteTable) {
  struct row {
    uint64_t v;
    std::vector<uint8_t> bytes;
  };
  // The low byte comes first. 16383 is 0x3FFF, so 0xFF and then the tag 0x80 | 0x3F = 0xBF; 16384
  // no longer fits and takes three bytes.
  const row rows[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x80}},
      {16383, {0xFF, 0xBF}},
      {16384, {0x00, 0x40, 0xC0}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
      {0x100000000, {0x00, 0x00, 0x00, 0x00, 0xF1}},
      {~uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(code64(r.v), r.bytes) << r.v;
    uint64_t back = 0;
    EXPECT_EQ(decode_rvarint64(&back, r.bytes.data() + r.bytes.size()),
              static_cast<int>(r.bytes.size()));
    EXPECT_EQ(back, r.v);
    if (r.v <= 0xFFFFFFFF) {
      EXPECT_EQ(code32(static_cast<uint32_t>(r.v)), r.bytes) << r.v;
      uint32_t b32 = 0;
      EXPECT_EQ(decode_rvarint(&b32, r.bytes.data() + r.bytes.size()),
                static_cast<int>(r.bytes.size()));
      EXPECT_EQ(b32, r.v);
    }
  }
}

// Random values of every length written one after the other decode from the
// end in reverse order, with the plain and the bounded decoders.
TEST(Rvarint, BackwardsOverConcatenatedCodes) {
  std::mt19937_64 rng(61);
  std::vector<uint64_t> values;
  std::vector<uint8_t> buf;
  for (int i = 0; i < 5000; ++i) {
    // The random shift spreads the values over all code lengths; unshifted, nearly all would be 9
    // bytes long.
    const uint64_t v = rng() >> (rng() % 64);
    values.push_back(v);
    const auto c = code64(v);
    buf.insert(buf.end(), c.begin(), c.end());
  }
  const uint8_t* end = buf.data() + buf.size();
  for (size_t i = values.size(); i-- > 0;) {
    uint64_t v = 0, w = 0;
    const int n = decode_rvarint64(&v, end);
    ASSERT_EQ(decode_rvarint64_checked(&w, buf.data(), end), n);
    ASSERT_EQ(v, values[i]);
    ASSERT_EQ(w, values[i]);
    // The start of this code is the end of the one written before it.
    end -= n;
  }
  EXPECT_EQ(end, buf.data());

  std::vector<uint32_t> v32;
  std::vector<uint8_t> b32;
  for (int i = 0; i < 5000; ++i) {
    // A shift of 32 to 63 leaves at most 32 bits, so the cast loses nothing.
    const auto v = static_cast<uint32_t>(rng() >> (32 + rng() % 32));
    v32.push_back(v);
    const auto c = code32(v);
    b32.insert(b32.end(), c.begin(), c.end());
  }
  const uint8_t* e32 = b32.data() + b32.size();
  for (size_t i = v32.size(); i-- > 0;) {
    uint32_t v = 0;
    const int n = decode_rvarint_checked(&v, b32.data(), e32);
    ASSERT_GT(n, 0);
    ASSERT_EQ(v, v32[i]);
    e32 -= n;
  }
  EXPECT_EQ(e32, b32.data());
}

// A tag that announces more bytes than the buffer holds is refused; the
// 32-bit form also refuses tags above 0xF0.
TEST(Rvarint, DamagedTagRefused) {
  const uint8_t b[] = {0x12, 0x34, 0xE5};  // 4-byte tag, 3 bytes present
  uint64_t v = 7;
  uint32_t w = 7;
  EXPECT_EQ(decode_rvarint64_checked(&v, b, b + 3), 0);
  EXPECT_EQ(decode_rvarint_checked(&w, b, b + 3), 0);
  EXPECT_EQ(decode_rvarint64_checked(&v, b, b), 0);
  // A refusal returns 0 and leaves the output as it was.
  EXPECT_EQ(v, 7u);
  const uint8_t f1[] = {0, 0, 0, 0, 0xF1};
  EXPECT_EQ(decode_rvarint_checked(&w, f1, f1 + 5), 0);
  EXPECT_EQ(decode_rvarint64_checked(&v, f1, f1 + 5), 5);
  EXPECT_EQ(v, 0x100000000u);
  EXPECT_EQ(w, 7u);
  // Alone in a buffer, only a tag below 0x80 is a whole code.
  for (int t = 0; t < 256; ++t) {
    const uint8_t one[] = {static_cast<uint8_t>(t)};
    EXPECT_EQ(decode_rvarint64_checked(&v, one, one + 1), t < 0x80 ? 1 : 0) << t;
  }
}

}  // namespace
