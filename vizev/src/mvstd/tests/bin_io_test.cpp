// Binary object streams: word encodings, chunked transfers and file cookies.
#include "mvstd/bin_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// What the code under test raised, in order, as code and message. SetUp empties it for each BinIo
// test, so the sizes tested below count from the start of that test.
std::vector<std::pair<uint32_t, std::string>> g_raised;

void record_raised(uint32_t code, const char* message) { g_raised.emplace_back(code, message); }

// Gives each test an empty temporary stream and a handler that records a raise and returns, so
// that the test can look at the result of the refused call. TearDown closes f_ through
// fclose_file, so a test that closes it early has to set f_ to null or to another open stream.
class BinIo : public ::testing::Test {
 protected:
  void SetUp() override {
    g_raised.clear();
    set_p_catch(record_raised);
    f_ = tmpfile();
    ASSERT_NE(f_, nullptr);
  }
  void TearDown() override {
    if (f_ != nullptr) fclose_file(f_);
    reset_p_catch();
  }
  // Takes the stream position as the length, so call it right after writing, with the position at
  // the end. It leaves the stream at the start, ready to be read.
  std::vector<uint8_t> bytes() {
    fflush(f_);
    long end = ftell(f_);
    std::vector<uint8_t> out(static_cast<size_t>(end));
    rewind(f_);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f_), out.size());
    rewind(f_);
    return out;
  }
  FILE* f_ = nullptr;
};

TEST_F(BinIo, WordsAreLittleEndianByteByByte) {
  write_u32(f_, 0x01020304);
  write_u16(f_, 0xA1B2);
  write_u8(f_, 0x1FF);  // only the low byte
  write_u64(f_, 0x0102030405060708ull);
  // 4 + 2 + 1 + 8 bytes, with no padding between words of different widths.
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{4, 3, 2, 1, 0xB2, 0xA1, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1}));
  stream_reader r = make_stream_reader(f_);
  uint32_t w32 = 0;
  uint16_t w16 = 0;
  uint8_t w8 = 0;
  uint64_t w64 = 0;
  EXPECT_TRUE(sr_read_u32(&r, &w32));
  EXPECT_EQ(w32, 0x01020304u);
  EXPECT_TRUE(sr_read_u16(&r, &w16));
  EXPECT_EQ(w16, 0xA1B2u);
  EXPECT_TRUE(sr_read_u8(&r, &w8));
  EXPECT_EQ(w8, 0xFF);
  EXPECT_TRUE(sr_read_u64(&r, &w64));
  EXPECT_EQ(w64, 0x0102030405060708ull);
  // All 15 bytes are used up, so even a single byte must be refused.
  EXPECT_FALSE(sr_read_u8(&r, &w8));
}

// A word cut short is a failed read, not a value.
TEST_F(BinIo, ShortWordsFail) {
  const struct {
    int have;
    int which;  // 2, 4, 8 bytes, or 5 for float
  } rows[] = {{1, 2}, {3, 4}, {7, 8}, {3, 5}, {0, 4}};
  for (const auto& row : rows) {
    rewind(f_);
    // Drops the bytes of the case before. Without it the fourth case, which writes 3 bytes, would
    // still find the 7 bytes of the third and read a whole float.
    ASSERT_EQ(ftruncate(fileno(f_), 0), 0);
    for (int i = 0; i < row.have; ++i) write_u8(f_, 0xEE);
    rewind(f_);
    stream_reader r = make_stream_reader(f_);
    uint16_t w16;
    uint32_t w32;
    uint64_t w64;
    float x;
    switch (row.which) {
      case 2:
        EXPECT_FALSE(sr_read_u16(&r, &w16));
        break;
      case 4:
        EXPECT_FALSE(sr_read_u32(&r, &w32)) << row.have;
        break;
      case 8:
        EXPECT_FALSE(sr_read_u64(&r, &w64));
        break;
      case 5:
        EXPECT_FALSE(sr_read_float(&r, &x));
        break;
    }
    EXPECT_TRUE(r.failed) << row.have;
  }
}

TEST_F(BinIo, RoundTripsOfEveryWordKind) {
  write_float(f_, -1.5f);
  write_two_u32(f_, 106, 89);
  write_bool_int(f_, 7);
  write_true_int(f_, 8);
  // Both sides of 100000000, plus zero and a value that does not fit in 32 bits.
  const uint64_t sizes[] = {0, 99999999, 100000000, uint64_t{1} << 40};
  for (uint64_t s : sizes) write_long_size(f_, s);
  const uint32_t arr[] = {1, 0xFFFFFFFF, 42};
  EXPECT_EQ(write_u32_array(f_, arr, 3), 3u);
  rewind(f_);
  stream_reader r = make_stream_reader(f_);
  float x = 0;
  EXPECT_TRUE(sr_read_float(&r, &x));
  EXPECT_EQ(x, -1.5f);
  uint32_t first = 0;
  // The second word of the pair is the return value and the first goes to the output parameter.
  EXPECT_EQ(read_two_u32(f_, &first), 89u);
  EXPECT_EQ(first, 106u);
  // read_two_u32 took its words from f_ itself, so a fresh reader is made for what follows.
  r = make_stream_reader(f_);
  uint32_t pair[4] = {};
  for (uint32_t& w : pair) EXPECT_TRUE(sr_read_u32(&r, &w));
  EXPECT_EQ(pair[0], 0u);  // write_bool_int: 0 then the value
  EXPECT_EQ(pair[1], 7u);
  EXPECT_EQ(pair[2], 1u);  // write_true_int: 1 then the value
  EXPECT_EQ(pair[3], 8u);
  for (uint64_t s : sizes) {
    uint64_t back = 0;
    EXPECT_TRUE(sr_read_long_size(&r, &back));
    EXPECT_EQ(back, s);
  }
  uint32_t back[3] = {};
  EXPECT_TRUE(sr_read_u32_array(&r, back, 3));
  EXPECT_EQ(std::memcmp(arr, back, sizeof arr), 0);
  // The three words were the last in the stream, so one more must fail.
  EXPECT_FALSE(sr_read_u32_array(&r, back, 1));
}

TEST_F(BinIo, CheckMagicComparesOnlyTheTypeCode) {
  write_two_u32(f_, 106, 89);
  write_two_u32(f_, 999, 89);  // the first word is not compared
  write_two_u32(f_, 106, 89);
  rewind(f_);
  // Each call consumes one pair of 8 bytes, so the three calls look at the three pairs in turn.
  // The last pair holds 89 and is asked for 90.
  EXPECT_EQ(check_magic(f_, 106, 89), 1);
  EXPECT_EQ(check_magic(f_, 106, 89), 1);
  EXPECT_EQ(check_magic(f_, 106, 90), 0);
}

// A header pair cut short matches no type code, and reads as two zeros.
TEST_F(BinIo, HeaderPairCutShortMatchesNothing) {
  // From 4 bytes on the first word is complete, and from 5 on the low byte of 89 is there too;
  // even then the pair has to count as missing as a whole.
  for (int have = 0; have < 8; ++have) {
    rewind(f_);
    ASSERT_EQ(ftruncate(fileno(f_), 0), 0);
    const uint8_t pair[8] = {106, 0, 0, 0, 89, 0, 0, 0};
    ASSERT_EQ(fwrite(pair, 1, static_cast<size_t>(have), f_), static_cast<size_t>(have));
    rewind(f_);
    EXPECT_EQ(check_magic(f_, 106, 89), 0) << have;
    rewind(f_);
    // Starts at 7 so that the zero expected below must have been written by the call.
    uint32_t first = 7;
    EXPECT_EQ(read_two_u32(f_, &first), 0u) << have;
    EXPECT_EQ(first, 0u) << have;
  }
}

TEST(BinIoMemory, CursorsAndPackedWords) {
  uint8_t buf[16] = {};
  uint8_t* w = buf;
  put_u32(&w, 0x01020304);
  put_u64(&w, 0x1122334455667788ull);
  // Each put moves the cursor past what it wrote: 4 bytes and then 8.
  EXPECT_EQ(w, buf + 12);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(buf[4], 0x88);
  const uint8_t* r = buf;
  EXPECT_EQ(get_u32(&r), 0x01020304u);
  EXPECT_EQ(get_u64(&r), 0x1122334455667788ull);
  EXPECT_EQ(r, buf + 12);
  store_u32(buf + 12, 0xDEADBEEF);
  EXPECT_EQ(load_u32(buf + 12), 0xDEADBEEFu);
  // The first two bytes are 4 and 3, lowest first, which gives 0x0304. A length of 0 reads nothing
  // and gives 0.
  EXPECT_EQ(load_le(buf, 2), 0x0304u);
  EXPECT_EQ(load_le(buf + 4, 8), 0x1122334455667788ull);
  EXPECT_EQ(load_le(buf, 0), 0u);

  // The top 8 bits are the tag and the other 24 the low part; setting one must leave the other as
  // it was.
  uint32_t word = 0xAB123456;
  EXPECT_EQ(get_tag_u32(word), 0xABu);
  EXPECT_EQ(get_low24_u32(word), 0x123456u);
  set_tag_u32(&word, 0x07);
  EXPECT_EQ(word, 0x07123456u);
  set_low24_u32(&word, 0xFFABCDEF);  // bits above 24 of the value are dropped
  EXPECT_EQ(word, 0x07ABCDEFu);
}

// A stream whose every library-level transfer is recorded: unbuffered, so
// each fread/fwrite reaches the cookie functions in one call.
struct call_log {
  std::vector<size_t> writes;
};

// Reports every byte as taken, so stdio neither retries nor flags an error; the data itself is
// dropped and only the sizes are kept.
ssize_t log_write(void* c, const char*, size_t n) {
  static_cast<call_log*>(c)->writes.push_back(n);
  return static_cast<ssize_t>(n);
}
FILE* logging_stream(call_log* log) {
  cookie_io_functions_t io{};
  io.write = log_write;
  FILE* f = fopencookie(log, "w", io);
  setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

TEST(BinIoBig, TransfersAboveChunkSizeAreSplit) {
  std::vector<char> data(40000000, 'a');
  call_log log;
  FILE* f = logging_stream(&log);
  EXPECT_EQ(fwrite_big(data.data(), 1, data.size(), f), 40000000u);
  // One full chunk of 33554432 bytes, then the remaining 40000000 - 33554432 = 6445568.
  EXPECT_EQ(log.writes, (std::vector<size_t>{33554432, 6445568}));

  fclose(f);

  // Reads: items of 3 bytes move 11,184,810 items (33,554,430 bytes) per
  // call; a short call ends the transfer with the total moved.
  FILE* t = tmpfile();
  ASSERT_EQ(fwrite(data.data(), 1, 36000000, t), 36000000u);
  rewind(t);
  // A chunk holds whole items only: 11184810 items go first and 815190 follow, together the
  // 12000000 asked for. The result counts items, not bytes.
  EXPECT_EQ(fread_big(data.data(), 3, 12000000, t), 12000000u);
  rewind(t);
  // Asks for 40000000 bytes of a 36000000-byte file, so the second chunk comes back short and the
  // sum of both is returned.
  EXPECT_EQ(fread_big(data.data(), 1, data.size(), t), 36000000u);
  rewind(t);
  // Now the very first chunk is short, and the 10 bytes it found are the whole result.
  ASSERT_EQ(ftruncate(fileno(t), 10), 0);
  EXPECT_EQ(fread_big(data.data(), 1, data.size(), t), 10u);
  fclose(t);
}

// The writer side of the sharing protocol for a toy object: header, then
// either a reference or the body (one word).
void write_shared(FILE* f, uint32_t* obj) {
  uint32_t index;
  if (find_in_file_cookies(f, obj, &index)) {
    write_bool_int(f, index);
  } else {
    write_true_int(f, add_to_file_cookies(f, obj));
    write_u32(f, *obj);
  }
}

// Reads one object or reference; null when the stream ends early or the reference cannot be
// resolved. The objects belong to store, which must outlive the pointers handed out.
uint32_t* read_shared(FILE* f, std::vector<std::unique_ptr<uint32_t>>* store) {
  stream_reader r = make_stream_reader(f);
  uint32_t flag = 0, index = 0, body = 0;
  if (!sr_read_u32(&r, &flag) || !sr_read_u32(&r, &index)) return nullptr;
  if (flag == 0) return get_object_from_file_cookies<uint32_t>(index, f);
  if (!sr_read_u32(&r, &body)) return nullptr;
  // Each object has its own heap block, so the pointer recorded with the stream stays valid when
  // the vector grows and moves its elements.
  store->push_back(std::make_unique<uint32_t>(body));
  set_in_file_cookies(index, store->back().get(), f);
  return store->back().get();
}

TEST_F(BinIo, SharedObjectIsWrittenOncePerStream) {
  uint32_t alph = 0xAAAA, other = 0xBBBB;
  write_shared(f_, &alph);
  write_shared(f_, &alph);
  write_shared(f_, &other);
  write_shared(f_, &alph);
  // A new object takes 12 bytes (flag, index, body) and a reference 8 (flag, index). The repeats
  // of alph carry index 0, and other is introduced with index 1.
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA, 0, 0,  //
                                           0, 0, 0, 0, 0, 0, 0, 0,                    //
                                           1, 0, 0, 0, 1, 0, 0, 0, 0xBB, 0xBB, 0, 0,  //
                                           0, 0, 0, 0, 0, 0, 0, 0}));
  fclose_file(f_);

  // Reading back on another stream resolves the references to one object.
  f_ = tmpfile();
  // The same sequence is written word by word, without write_shared, so no object is recorded for
  // this stream before read_shared does it.
  write_true_int(f_, 0);
  write_u32(f_, 0xAAAA);
  write_bool_int(f_, 0);
  write_true_int(f_, 1);
  write_u32(f_, 0xBBBB);
  write_bool_int(f_, 1);
  rewind(f_);
  std::vector<std::unique_ptr<uint32_t>> store;
  uint32_t* a = read_shared(f_, &store);
  EXPECT_EQ(read_shared(f_, &store), a);
  uint32_t* b = read_shared(f_, &store);
  EXPECT_EQ(read_shared(f_, &store), b);
  EXPECT_EQ(*a, 0xAAAAu);
  EXPECT_EQ(*b, 0xBBBBu);
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(BinIo, UnrecordedIndexRaisesAndYieldsNull) {
  int x = 0, y = 0;
  EXPECT_EQ(add_to_file_cookies(f_, &x), 0u);
  EXPECT_EQ(add_to_file_cookies(f_, &y), 1u);
  EXPECT_EQ(add_to_file_cookies(f_, &x), 0u);  // already recorded
  // Only indices 0 and 1 exist on this stream, so 3 is refused.
  EXPECT_EQ(get_object_from_file_cookies<int>(3, f_), nullptr);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0], std::make_pair(0u, std::string("Object not recovered from cookie.")));
  // A null entry left by a gap is not an object either.
  EXPECT_EQ(set_in_file_cookies(5, &x, f_), 1);
  EXPECT_EQ(get_object_from_file_cookies<int>(3, f_), nullptr);
  EXPECT_EQ(get_object_from_file_cookies<int>(5, f_), &x);
  // No entry at all for a stream.
  FILE* other = tmpfile();
  EXPECT_EQ(get_object_from_file_cookies<int>(0, other), nullptr);
  // One raise for each refused lookup so far: index 3 before the gap, index 3 inside it, and the
  // stream without entries.
  EXPECT_EQ(g_raised.size(), 3u);
  // An index far beyond the list cannot come from a written file.
  EXPECT_EQ(set_in_file_cookies(6 + FILE_COOKIES_MAX_GAP, &y, f_), 0);
  EXPECT_EQ(g_raised.size(), 4u);
  fclose_file(other);
}

// A back-reference resolves only to an object recorded as the type asked
// for: an index naming another reader's object is refused like a missing one.
TEST_F(BinIo, ObjectOfAnotherTypeIsRefused) {
  int x = 0;
  double d = 0;
  // One object is recorded through each of the two calls, to show that both of them keep the type.
  EXPECT_EQ(set_in_file_cookies(0, &x, f_), 1);
  EXPECT_EQ(add_to_file_cookies(f_, &d), 1u);
  EXPECT_EQ(get_object_from_file_cookies<double>(0, f_), nullptr);
  EXPECT_EQ(get_object_from_file_cookies<int>(1, f_), nullptr);
  EXPECT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(get_object_from_file_cookies<int>(0, f_), &x);
  EXPECT_EQ(get_object_from_file_cookies<double>(1, f_), &d);
  // A cleared entry is no object of any type.
  EXPECT_EQ(set_in_file_cookies(0, nullptr, f_), 1);
  EXPECT_EQ(get_object_from_file_cookies<int>(0, f_), nullptr);
  EXPECT_EQ(g_raised.size(), 3u);
}

TEST_F(BinIo, IndicesRestartAfterTheLastStreamIsClosed) {
  int x = 0, y = 0;
  EXPECT_EQ(add_to_file_cookies(f_, &x), 0u);
  EXPECT_EQ(add_to_file_cookies(f_, &y), 1u);
  FILE* g = tmpfile();
  EXPECT_EQ(add_to_file_cookies(g, &y), 0u);  // per stream
  EXPECT_EQ(fclose_file(f_), 0);
  // The stream is closed already; TearDown would otherwise close it a second time.
  f_ = nullptr;
  EXPECT_EQ(add_to_file_cookies(g, &x), 1u);  // g's entry lives on
  EXPECT_EQ(fclose_file(g), 0);
  FILE* h = tmpfile();
  uint32_t idx;
  // tmpfile may return a FILE at the address of a closed one, so entries that outlived their
  // stream would show up here as a known x or as an index other than 0.
  EXPECT_EQ(find_in_file_cookies(h, &x, &idx), 0);
  EXPECT_EQ(add_to_file_cookies(h, &y), 0u);
  // Hands the last open stream to TearDown, which closes it.
  f_ = h;
}

// Four threads record 2000 objects each on a stream of their own. Every thread expects the indices
// 0 to 1999 without a gap, which holds only if numbering is kept per stream while the others run.
TEST(BinIoThreads, StreamsOfDifferentThreadsDoNotInterfere) {
  constexpr int kObjects = 2000;
  auto work = [](bool* ok) {
    FILE* f = tmpfile();
    // Sized once and never grown, because the addresses of its elements are what gets recorded.
    std::vector<int> objs(kObjects);
    for (int i = 0; i < kObjects; ++i)
      if (add_to_file_cookies(f, &objs[i]) != static_cast<uint32_t>(i)) *ok = false;
    for (int i = 0; i < kObjects; ++i) {
      uint32_t idx;
      if (!find_in_file_cookies(f, &objs[i], &idx) || idx != static_cast<uint32_t>(i)) *ok = false;
      if (get_object_from_file_cookies<int>(idx, f) != &objs[i]) *ok = false;
    }
    fclose_file(f);
  };
  // Each thread writes only its own flag, and the flags are read after the joins, so they need no
  // lock.
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  for (bool& b : ok) threads.emplace_back(work, &b);
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

TEST_F(BinIo, SmallHelpers) {
  char text[] = "abc\rdef\n";
  // The text is cut at the first line-ending character, here the carriage return, and not only at
  // the end.
  EXPECT_STREQ(chomp_string(text), "abc");
  char plain[] = "plain";
  EXPECT_STREQ(chomp_string(plain), "plain");

  size_t size = 4;
  char* buf = static_cast<char*>(mem_alloc(size));
  std::memcpy(buf, "abc", 4);
  // The buffer and its size are passed by address because growing may move the block. The return
  // value points at the terminating zero, where more text can be appended: offset 3 for "abc".
  char* end = double_char_buff(&buf, &size);
  EXPECT_EQ(size, 8u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(end, buf + 3);
  mem_free(buf);

  // This call is expected to raise and return 0 whatever it is given, so the plain numbers passed
  // here are never used as a buffer.
  EXPECT_EQ(double_char_buff_with_ref(1, 2), 0);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].second,
            "double_char_buff_with_ref() has a broken definition; if you need to invoke it, you "
            "will have to fix it first.");
}

}  // namespace
