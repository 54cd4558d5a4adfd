// Tests of the socket layer over loopback (127.0.0.1 only): messages, lines,
// numbers, the buffered reader, and the refusal of oversized or truncated
// messages and of sends on a dead connection.
#include "mvskt/skt.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mvskt/buffer_pool.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"

namespace {

// A listening socket on an ephemeral loopback port and one connection to it.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kernel picks the port, so getsockname has to read it back before the client can connect.
    listener_ = skt_open_socket(nullptr, 0, 0);
    ASSERT_GE(listener_, 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
    // Kept in network byte order, the form ip_to_text reads; only the port is converted.
    bound_ = a.sin_addr.s_addr;
    // One thread can connect first and accept afterwards, because the kernel completes the
    // connection and queues it on the listening socket.
    client_ = skt_open_socket("127.0.0.1", port_, 0);
    ASSERT_GE(client_, 0);
    uint32_t peer = 0;
    server_ = accept_socket_with_address(listener_, &peer);
    ASSERT_GE(server_, 0);
    peer_ = peer;
    d_ = new_d_string(16);
  }
  // Also runs in mid-test through Reconnect, so the fields go back to their unopened values before
  // SetUp fills them again.
  void TearDown() override {
    close_socket(client_);
    close_socket(server_);
    close_socket(listener_);
    free_d_string(d_);
    client_ = server_ = listener_ = -1;
    d_ = nullptr;
  }
  // A fresh connection for the next row of a table.
  void Reconnect() {
    TearDown();
    SetUp();
  }
  // Sends raw bytes from the client and, when asked, closes its side.
  void send_raw(const std::string& bytes, bool close_after) {
    // ASSERT_EQ returns only from this helper; after a failed write the calling test still goes
    // on.
    ASSERT_EQ(write_socket(client_, bytes.data(), bytes.size()),
              static_cast<int64_t>(bytes.size()));
    if (close_after) {
      close_socket(client_);
      // Forgets the descriptor so that TearDown does not close the same number again, which by
      // then could belong to another socket.
      client_ = -1;
    }
  }
  // Built from the length and not from a terminator, so zero bytes inside the buffer take part in
  // comparisons.
  std::string text() const { return std::string(d_->buf, d_->length); }

  int listener_ = -1, client_ = -1, server_ = -1;
  int port_ = 0;
  uint32_t bound_ = 0, peer_ = 0;
  d_string* d_ = nullptr;
};

TEST_F(SocketTest, ListensOnLoopbackWithLingerAndReportsPeerAddress) {
  char buf[16];
  EXPECT_STREQ(ip_to_text(bound_, buf), "127.0.0.1");
  EXPECT_STREQ(ip_to_text(peer_, buf), "127.0.0.1");
  linger lg{};
  socklen_t len = sizeof lg;
  ASSERT_EQ(getsockopt(listener_, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
  // Together the two values mean that a close may wait up to one second for unsent data.
  EXPECT_EQ(lg.l_onoff, 1);
  EXPECT_EQ(lg.l_linger, 1);
}

TEST(SocketAddressTest, IpToTextAndListenAddress) {
  char buf[16];
  const unsigned char bytes[4] = {127, 0, 0, 1};
  uint32_t a;
  // Copying the octets gives network byte order on every host; an integer constant would depend on
  // the host's own order.
  std::memcpy(&a, bytes, 4);
  EXPECT_STREQ(ip_to_text(a, buf), "127.0.0.1");
  const unsigned char b2[4] = {10, 200, 3, 255};
  std::memcpy(&a, b2, 4);
  EXPECT_STREQ(ip_to_text(a, buf), "10.200.3.255");
  EXPECT_EQ(set_listen_address_socket("not an address"), 0);
  EXPECT_EQ(set_listen_address_socket("127.0.0.1"), 1);
}

TEST_F(SocketTest, MessagesOfManySizesRoundTrip) {
  // Covers the empty message, both sides of 1024, and one large message.
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{200000}}) {
    std::string payload(n, '\0');
    // The pattern runs 7, 38, 69 and so on. As 31 is odd, it passes through all 256 byte values
    // before repeating, so the larger payloads contain zero bytes and a shifted byte shows up.
    for (size_t i = 0; i < n; i++) payload[i] = static_cast<char>((i * 31 + 7) & 0xff);
    int sent = 0;
    // The send has its own thread because a large payload may not fit in the socket buffers;
    // sending and then receiving on one thread could block for ever.
    std::thread writer(
        [&] { sent = send_message_socket(client_, static_cast<uint32_t>(n), payload.data()); });
    uint32_t got = recv_message_socket(server_, d_);
    // The writer thread stores sent, so it may be read only after the join.
    writer.join();
    EXPECT_EQ(sent, 1) << n;
    EXPECT_EQ(got, n);
    EXPECT_EQ(text(), payload) << n;
    // A zero byte follows the payload without being counted in the length.
    EXPECT_EQ(d_->buf[d_->length], 0);
  }
  ASSERT_EQ(send_text_message_socket(client_, "hello"), 1);
  EXPECT_STREQ(read_text_message_socket(server_, d_, 1000000), "hello");
}

TEST_F(SocketTest, ZeroLengthMessageIsFourZeroBytes) {
  ASSERT_EQ(write_message_socket(client_, 0, nullptr, 0), 1);
  // Filled with 9 so that a byte the read did not store cannot pass for an expected zero.
  unsigned char b[4] = {9, 9, 9, 9};
  ASSERT_EQ(read_socket(server_, b, 4), 4);
  EXPECT_EQ(std::vector<unsigned char>(b, b + 4), (std::vector<unsigned char>{0, 0, 0, 0}));
  ASSERT_EQ(send_text_message_socket(client_, ""), 1);
  // An empty message gives 0 here, the same result that a refused message gives in the next test,
  // so 0 alone does not tell the two apart.
  EXPECT_EQ(recv_message_socket(server_, d_), 0u);
  EXPECT_EQ(d_->length, 0u);
}

TEST_F(SocketTest, BrokenMessagesAreRefused) {
  struct Case {
    std::string bytes;
    const char* why;
  };
  // Read high byte first, the length 00 00 00 08 announces 8 bytes where only 3 follow, and 10 00
  // 00 01 is 268435457. The explicit string sizes keep the zero bytes, at which a plain literal
  // would end. The literal is split before "abc" because those letters are hex digits and would
  // otherwise be taken into the \x08 escape.
  const Case cases[] = {
      {std::string("\x00\x00", 2), "connection closed inside the length"},
      {std::string("\xff\xff\xff\xff", 4), "length that would wrap when one is added"},
      {std::string("\x10\x00\x00\x01", 4), "length above the message limit"},
      {std::string("\x00\x00\x00\x08"
                   "abc",
                   7),
       "message cut short by the end of the stream"},
  };
  for (const Case& c : cases) {
    Reconnect();
    // Closing the client gives the blocking receive an end of stream; with too few bytes and an
    // open connection it would go on waiting.
    send_raw(c.bytes, true);
    // The old text shows that a refusal empties the buffer, and does not just leave an empty one
    // as it was.
    copy_d_string(d_, "stale");
    EXPECT_EQ(recv_message_socket(server_, d_), 0u) << c.why;
    EXPECT_EQ(d_->length, 0u) << c.why;
  }
  Reconnect();
  send_raw(std::string("\x00\x00\x00\x08"
                       "abc",
                       7),
           true);
  // The text variant reports the cut-short message as null, where the plain one gives a count of
  // 0.
  EXPECT_EQ(recv_text_message_socket(server_, d_), nullptr);
}

TEST_F(SocketTest, TimedMessageReadGivesUpWhenNothingArrives) {
  // The client stays open and silent, so only the time limit can end these two reads.
  EXPECT_EQ(read_message_socket(server_, d_, 20000), 0u);
  EXPECT_EQ(read_text_message_socket(server_, d_, 20000), nullptr);
}

// With a transfer time-out a blocking receive from a silent peer and a
// blocking send to a peer that never reads both give up.
TEST_F(SocketTest, TransferTimeoutBoundsBlockingReceivesAndSends) {
  // One setting on server_ governs both directions below, the read without data and the write that
  // cannot finish.
  ASSERT_EQ(set_transfer_timeout_socket(server_, 50000), 1);
  char byte = 0;
  EXPECT_EQ(read_socket(server_, &byte, 1), -1);
  // 64 << 20 is 67108864 bytes, counted on to exceed what the socket buffers take in while client_
  // reads nothing.
  const std::string big(64 << 20, 'x');
  // Some bytes have already gone out when the limit strikes, yet the result is -1 and not the
  // partial count.
  EXPECT_EQ(write_socket(server_, big.data(), big.size()), -1);
  EXPECT_EQ(set_transfer_timeout_socket(-1, 50000), 0);
}

TEST_F(SocketTest, SendsOnAClosedConnectionReportFailure) {
  // Our own write side shut: every send fails at once with EPIPE (and must
  // not raise SIGPIPE).
  ASSERT_EQ(shutdown_socket(client_, SHUT_WR), 0);
  // The message, number and line writers report failure as 0, so a caller that tests them for -1
  // would miss it.
  EXPECT_EQ(write_message_socket(client_, 3, "abc", 0), 0);
  EXPECT_EQ(write_message_socket(client_, 3, "abc", 1000000), 0);
  EXPECT_EQ(send_text_message_socket(client_, "x"), 0);
  EXPECT_EQ(write_int_socket(client_, 5), 0);
  EXPECT_EQ(write_double_socket(client_, 1.5), 0);
  EXPECT_EQ(write_int_timed_socket(client_, 5, 1000000), 0);
  // The failure value depends on the function: write_socket, send_string_socket and printf_socket
  // give -1, while write_string_socket and write_socket_timeout give 0.
  EXPECT_EQ(write_socket(client_, "abc", 3), -1);
  EXPECT_EQ(send_string_socket(client_, "abc"), -1);
  EXPECT_EQ(write_string_socket(client_, "abc"), 0);
  EXPECT_EQ(write_line_socket(client_, "abc"), 0);
  EXPECT_EQ(printf_socket(client_, "%d", 12), -1);
  EXPECT_EQ(write_socket_timeout(client_, "abc", 3, 1000000), 0);
}

TEST_F(SocketTest, NumbersTravelInTheirWireForms) {
  // Integers travel high byte first: 00 00 01 02 is 1 * 256 + 2 = 258.
  send_raw(std::string("\x00\x00\x01\x02", 4), false);
  EXPECT_EQ(read_int_socket(server_), 258);
  ASSERT_EQ(write_int_socket(client_, -2), 1);
  EXPECT_EQ(read_int_timed_socket(server_, 1000000), -2);
  // 2.5 and -0.125 are exact in binary, so plain equality works here and below.
  ASSERT_EQ(write_float_timed_socket(client_, 2.5f, 1000000), 1);
  EXPECT_EQ(read_float_socket(server_), 2.5f);
  ASSERT_EQ(write_double_socket(client_, -0.125), 1);
  EXPECT_EQ(read_double_timed_socket(server_, 1000000), -0.125);
  // A failed integer read gives 100000000, on a time-out here and on the number cut off after two
  // bytes below; a failed double read gives 0.0.
  EXPECT_EQ(read_int_timed_socket(server_, 10000), 100000000);  // nothing sent
  send_raw(std::string("\x01\x02", 2), true);
  EXPECT_EQ(read_int_socket(server_), 100000000);
  EXPECT_EQ(read_double_socket(server_), 0.0);
}

struct LineCase {
  std::string bytes;  // sent, then the connection is closed
  // Takes the buffer first and the socket second; the wrappers below bring each reader into this
  // shape and fix its extra arguments.
  int (*read)(d_string*, int);
  std::vector<std::pair<int, std::string>> expected;  // (result, line) per call
};

int nonempty(d_string* d, int s) { return read_nonempty_line_socket(d, s); }
int ok_line(d_string* d, int s) { return read_line_ok_socket(d, s); }
// The narrowing to int loses nothing here, as the table expects only results from -1 to 3.
int length_line(d_string* d, int s) { return static_cast<int>(read_line_length_socket(d, s)); }
int blocking(d_string* d, int s) { return read_line_blocking_socket(d, s); }
int timed(d_string* d, int s) { return read_line_timed_socket(d, s, 1000000); }
int nonempty_timed(d_string* d, int s) { return read_nonempty_line_timed_socket(d, s, 1000000); }
// The closing "abc" is consumed but not stored: "aabcabcxy" leaves "aabc" in the buffer and "xy"
// still to be read.
int until_abc(d_string* d, int s) { return read_until_socket(d, "abc", s); }

TEST_F(SocketTest, LineReaders) {
  // The rows pin down where the readers differ. ok_line, length_line and blocking keep the
  // carriage return, while nonempty drops it and skips blank lines. A last line without a newline
  // is stored in the buffer, but its result varies: nonempty gives 1, ok_line 0 and length_line
  // -1. length_line needs -1 there because 0 is already its result for a blank line.
  const LineCase cases[] = {
      {"\n\nab\r", nonempty, {{1, "ab"}, {0, ""}}},
      {std::string("\0x\ny", 4), nonempty, {{1, "x"}, {1, "y"}, {0, ""}}},
      {"ab\r\ncd", ok_line, {{1, "ab\r"}, {0, "cd"}}},
      {"ab\r\n\ncd", length_line, {{3, "ab\r"}, {0, ""}, {-1, "cd"}}},
      {"x\r\ny", blocking, {{1, "x\r"}, {0, "y"}}},
      {"x\n\n", timed, {{1, "x"}, {1, ""}, {0, ""}}},
      {"\r\n\nab\ncd", nonempty_timed, {{1, "ab"}, {0, "cd"}}},
      // After a partial match the mismatching byte is not retried as the
      // start of a new match: "aabc" does not end at its "abc".
      {"aabcabcxy", until_abc, {{1, "aabc"}, {0, "xy"}}},
  };
  for (const LineCase& c : cases) {
    // Each row closes its client, so the next one needs new sockets. Within a row the calls share
    // d_, so each call has to replace the line left by the one before.
    Reconnect();
    send_raw(c.bytes, true);
    for (const auto& [result, line] : c.expected) {
      EXPECT_EQ(c.read(d_, server_), result) << c.bytes;
      EXPECT_EQ(text(), line) << c.bytes;
    }
  }
}

TEST_F(SocketTest, LineReadersReadFromAFileWhenOneIsGiven) {
  FILE* f = tmpfile();
  fputs("\n\nab\r\ncd", f);
  rewind(f);
  // Nothing has been sent to server_, so these lines can only come from the file. The two blank
  // lines are skipped.
  EXPECT_EQ(read_line_socket(d_, server_, 1000, f), 1);
  EXPECT_EQ(text(), "ab");
  EXPECT_EQ(read_line_socket(d_, server_, 1000, f), 1);
  // The last line has no newline and still counts as 1; only the call after it reports the end
  // with 0.
  EXPECT_EQ(text(), "cd");
  EXPECT_EQ(read_line_socket(d_, server_, 1000, f), 0);
  rewind(f);
  // On the same file, read_line_file_or_socket does not skip blanks: it returns the empty first
  // line as a success.
  EXPECT_EQ(read_line_file_or_socket(d_, f, server_), 1);
  EXPECT_EQ(text(), "");
  fclose(f);
  send_raw("from socket\n", false);
  // With a null file the line comes from the socket.
  EXPECT_EQ(read_line_file_or_socket(d_, nullptr, server_), 1);
  EXPECT_EQ(text(), "from socket");
  char buf[4];
  f = tmpfile();
  fputs("xyz", f);
  rewind(f);
  // The file ends after 3 of the 4 bytes asked for, and the short count is returned instead of an
  // error.
  EXPECT_EQ(read_socket_or_file(buf, 4, server_, 1000, f), 3);
  fclose(f);
}

TEST_F(SocketTest, TimedReadersStopWhenBytesStopComing) {
  send_raw("ab", false);
  // The unfinished line gives 0, but its bytes have left the socket and sit in the buffer, so a
  // caller that wants to read on must keep them.
  EXPECT_EQ(read_line_timed_socket(d_, server_, 20000), 0);
  EXPECT_EQ(text(), "ab");
  send_raw("\r\nabcd", false);
  char buf[8];
  // The carriage return and newline ahead of the block are skipped and not counted. Of "abcd"
  // three bytes are taken, and "d" waits for the next read.
  EXPECT_EQ(read_text_timed_socket(buf, 3, server_, 20000), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(read_bytes_timed_socket(buf, 8, server_, 20000), 1);
  // buf still held "abc" from the read before, so this passes only if the reader puts a zero byte
  // after "d".
  EXPECT_STREQ(buf, "d");
  clear_d_string(d_);
  send_raw("xyz", false);
  EXPECT_EQ(read_available_socket(d_, server_, 20000), 3);
  EXPECT_EQ(text(), "xyz");
}

// A block is taken in as many pieces as arrive, yet nothing after it: the
// next line stays in the socket for the line reader.
TEST_F(SocketTest, TimedBlockReadStopsAtItsLength) {
  std::string body;
  for (int i = 0; i < 6000; ++i) body += static_cast<char>('a' + i % 26);
  send_raw("\n" + body + "next line\n", false);
  std::string buf(body.size(), '\0');
  // The leading newline is skipped and not counted, so the result is 6000 and not 6001.
  EXPECT_EQ(read_text_timed_socket(buf.data(), buf.size(), server_, 20000),
            static_cast<int64_t>(body.size()));
  EXPECT_EQ(buf, body);
  EXPECT_EQ(read_line_timed_socket(d_, server_, 20000), 1);
  EXPECT_EQ(text(), "next line");
}

TEST_F(SocketTest, BufferedReaderSplitsLinesAcrossRefills) {
  // At no more than 3 bytes a fill, "ab\r\ncd" needs at least two fills, and the carriage return
  // and newline can fall into different ones.
  buffer_pool* pool = new_buffer_pool(3);  // tiny: lines span refills
  socket_reader* r = get_buffer(pool, server_);
  EXPECT_EQ(get_buffer_value(r), server_);
  send_raw("ab\r\ncd", true);
  // These readers return 0 for a line and -1 for none, unlike the socket line readers, where 1 is
  // success. The unterminated "cd" below counts as a line too.
  EXPECT_EQ(read_line_reader(r, d_, 1000000), 0);
  EXPECT_EQ(text(), "ab");
  EXPECT_EQ(read_line_reader_blocking(r, d_), 0);
  EXPECT_EQ(text(), "cd");
  EXPECT_EQ(read_line_reader(r, d_, 1000000), -1);
  release_buffer(r);
  EXPECT_EQ(pool->free_count, 1u);
  // Nothing is read through 7 or 8; they are only numbers handed to the pool.
  socket_reader* again = get_buffer(pool, 7);
  EXPECT_EQ(again, r);  // the released reader is reused, emptied
  EXPECT_EQ(again->count, 0);
  // The one free reader is in use again, so the pool has to supply a second.
  socket_reader* other = get_buffer(pool, 8);
  EXPECT_NE(other, again);
  release_buffer(again);
  release_buffer(other);
  free_buffer_pool(pool);
}

TEST_F(SocketTest, BufferedReaderTimesOutAndLogsLines) {
  buffer_pool* pool = new_buffer_pool(64);
  socket_reader* r = get_buffer(pool, server_);
  // A time-out gives -1, as the end of the stream does, but the reader stays usable: the logged
  // read below gets its line through it.
  EXPECT_EQ(read_line_reader(r, d_, 10000), -1);  // nothing sent
  FILE* log = tmpfile();
  ASSERT_NE(log, nullptr);
  send_raw("GET /x\r\n", false);
  // Success is 1 again here. The log receives two lines, one starting with TIME= and then the
  // request text, whose carriage return is dropped.
  EXPECT_EQ(read_logged_line_socket(d_, r, 1000000, 1, log), 1);
  EXPECT_EQ(text(), "GET /x");
  rewind(log);
  char line[128];
  ASSERT_NE(fgets(line, sizeof line, log), nullptr);
  EXPECT_EQ(std::strncmp(line, "TIME=", 5), 0) << line;
  ASSERT_NE(fgets(line, sizeof line, log), nullptr);
  EXPECT_STREQ(line, "GET /x\n");
  fclose(log);
  release_buffer(r);
  free_buffer_pool(pool);
}

TEST_F(SocketTest, BulkReadsCollectEverythingUntilTheEnd) {
  std::string big(10000, 'q');
  std::thread writer([&] { send_raw(big, true); });
  EXPECT_EQ(read_all_socket(d_, server_), 10000);
  // send_raw sets client_ to -1 on the writer thread, so the join has to come before TearDown uses
  // that field.
  writer.join();
  EXPECT_EQ(text(), big);
}

TEST_F(SocketTest, OtherBulkReadersAndByteReaders) {
  struct Case {
    const char* name;
    int64_t (*read)(d_string*, int);
  };
  // Lambdas without captures convert to the plain function pointer in Case, and the int64_t{...}
  // forms widen the smaller results to one return type. With a limit of -1 the whole stream is
  // still expected.
  const Case cases[] = {
      {"all_timed", [](d_string* d, int s) { return read_all_timed_socket(d, s, 1000000); }},
      {"all_timed_no_wait", [](d_string* d, int s) { return read_all_timed_socket(d, s, -1); }},
      {"chunks", [](d_string* d, int s) { return int64_t{read_all_chunks_socket(d, 7, s)}; }},
      {"to_end", [](d_string* d, int s) { return int64_t{read_to_end_socket(d, s)}; }},
  };
  const std::string data = std::string(3000, 'k') + "end";
  for (const Case& c : cases) {
    Reconnect();
    std::thread writer([&] { send_raw(data, true); });
    int64_t r = c.read(d_, server_);
    writer.join();
    // The result is only held to 1 or more; the exact check is the comparison of the text.
    EXPECT_GE(r, 1) << c.name;
    EXPECT_EQ(text(), data) << c.name;
  }
  Reconnect();
  send_raw("abcdef", false);
  char buf[8];
  EXPECT_EQ(read_block_socket(buf, 3, server_), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(read_block_timed_socket(buf, 3, server_, 1000000), 3);
  EXPECT_EQ(std::string(buf, 3), "def");
  // The client is still open, so the time limit ends this read, and the result is 0 and not -1.
  EXPECT_EQ(read_block_timed_socket(buf, 3, server_, 10000), 0);  // nothing more
  buffer_pool* pool = new_buffer_pool(2);
  socket_reader* r = get_buffer(pool, server_);
  // Three bytes through a pool of size 2 make the reader refill between characters.
  send_raw("xyz", true);
  EXPECT_EQ(read_char_reader(r), 'x');
  EXPECT_EQ(read_char_reader_timed(r, 1000000), 'y');
  EXPECT_EQ(read_char_reader(r), 'z');
  EXPECT_EQ(read_char_reader(r), -1);
  socket_reader* dead = get_buffer(pool, 0);
  EXPECT_EQ(fill_reader_timed(dead, 1000), -1);  // a socket of 0 or less
  release_buffer(r);
  release_buffer(dead);
  free_buffer_pool(pool);
}

TEST_F(SocketTest, SocketStateAndAccept) {
  EXPECT_EQ(check_socket(server_), 1);  // idle
  EXPECT_EQ(check_socket(-1), 0);
  // With a limit of 0 the two calls report the present state: nothing to read, but room to write.
  EXPECT_EQ(wait_readable_socket(server_, 0), 0);
  EXPECT_EQ(wait_writable_socket(server_, 0), 1);
  // SetUp has already accepted the only connection, so the queue is empty for this call and the
  // next.
  EXPECT_EQ(poll_accept_socket(listener_), -1);
  EXPECT_EQ(accept_socket_timeout(listener_, 10000), -1);
  int second = open_socket_checked_timeout("127.0.0.1", port_, 1000000);
  ASSERT_GE(second, 0);
  int accepted = accept_socket_timeout(listener_, 1000000);
  EXPECT_GE(accepted, 0);
  close_socket(second);
  // An end of stream also counts as readable, so 1 does not promise data. Waiting here makes sure
  // the close has arrived before check_socket looks for it.
  EXPECT_EQ(wait_readable_socket(accepted, 1000000), 1);
  EXPECT_EQ(check_socket(accepted), 0);  // the peer has closed
  close_socket(accepted);
}

TEST_F(SocketTest, OpeningFailures) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(skt_open_socket("", 80, 0), -1);
  // The message joins host, colon and port, so an empty host leaves ":80".
  EXPECT_TRUE(rec.saw(MV_WARNING, "Socket error: :80\n"));
  // A port nobody listens on: the listener is closed first.
  close_socket(listener_);
  // Only the descriptor is forgotten; port_ keeps its number for the two connects that must now be
  // refused.
  listener_ = -1;
  EXPECT_EQ(open_socket("127.0.0.1", port_), -1);
  EXPECT_EQ(open_socket_checked_timeout("127.0.0.1", port_, 1000000), -1);
  host_entry e;
  int err = 0;
  ASSERT_EQ(lookup_host("127.0.0.1", &e, &err), 0);
  EXPECT_EQ(e.addr_count, 1);
  // Addresses are held in network byte order, hence the htonl.
  EXPECT_EQ(e.addresses[0], htonl(INADDR_LOOPBACK));
  EXPECT_EQ(lookup_host("", &e, &err), -1);
  EXPECT_NE(err, 0);
}

}  // namespace
