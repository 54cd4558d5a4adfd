// Arrays of little-endian words through the stream reader: the count is
// checked before anything is read, a short source fails, and a source of
// unknown size is read in chunks within its allowance.
#include "mvstd/byte_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/stream_bytes.h"

namespace {

// Little-endian bytes of the values, each `width` bytes.
std::string le_bytes(const std::vector<uint32_t>& values, int width) {
  std::string out;
  for (uint32_t v : values)
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

TEST(StreamReaderArrays, WordsCountsAndShortSources) {
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < 3000; ++i) values.push_back(i * 2654435761u);  // over one chunk
  const std::string w32 = le_bytes(values, 4);
  std::vector<uint32_t> v16;
  for (uint32_t v : values) v16.push_back(v & 0xFFFF);
  const std::string w16 = le_bytes(v16, 2);
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "regular file" : "stream of unknown size");
    auto open = [&](const std::string& b, size_t n) {
      return known ? stream_bytes::stream_of(b.substr(0, n))
                   : fmemopen(const_cast<char*>(b.data()), n, "rb");
    };
    {
      FILE* f = open(w32, w32.size());
      ASSERT_NE(f, nullptr);
      stream_reader r = make_stream_reader(f);
      std::vector<uint32_t> back(values.size());
      ASSERT_TRUE(sr_read_u32_array(&r, back.data(), back.size()));
      EXPECT_EQ(back, values);
      uint32_t extra;
      EXPECT_FALSE(sr_read_u32_array(&r, &extra, 1));
      EXPECT_TRUE(r.failed);
      fclose(f);
    }
    {
      FILE* f = open(w16, w16.size());
      ASSERT_NE(f, nullptr);
      stream_reader r = make_stream_reader(f);
      std::vector<uint16_t> back(v16.size());
      ASSERT_TRUE(sr_read_u16_array(&r, back.data(), back.size()));
      EXPECT_TRUE(std::equal(back.begin(), back.end(), v16.begin()));
      fclose(f);
    }
    {
      // One word short: refused, and nothing more is read afterwards.
      FILE* f = open(w32, w32.size() - 1);
      ASSERT_NE(f, nullptr);
      stream_reader r = make_stream_reader(f);
      std::vector<uint32_t> back(values.size());
      EXPECT_FALSE(sr_read_u32_array(&r, back.data(), back.size()));
      EXPECT_TRUE(r.failed);
      if (known) {
        EXPECT_EQ(ftell(f), 0);  // refused by the count check, unread
      }
      fclose(f);
    }
  }
  // A count no source of unknown size can back yet is refused before any
  // read.
  FILE* f = fmemopen(const_cast<char*>(w32.data()), w32.size(), "rb");
  ASSERT_NE(f, nullptr);
  stream_reader r = make_stream_reader(f);
  uint32_t one;
  EXPECT_FALSE(sr_read_u32_array(&r, &one, SR_UNKNOWN_BUDGET / 4 + 1));
  EXPECT_EQ(ftell(f), 0);
  EXPECT_FALSE(sr_read_u32_array(&r, &one, 1));  // the reader has stopped
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
}

}  // namespace
