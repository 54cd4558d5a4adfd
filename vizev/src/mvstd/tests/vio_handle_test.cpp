// Virtual I/O handles: one suite run over the memory kind and the stream
// kind, then the behaviour particular to each kind, and the bounded reader
// over handles.
#include "mvstd/vio_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// The raise callback has no argument for a context, so messages are gathered in this global; each
// fixture clears it before a test.
std::vector<std::pair<uint32_t, std::string>> g_raised;
// The text is copied into a string, so the message pointer need only be valid during the call.
void record(uint32_t code, const char* message) { g_raised.emplace_back(code, message); }

using handle_ptr = std::unique_ptr<vio_handle, free_fn<close_vio_handle>>;

enum class kind { memory, stream };

class VioBothKinds : public ::testing::TestWithParam<kind> {
 protected:
  void SetUp() override {
    g_raised.clear();
    set_p_catch(record);
    // Both kinds start empty and writable, which lets each test of the suite begin by writing.
    h_.reset(GetParam() == kind::memory ? new_mem_vio_handle()
                                        : impl_create_stdio_vio_handle(tmpfile(), 1));
    ASSERT_NE(h_, nullptr);
  }
  // The handle is a member and is closed after this, when the recorder is no longer installed.
  void TearDown() override { reset_p_catch(); }
  // Reads the whole content from the start and leaves the handle at its end, so a test that goes
  // on reading must seek first. Bytes come back as 0 to 255, so a stored 0xFF is not taken for the
  // -1 that ends the loop.
  std::string all_bytes() {
    EXPECT_EQ(seek_vio_handle(h_.get(), 0, 0), 0);
    std::string out;
    int c;
    while ((c = getc_vio_handle(h_.get())) != -1) out.push_back(static_cast<char>(c));
    return out;
  }
  handle_ptr h_;
};

TEST_P(VioBothKinds, WriteSeekTellReadEof) {
  vio_handle* h = h_.get();
  EXPECT_EQ(write_vio_handle(h, "0123456789", 10), 10);
  EXPECT_EQ(tell_vio_handle(h), 10);
  EXPECT_EQ(seek_vio_handle(h, 0, 1), 0);  // origin 1: from the end
  EXPECT_EQ(tell_vio_handle(h), 10);
  EXPECT_EQ(seek_vio_handle(h, -3, 2), 0);  // origin 2: from the current position
  EXPECT_EQ(tell_vio_handle(h), 7);
  char buf[8] = {};
  // Eight bytes are asked for and three are left, so the read is short rather than refused.
  EXPECT_EQ(read_vio_handle(h, buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(read_vio_handle(h, buf, 8), 0);
  // The end is asked about only after reads have run out of data, since a C stream sets its end
  // flag on a read and not on reaching the last byte.
  EXPECT_EQ(eof_vio_handle(h), 1);
  // Writing after a seek back overwrites.
  EXPECT_EQ(seek_vio_handle(h, 2, 0), 0);
  EXPECT_EQ(write_vio_handle(h, "ab", 2), 2);
  EXPECT_EQ(all_bytes(), "01ab456789");
  EXPECT_EQ(flush_vio_handle(h), 0);
}

TEST_P(VioBothKinds, TextAndByteOperations) {
  vio_handle* h = h_.get();
  EXPECT_EQ(write_vio_handle(h, "text", -1), 4);  // -1: up to the NUL
  // A newline is added to whatever is put, so an empty string still writes one byte; the result is
  // 1 for success and not a length.
  EXPECT_EQ(puts_vio_handle(h, ""), 1);
  EXPECT_EQ(puts_vio_handle(h, "line"), 1);
  EXPECT_EQ(printf_vio_handle(h, "%d-%s", 42, "x"), 4);
  EXPECT_EQ(putc_vio_handle(h, 0x141), 1);  // the low byte
  EXPECT_EQ(write_vio_handle(h, "zz", 0), 0);
  // A null buffer writes nothing and returns 0, as a zero length does; the full text compared
  // below shows that neither left a byte.
  EXPECT_EQ(write_vio_handle(h, nullptr, 3), 0);
  EXPECT_EQ(all_bytes(), "text\nline\n42-xA");
  EXPECT_EQ(getc_vio_handle(h), -1);
}

TEST_P(VioBothKinds, LittleEndianValuesAndArrays) {
  vio_handle* h = h_.get();
  write_u32_vio_handle(h, 258);
  write_u16_vio_handle(h, 258);
  // Only the low byte is kept, so 0x1FF is stored as 0xFF.
  write_u8_vio_handle(h, 0x1FF);
  write_u64_vio_handle(h, 0x0102030405060708ull);
  EXPECT_EQ(write_double_vio_handle(h, 2.5), 1);
  const uint16_t a16[] = {1, 0xFFFF};
  const uint32_t a32[] = {7, 0x80000000u};
  int x = 0;
  // Pointers are stored as plain addresses, which can be compared here because they are read back
  // in the same process while `x` is alive.
  void* const ptrs[] = {&x, nullptr};
  // The array writers return 1 for success, while the array readers below return the number of
  // elements read.
  EXPECT_EQ(write_u16_array_vio_handle(h, a16, 2), 1);
  EXPECT_EQ(write_u32_array_vio_handle(h, a32, 2), 1);
  EXPECT_EQ(write_ptr_array_vio_handle(h, ptrs, 2), 1);
  const std::string bytes = all_bytes();
  // 258 is 0x0102, so it is stored as 02 01 00 00 in four bytes and 02 01 in two. The explicit
  // length 7 is needed because the text contains NUL bytes.
  EXPECT_EQ(bytes.substr(0, 7), std::string("\x02\x01\x00\x00\x02\x01\xFF", 7));

  ASSERT_EQ(seek_vio_handle(h, 0, 0), 0);
  EXPECT_EQ(read_u32_vio_handle(h), 258u);
  EXPECT_EQ(read_u16_vio_handle(h), 258u);
  EXPECT_EQ(read_u8_vio_handle(h), 0xFFu);
  EXPECT_EQ(read_u64_vio_handle(h), 0x0102030405060708ull);
  EXPECT_EQ(read_double_vio_handle(h), 2.5);
  uint16_t b16[2];
  uint32_t b32[2];
  void* bptr[2];
  EXPECT_EQ(read_u16_array_vio_handle(h, b16, 2), 2);
  EXPECT_EQ(read_u32_array_vio_handle(h, b32, 2), 2);
  EXPECT_EQ(read_ptr_array_vio_handle(h, bptr, 2), 2);
  EXPECT_EQ(b16[1], 0xFFFF);
  EXPECT_EQ(b32[1], 0x80000000u);
  EXPECT_EQ(bptr[0], &x);
  EXPECT_EQ(bptr[1], nullptr);
  // Past the end the bytes read as -1 and enter the value as such.
  EXPECT_EQ(read_u16_vio_handle(h), 0xFFFFFFFFu);
  // Unlike the single read above, the array form reports the end of data through its count.
  EXPECT_EQ(read_u32_array_vio_handle(h, b32, 2), 0);
}

TEST_P(VioBothKinds, BaseTypeFormsRoundTrip) {
  vio_handle* h = h_.get();
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_copy_d_string("hello"));
  std::unique_ptr<d_int, free_fn<free_d_int>> a(new_d_int(3));
  set_d_int(a.get(), 2, -5);
  d_strings* l = new_d_strings(2);
  split_d_strings(l, "p q r", ' ');
  d_strings2* t = new_d_strings2(2);
  set_d_strings2(t, 0, 0, "row0");
  // Setting a cell in row 2 makes three rows, and the row between must survive the trip so that
  // row 2 keeps its index.
  set_d_strings2(t, 2, 1, "row2");  // row 1 absent: written as an empty list

  ASSERT_EQ(write_vio_d_string(s.get(), h), 1);
  ASSERT_EQ(write_vio_d_int(h, a.get()), 1);
  ASSERT_EQ(write_vio_d_strings(l, h), 1);
  ASSERT_EQ(write_vio_d_strings2(t, h), 1);
  ASSERT_EQ(seek_vio_handle(h, 0, 0), 0);

  std::unique_ptr<d_string, free_fn<free_d_string>> s2(read_vio_d_string(h, nullptr));
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->length, 5u);
  // The capacity is not kept exactly: the string read back has room for one byte more than the one
  // written.
  EXPECT_EQ(s2->capacity, s->capacity + 1);
  EXPECT_STREQ(s2->buf, "hello");
  std::unique_ptr<d_int, free_fn<free_d_int>> a2(read_vio_d_int(h, nullptr));
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2->capacity, 3u);
  EXPECT_EQ(a2->data[2], -5);
  d_strings* l2 = read_vio_d_strings(h, nullptr);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->count, 3u);
  EXPECT_STREQ(get_d_strings(nullptr, l2, 2), "r");
  d_strings2* t2 = read_vio_d_strings2(h);
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(t2->row_count, 3);
  EXPECT_STREQ(get_d_strings2(t2, 0, 0), "row0");
  // A cell that was never set reads as an empty string, not as null.
  EXPECT_STREQ(get_d_strings2(t2, 1, 0), "");
  EXPECT_STREQ(get_d_strings2(t2, 2, 1), "row2");
  EXPECT_TRUE(g_raised.empty());

  // Truncated forms are refused with a raise and null, never read past.
  ASSERT_EQ(seek_vio_handle(h, 0, 0), 0);
  handle_ptr cut(new_mem_vio_handle());
  char buf[12];
  // Twelve bytes are two words of the string's header and the first four of its five letters.
  ASSERT_EQ(read_vio_handle(h, buf, sizeof buf), 12);
  write_vio_handle(cut.get(), buf, 12);  // capacity 5 promises 5 bytes; 4 are there
  seek_vio_handle(cut.get(), 0, 0);
  EXPECT_EQ(read_vio_d_string(cut.get(), nullptr), nullptr);
  // From offset 8 only the four letters are left, which is too little for a d_int, so this form is
  // refused as well.
  seek_vio_handle(cut.get(), 8, 0);
  EXPECT_EQ(read_vio_d_int(cut.get(), nullptr), nullptr);
  EXPECT_EQ(g_raised.size(), 2u);

  free_d_strings(l, 0);
  free_d_strings(l2, 0);
  free_d_strings2(t);
  free_d_strings2(t2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VioBothKinds, ::testing::Values(kind::memory, kind::stream),
                         [](const auto& pinfo) {
                           return std::string(pinfo.param == kind::memory ? "Memory" : "Stream");
                         });

class Vio : public ::testing::Test {
 protected:
  void SetUp() override {
    g_raised.clear();
    set_p_catch(record);
  }
  void TearDown() override { reset_p_catch(); }
};

TEST_F(Vio, MemorySeekLimitsAndGrowth) {
  handle_ptr h(init_clone_mem_vio_handle("0123456789", 10));
  EXPECT_EQ(seek_vio_handle(h.get(), 1, 1), -1);  // beyond the size
  // A refused seek leaves the position where it was.
  EXPECT_EQ(tell_vio_handle(h.get()), 0);
  EXPECT_EQ(seek_vio_handle(h.get(), -1, 0), -1);
  // Origins other than 0, 1 and 2 are refused, even with an offset of 0.
  EXPECT_EQ(seek_vio_handle(h.get(), 0, 7), -1);
  EXPECT_EQ(eof_vio_handle(h.get()), 0);

  handle_ptr m(new_mem_vio_handle());
  const std::vector<char> data(70000, 'd');
  EXPECT_EQ(write_vio_handle(m.get(), data.data(), 1500), 1500);
  auto* impl = static_cast<mem_vio_impl*>(m->impl);
  EXPECT_EQ(impl->capacity, 2048u);
  handle_ptr big(new_mem_vio_handle());
  EXPECT_EQ(write_vio_handle(big.get(), data.data(), 70000), 70000);
  EXPECT_EQ(static_cast<mem_vio_impl*>(big->impl)->capacity, 131072u);
  // Above 64 KiB the buffer grows by 64 KiB steps.
  EXPECT_EQ(seek_vio_handle(big.get(), 0, 1), 0);
  // 61073 bytes are one more than the space left in the buffer, so this write must grow it. The
  // size becomes 131073 and the capacity 196608.
  std::vector<char> more(131072 - 70000 + 1, 'e');
  EXPECT_EQ(write_vio_handle(big.get(), more.data(), static_cast<int64_t>(more.size())),
            static_cast<int64_t>(more.size()));
  EXPECT_EQ(static_cast<mem_vio_impl*>(big->impl)->capacity, 131072u + 65536u);
  uint64_t n = 0;
  EXPECT_NE(get_bytes_mem_vio_handle(big.get(), &n), nullptr);
  EXPECT_EQ(n, 131073u);
}

TEST_F(Vio, ReadOnlyMemoryAndStreamOwnership) {
  char bytes[] = "abc";
  handle_ptr ro(open_mem_vio_handle(bytes, 3));
  // A handle opened over the caller's bytes accepts no writes: the result is 0 and the array keeps
  // its text.
  EXPECT_EQ(write_vio_handle(ro.get(), "xyz", 3), 0);
  EXPECT_STREQ(bytes, "abc");
  EXPECT_EQ(getc_vio_handle(ro.get()), 'a');
  handle_ptr empty(open_mem_vio_handle(nullptr, 0));
  // With null and a size of 0 there are no bytes to protect, and the handle takes writes like a
  // new one.
  EXPECT_EQ(write_vio_handle(empty.get(), "x", 1), 1);

  FILE* f = tmpfile();
  vio_handle* w = wrap_stdio_vio_handle(f);
  // The size starts at 7 to show that a refusal sets it to 0 as well as returning null.
  uint64_t n = 7;
  EXPECT_EQ(get_bytes_mem_vio_handle(w, &n), nullptr);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0], std::make_pair(1u, std::string("Condition failed: "
                                                        "wrapper_handle->object_type == "
                                                        "T_MEM_VIO_HANDLE")));
  close_vio_handle(w);
  EXPECT_EQ(fputc('x', f), 'x');  // still open: the caller's stream
  fclose(f);
}

TEST_F(Vio, NullArgumentsWarnAndGiveTheirResults) {
  EXPECT_EQ(tell_vio_handle(nullptr), -1);
  EXPECT_EQ(seek_vio_handle(nullptr, 0, 0), -1);
  // Both the handle and the buffer are null here, yet only one message is raised: the handle is
  // checked first and ends the call.
  EXPECT_EQ(read_vio_handle(nullptr, nullptr, 1), 0);
  EXPECT_EQ(write_vio_handle(nullptr, "x", 1), 0);
  // Here 1 means failure; a flush that succeeds returns 0.
  EXPECT_EQ(flush_vio_handle(nullptr), 1);
  EXPECT_EQ(getc_vio_handle(nullptr), -1);
  EXPECT_EQ(impl_create_stdio_vio_handle(nullptr, 0), nullptr);
  EXPECT_EQ(init_clone_mem_vio_handle(nullptr, 3), nullptr);
  EXPECT_EQ(init_clone_mem_vio_handle("x", 0), nullptr);
  close_vio_handle(nullptr);
  // The messages are listed in the order of the calls above, one for each, so a call added or
  // moved there needs the same change here.
  const std::vector<std::string> expected = {
      "handle != NULL", "handle != NULL", "handle != NULL", "handle != NULL", "handle != NULL",
      "handle != NULL", "fp != NULL",     "bytes != NULL",  "nbytes != 0",    "handle != NULL"};
  ASSERT_EQ(g_raised.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_raised[i].first, 1u);
    EXPECT_EQ(g_raised[i].second, "Condition failed: " + expected[i]);
  }
  // Cleared so that the count below covers only the null buffer given to a valid handle.
  g_raised.clear();
  handle_ptr h(new_mem_vio_handle());
  EXPECT_EQ(read_vio_handle(h.get(), nullptr, 1), 0);
  ASSERT_EQ(g_raised.size(), 1u);
  EXPECT_EQ(g_raised[0].second, "Condition failed: buffer != NULL");
}

TEST_F(Vio, HandleFormsMatchTheStreamForms) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_copy_d_string("bytes"));
  std::unique_ptr<d_int, free_fn<free_d_int>> a(new_d_int(4));
  set_d_int(a.get(), 1, 77);
  d_strings* l = new_d_strings(2);
  split_d_strings(l, "x yy", ' ');
  FILE* f = tmpfile();
  write_d_string(f, s.get());
  write_d_int(f, a.get());
  write_d_strings(f, l);
  fflush(f);
  // The file started empty and everything was written in order, so the position is the total size.
  // It has to be taken before the rewind.
  std::string stream_bytes(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  ASSERT_EQ(fread(stream_bytes.data(), 1, stream_bytes.size(), f), stream_bytes.size());
  fclose(f);
  handle_ptr h(new_mem_vio_handle());
  write_vio_d_string(s.get(), h.get());
  write_vio_d_int(h.get(), a.get());
  write_vio_d_strings(l, h.get());
  uint64_t n = 0;
  const uint8_t* b = get_bytes_mem_vio_handle(h.get(), &n);
  // The string is built with its length because the stored words contain NUL bytes; the two forms
  // must match byte for byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), n), stream_bytes);
  free_d_strings(l, 0);
}

// Gives at most two bytes and starts from the beginning on every call, since it keeps no position:
// a request for one byte yields 'x' each time.
int64_t only_read(void* impl, void* buf, int64_t n) {
  const char* src = static_cast<const char*>(impl);
  const int64_t k = n < 2 ? n : 2;
  std::memcpy(buf, src, static_cast<size_t>(k));
  return k;
}
int only_eof(void*) { return 0; }

TEST_F(Vio, GenericKindWithFewOperations) {
  char src[] = "xy";
  // The null arguments are operations this kind does not have. The calls below show that each then
  // gives its fallback result without a raise, unlike calls on a null handle.
  vio_handle* h =
      new_vio_handle(src, 42, nullptr, only_eof, nullptr, nullptr, only_read, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tell_vio_handle(h), -1);
  EXPECT_EQ(seek_vio_handle(h, 0, 0), -1);
  EXPECT_EQ(write_vio_handle(h, "a", 1), 0);
  EXPECT_EQ(flush_vio_handle(h), 0);
  EXPECT_EQ(eof_vio_handle(h), 0);
  EXPECT_EQ(getc_vio_handle(h), 'x');
  // `src` is a local array, so closing must not try to free what the handle points to.
  close_vio_handle(h);  // frees only the handle
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Vio, BoundedReaderKnowsWhatRemains) {
  // The seven bytes are the word 5, the varint 81 2C for 300, and a lone F1. The length is passed
  // because the word contains NUL bytes.
  handle_ptr h(init_clone_mem_vio_handle("\x05\x00\x00\x00\x81\x2C\xF1", 7));
  stream_reader r = make_vio_stream_reader(h.get());
  EXPECT_EQ(r.known_size, 1);
  EXPECT_EQ(sr_remaining(&r), 7u);
  uint32_t w;
  ASSERT_TRUE(sr_read_u32(&r, &w));
  EXPECT_EQ(w, 5u);
  // Four elements of one byte cannot fit in the three bytes left, so a count read from data can be
  // refused before anything is allocated for it.
  EXPECT_FALSE(sr_check_count(&r, 4, 1));  // only 3 bytes left
  // The refused count set the flag; it is cleared by hand so that the check further down sees only
  // the failure of the cut varint.
  r.failed = 0;
  uint32_t v;
  EXPECT_EQ(sr_read_varint(&r, &v), BR_OK);
  EXPECT_EQ(v, 300u);
  EXPECT_EQ(sr_read_varint(&r, &v), BR_OUT_OF_DATA);  // F1 announces 4 more bytes
  EXPECT_TRUE(r.failed);

  FILE* f = tmpfile();
  fwrite("abcdef", 1, 6, f);
  // The seek also writes out the buffered bytes, so the file already has its full size of six when
  // the reader is made; from position 2, four remain.
  fseek(f, 2, SEEK_SET);
  stream_reader s = make_stream_reader(f);
  EXPECT_EQ(s.known_size, 1);
  EXPECT_EQ(sr_remaining(&s), 4u);
  char buf[8];
  EXPECT_FALSE(sr_read_bytes(&s, buf, 5));  // refused without reading
  EXPECT_EQ(ftell(f), 2);
  // The refused read did not move the stream, so these four bytes begin at "c".
  EXPECT_TRUE(sr_read_bytes(&s, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "cdef");
  fclose(f);

  FILE* mem = fmemopen(nullptr, 16, "w+");  // no descriptor: size unknown
  stream_reader u = make_stream_reader(mem);
  EXPECT_EQ(u.known_size, 0);
  // With the size unknown the budget is a special value rather than a count, so callers must not
  // take it for bytes that are really there.
  EXPECT_EQ(sr_remaining(&u), SR_UNKNOWN_BUDGET);
  fclose(mem);
}

TEST(ByteReader, WordsBoundsAndCounts) {
  // Seventeen bytes: the word 1, the word 100000000 stored as 00 E1 F5 05, a 64-bit 8, and one
  // last byte.
  const uint8_t data[] = {1, 0, 0, 0, 0x00, 0xE1, 0xF5, 0x05, 8, 0, 0, 0, 0, 0, 0, 0, 0xAA};
  byte_reader r = make_byte_reader(data, sizeof data);
  uint32_t w;
  ASSERT_TRUE(br_read_u32(&r, &w));
  EXPECT_EQ(w, 1u);
  uint64_t size;
  ASSERT_TRUE(br_read_long_size(&r, &size));  // 100000000 then a u64
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(br_remaining(&r), 1u);
  // Two bytes are needed and one is left, so the read is refused.
  EXPECT_FALSE(br_read_u16(&r, reinterpret_cast<uint16_t*>(&w)));
  EXPECT_EQ(br_remaining(&r), 1u);  // nothing consumed
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(br_take(&r, 2), nullptr);
  // The failed flag is still set from before, but it does not block later calls: this check and
  // the one-byte read below succeed because their data is there.
  EXPECT_TRUE(br_check_count(&r, 1, 1));
  // The product of count and element size does not fit in 64 bits, and the count must be refused
  // all the same.
  EXPECT_FALSE(br_check_count(&r, UINT64_MAX, 8));
  uint8_t b;
  EXPECT_TRUE(br_read_u8(&r, &b));
  EXPECT_EQ(b, 0xAA);
  EXPECT_TRUE(br_at_end(&r));

  // Null is accepted with a size of 0 and gives a reader already at its end: skipping nothing
  // succeeds, skipping one byte fails.
  byte_reader empty = make_byte_reader(nullptr, 0);
  EXPECT_EQ(br_remaining(&empty), 0u);
  EXPECT_TRUE(br_skip(&empty, 0));
  EXPECT_FALSE(br_skip(&empty, 1));
}

}  // namespace
