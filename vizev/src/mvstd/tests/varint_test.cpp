// Prefix varints: the code table, both coders, the array coders and the
// bounded decoders.
#include "mvstd/varint.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

using byte_vec = std::vector<uint8_t>;

// A value with the exact bytes of its shortest code; the size of `code` is also the length the
// coders must report.
struct worked_example {
  uint64_t value;
  byte_vec code;
};

// Most rows sit on either side of a change in length. The leading one bits of the first byte tell
// how many bytes follow, and the payload comes highest byte first: 300 is 0x12C, so its code is
// 0x80 with the high part 1 added, then 0x2C. From 4294967296 on, values are beyond the 32-bit
// coder.
const worked_example kExamples[] = {
    {0, {0x00}},
    {5, {0x05}},
    {127, {0x7F}},
    {128, {0x80, 0x80}},
    {300, {0x81, 0x2C}},
    {16383, {0xBF, 0xFF}},
    {16384, {0xC0, 0x40, 0x00}},
    {2097151, {0xDF, 0xFF, 0xFF}},
    {2097152, {0xE0, 0x20, 0x00, 0x00}},
    {268435455, {0xEF, 0xFF, 0xFF, 0xFF}},
    {268435456, {0xF0, 0x10, 0x00, 0x00, 0x00}},
    {4294967295, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
    {4294967296, {0xF1, 0x00, 0x00, 0x00, 0x00}},
    {34359738368, {0xF8, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

// Encodes into a buffer of the greatest length and keeps only the bytes the coder reports as
// written.
byte_vec enc64(uint64_t v) {
  uint8_t buf[VARINT64_MAX_BYTES];
  return byte_vec(buf, buf + encode_varint64(buf, v));
}

TEST(Varint, WorkedExamplesEncodeAndDecodeExactly) {
  for (const auto& ex : kExamples) {
    SCOPED_TRACE(ex.value);
    EXPECT_EQ(enc64(ex.value), ex.code);
    uint64_t v64 = 0;
    EXPECT_EQ(decode_varint64(&v64, ex.code.data()), static_cast<int>(ex.code.size()));
    EXPECT_EQ(v64, ex.value);
    // The length follows from the first byte alone: 0xC0 announces three bytes and 0xF0 five.
    EXPECT_EQ(varint64_length(ex.code[0]), static_cast<int>(ex.code.size()));
    // Within 32 bits both coders must give the same bytes, so the one table serves for both.
    if (ex.value <= UINT32_MAX) {
      uint8_t buf[VARINT_MAX_BYTES];
      const int n = encode_varint(buf, static_cast<uint32_t>(ex.value));
      EXPECT_EQ(byte_vec(buf, buf + n), ex.code);
      EXPECT_EQ(encode_varint_size(static_cast<uint32_t>(ex.value)), n);
      uint32_t v32 = 0;
      EXPECT_EQ(decode_varint(&v32, ex.code.data()), n);
      EXPECT_EQ(v32, ex.value);
    }
  }
}

TEST(Varint, EveryRowLimitTakesOneByteMoreThanTheValueBelowIt) {
  // Each added byte brings seven more payload bits: 127 takes one byte and 128 two, up to 2^56 - 1
  // with eight and 2^56 with nine. The loop ends there because nine bytes is the longest code.
  for (int bits = 7; bits <= 56; bits += 7) {
    const uint64_t limit = uint64_t{1} << bits;
    const byte_vec below = enc64(limit - 1), at = enc64(limit);
    EXPECT_EQ(at.size(), below.size() + 1) << bits;
    for (uint64_t v : {limit - 1, limit}) {
      const byte_vec code = enc64(v);
      uint64_t back;
      EXPECT_EQ(decode_varint64(&back, code.data()), static_cast<int>(code.size()));
      EXPECT_EQ(back, v);
    }
  }
  // The 32-bit limit is not a change of length: the five-byte form has three payload bits in its
  // first byte and so reaches 2^35 - 1.
  EXPECT_EQ(enc64((uint64_t{1} << 32) - 1).size(), 5u);
  EXPECT_EQ(enc64(uint64_t{1} << 32).size(), 5u);
  EXPECT_EQ(enc64(UINT64_MAX).size(), 9u);
}

TEST(Varint, BothCodesAgreeBelow2To32) {
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    // Spread over every length: random width, then a random value of it.
    const uint32_t v = static_cast<uint32_t>(rng() >> (32 + rng() % 32));
    uint8_t a[VARINT_MAX_BYTES], b[VARINT64_MAX_BYTES];
    const int na = encode_varint(a, v), nb = encode_varint64(b, v);
    ASSERT_EQ(byte_vec(a, a + na), byte_vec(b, b + nb)) << v;
    uint64_t back;
    ASSERT_EQ(decode_varint64(&back, a), na);
    ASSERT_EQ(back, v);
  }
}

TEST(Varint, ThirtyTwoBitDecoderIgnoresLowBitsOfTheFiveByteForm) {
  // The low three bits of 0xF7 would be bits 32 to 34 of a 64-bit value. The 32-bit decoder drops
  // them and keeps the four bytes after it, 0x2A or 42.
  const uint8_t code[] = {0xF7, 0x00, 0x00, 0x00, 0x2A};
  uint32_t v = 0;
  EXPECT_EQ(decode_varint(&v, code), 5);
  EXPECT_EQ(v, 42u);
}

TEST(Varint, ArrayCoders) {
  std::unique_ptr<d_string, free_fn<free_d_string>> d(new_d_string(1));
  const uint32_t values[] = {1, 300, 268435456};
  // The codes take 1, 2 and 5 bytes. Room is made for the worst case of three times five before
  // encoding, although only 8 bytes are used.
  EXPECT_EQ(encode_varint_array(d.get(), values, 3), 8u);
  EXPECT_GE(d->capacity, 15u);  // room for 5 bytes a value
  EXPECT_EQ(d->length, 0u);     // the length is the caller's business
  const byte_vec expect = {0x01, 0x81, 0x2C, 0xF0, 0x10, 0x00, 0x00, 0x00};
  EXPECT_EQ(byte_vec(d->buf, d->buf + 8), expect);

  std::unique_ptr<d_int, free_fn<free_d_int>> a(new_d_int(1));
  // The result is the number of bytes consumed, not of values, so a caller can step over the array
  // in its buffer.
  EXPECT_EQ(decode_varint_array(a.get(), 3, expect.data()), 8u);
  EXPECT_GE(a->capacity, 3u);
  EXPECT_EQ(a->data[0], 1);
  EXPECT_EQ(a->data[1], 300);
  EXPECT_EQ(a->data[2], 268435456);

  EXPECT_EQ(encode_varint_array(d.get(), values, 0), 0u);

  const uint64_t wide[] = {UINT64_MAX, 5};
  // Nine bytes for the largest value and one for 5, with room made for nine bytes a value.
  EXPECT_EQ(encode_varint64_array(d.get(), wide, 2), 10u);
  EXPECT_GE(d->capacity, 18u);
}

TEST(VarintBounded, TruncationIsOutOfDataAndWideValuesOverflow) {
  for (const auto& ex : kExamples) {
    SCOPED_TRACE(ex.value);
    // Every strict prefix is out of data and consumes nothing.
    for (size_t cut = 0; cut < ex.code.size(); ++cut) {
      byte_reader r = make_byte_reader(ex.code.data(), cut);
      // The 7 is a mark: a refused read must leave the output variable as it was.
      uint64_t v64 = 7;
      EXPECT_EQ(br_read_varint64(&r, &v64), BR_OUT_OF_DATA);
      EXPECT_EQ(br_remaining(&r), cut);
      EXPECT_EQ(v64, 7u);
      uint32_t v32 = 7;
      // The first refusal has set the reader's failed flag, so the 32-bit read gets a fresh reader
      // and its own failure can be seen.
      r = make_byte_reader(ex.code.data(), cut);
      EXPECT_EQ(br_read_varint(&r, &v32), BR_OUT_OF_DATA);
      EXPECT_TRUE(r.failed);
    }
    byte_reader r = make_byte_reader(ex.code.data(), ex.code.size());
    uint64_t v64;
    EXPECT_EQ(br_read_varint64(&r, &v64), BR_OK);
    EXPECT_EQ(v64, ex.value);
    EXPECT_TRUE(br_at_end(&r));
    r = make_byte_reader(ex.code.data(), ex.code.size());
    uint32_t v32 = 7;
    if (ex.value <= UINT32_MAX) {
      EXPECT_EQ(br_read_varint(&r, &v32), BR_OK);
      EXPECT_EQ(v32, ex.value);
    } else {
      EXPECT_EQ(br_read_varint(&r, &v32), BR_OVERFLOW);
      EXPECT_EQ(v32, 7u);
      // Overflow consumes nothing either, even though the whole code was there to be read.
      EXPECT_EQ(br_remaining(&r), ex.code.size());
    }
  }
}

// The bounded readers take a shortcut when nine bytes remain; every code
// length (non-shortest forms too) at every distance from the end of its
// buffer gives the unchecked decoder's value on a padded copy, or out of
// data when it is cut, with the reader's position and flag as they should be.
TEST(VarintBounded, EveryLengthAtEveryDistanceFromTheEndMatchesTheUncheckedDecoder) {
  std::mt19937_64 rng(93);
  // Indexed by length minus one: each further byte adds a leading one bit, from none for one byte
  // to eight for nine.
  const uint8_t kFirstPrefix[] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
  for (int len = 1; len <= VARINT64_MAX_BYTES; ++len) {
    for (int trial = 0; trial < 24; ++trial) {
      // The first byte carries the length's prefix and random payload bits;
      // the trial picks all-zero, all-one or random payload bytes.
      const uint8_t free_bits = static_cast<uint8_t>(len >= 8 ? 0 : 0x7F >> (len - 1));
      byte_vec code(static_cast<size_t>(len));
      for (int i = 0; i < len; ++i) {
        const uint8_t b = trial == 0 ? 0x00 : trial == 1 ? 0xFF : static_cast<uint8_t>(rng());
        code[static_cast<size_t>(i)] = b;
      }
      // The prefix goes in after the random fill, since otherwise the first byte would announce
      // some other length than `len`.
      code[0] = static_cast<uint8_t>(kFirstPrefix[len - 1] | (code[0] & free_bits));
      byte_vec padded = code;
      // The unchecked decoder is given no buffer size, so it works on a copy with 16 spare bytes
      // behind the code.
      padded.resize(code.size() + 16, 0);
      uint64_t want = 0;
      ASSERT_EQ(decode_varint64(&want, padded.data()), len);
      // Slack runs from an empty buffer to 12 bytes beyond the code, so every length is met with
      // fewer than nine bytes available and with more.
      for (int slack = -len; slack <= 12; ++slack) {
        SCOPED_TRACE(::testing::Message()
                     << "length " << len << " trial " << trial << " slack " << slack);
        // The code sits at the end of its buffer, followed by slack random
        // bytes (negative slack: the buffer ends inside the code).
        byte_vec buf(code);
        for (int i = 0; i < slack; ++i) buf.push_back(static_cast<uint8_t>(rng()));
        const size_t avail = static_cast<size_t>(len + slack);
        // Shortens the copy when slack is negative; otherwise the size already matches and nothing
        // changes.
        buf.resize(avail);
        // The bytes go into a block of exactly their own size, so that a read past the end leaves
        // the allocation, where a memory checker can see it. An empty buffer still gets one byte
        // to point at.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[avail == 0 ? 1 : avail]);
        std::copy(buf.begin(), buf.end(), exact.get());
        const bool fits = slack >= 0;
        byte_reader r = make_byte_reader(exact.get(), avail);
        uint64_t v64 = 7;
        EXPECT_EQ(br_read_varint64(&r, &v64), fits ? BR_OK : BR_OUT_OF_DATA);
        EXPECT_EQ(v64, fits ? want : 7u);
        EXPECT_EQ(br_remaining(&r), fits ? static_cast<size_t>(slack) : avail);
        EXPECT_EQ(r.failed, fits ? 0 : 1);
        r = make_byte_reader(exact.get(), avail);
        uint32_t v32 = 7;
        const br_status st = br_read_varint(&r, &v32);
        if (!fits) {
          EXPECT_EQ(st, BR_OUT_OF_DATA);
        } else if (want > UINT32_MAX) {
          EXPECT_EQ(st, BR_OVERFLOW);
        } else {
          EXPECT_EQ(st, BR_OK);
        }
        const bool ok32 = fits && want <= UINT32_MAX;
        EXPECT_EQ(v32, ok32 ? static_cast<uint32_t>(want) : 7u);
        EXPECT_EQ(br_remaining(&r), ok32 ? static_cast<size_t>(slack) : avail);
        EXPECT_EQ(r.failed, ok32 ? 0 : 1);
      }
    }
  }
}

}  // namespace
