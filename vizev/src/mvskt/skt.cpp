/*
 * Wraps IPv4 TCP sockets: opening, accepting, state checks, and reading and writing raw bytes,
 * numbers, length-prefixed messages and lines. Nearly all traffic passes through send_piece and
 * recv_piece, which cap one call and retry after signals; send_all, recv_exact and read_socket
 * loop over them until the amount is complete. Timed forms first poll through wait_events with a
 * time-out in microseconds, and in most of them 0 means no poll, just a blocking call. Nothing is
 * buffered here between calls, so line readers take one byte at a time and leave what follows in
 * the socket. The only shared state is the atomic listening address.
 */
#include "mvskt/skt.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/p_catch.h"

namespace {

// The listening address (network order); loopback by default.
std::atomic<uint32_t> listen_address{htonl(INADDR_LOOPBACK)};

// Waits for `events` on fd: timeout in microseconds, negative for no limit.
// Returns poll's result (> 0 ready, 0 timed out, < 0 error).
int wait_events(int fd, short events, long timeout) {
  pollfd p{};
  p.fd = fd;
  p.events = events;
  // A signal restarts the wait with the full interval, so the total time can exceed the time-out.
  for (;;) {
    int r;
    if (timeout < 0) {
      r = ppoll(&p, 1, nullptr, nullptr);
    } else {
      timespec ts;
      // Splits microseconds into seconds and nanoseconds: 2500000 gives 2 s and 500000000 ns. The
      // remainder keeps tv_nsec below one second, as ppoll requires.
      ts.tv_sec = timeout / 1000000;
      ts.tv_nsec = (timeout % 1000000) * 1000;
      r = ppoll(&p, 1, &ts, nullptr);
    }
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// One send of at most SKT_CHUNK bytes; retried when interrupted.
ssize_t send_piece(int fd, const char* p, size_t n) {
  if (n > static_cast<size_t>(SKT_CHUNK)) n = SKT_CHUNK;
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // would end the process by default.
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// One receive of at most SKT_CHUNK bytes; retried when interrupted.
ssize_t recv_piece(int fd, char* p, size_t n) {
  if (n > static_cast<size_t>(SKT_CHUNK)) n = SKT_CHUNK;
  for (;;) {
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Sends all n bytes: true, or false when a send fails.
bool send_all(int fd, const void* bytes, uint64_t n) {
  const char* p = static_cast<const char*>(bytes);
  // send may accept only part of the bytes, so the loop goes on from where it stopped. With n 0
  // the socket is not touched and the result is true.
  while (n > 0) {
    ssize_t r = send_piece(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<uint64_t>(r);
  }
  return true;
}

// Receives exactly n bytes: 1, 0 when the stream ends first, -1 on error.
int recv_exact(int fd, void* buffer, uint64_t n) {
  char* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t r = recv_piece(fd, p, n);
    if (r < 0) return -1;
    // An end of stream after some of the bytes also gives 0; the caller cannot tell how many
    // arrived.
    if (r == 0) return 0;
    p += r;
    n -= static_cast<uint64_t>(r);
  }
  return 1;
}

// Reads one byte: 1 for a byte, 0 at the end of the stream, -1 on error.
int recv_byte(int fd, char* c) {
  ssize_t r = recv_piece(fd, c, 1);
  return r > 0 ? 1 : (r == 0 ? 0 : -1);
}

// Reads one byte after waiting readable up to the time-out (0: no wait, the
// receive blocks; negative: no limit). 1 for a byte; 0 otherwise.
int recv_byte_waiting(int fd, char* c, long timeout) {
  // A time-out and a poll error both end here as 0, and the receive below folds end of stream and
  // errors into 0 as well.
  if (timeout != 0 && wait_events(fd, POLLIN, timeout) <= 0) return 0;
  return recv_byte(fd, c) == 1 ? 1 : 0;
}

// With TCP_NODELAY on, small writes go out at once instead of being gathered by Nagle's algorithm.
void set_nodelay(int fd, int on) { setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); }

// Reads the length word of a message: true and *n, or false on failure.
bool read_length(int fd, uint32_t* n) {
  // The word is most significant byte first, whatever the host's order: bytes 0, 0, 1, 2 give 258.
  unsigned char b[4];
  if (recv_exact(fd, b, 4) != 1) return false;
  *n = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return true;
}

// Makes room for `need` bytes, at least doubling the capacity, so that
// repeated growth stays linear. False when the string cannot grow.
bool grow_to(d_string* d, uint64_t need, uint64_t cap) {
  if (d->capacity >= need) return true;
  // Doubles, cuts to cap, then raises to need, in that order, so need wins. From capacity 100 with
  // need 150, a cap of 1000 gives 200 and a cap of 180 gives 180; from capacity 40 the doubled 80
  // is raised to 150.
  uint64_t target = 2 * d->capacity;
  if (target > cap) target = cap;
  if (target < need) target = need;
  return resize_d_string(d, target) != 0;
}

// Appends one byte to a line under construction; false past SKT_MAX_LINE.
bool add_line_byte(d_string* d, char c) {
  if (d->length >= SKT_MAX_LINE) return false;
  add_char_d_string(d, c);
  return true;
}

}  // namespace

// ---- library and opening ----

int open_socket_library() { return 0; }

// POSIX sockets need no library start-up or shutdown, so this and open_socket_library have nothing
// to do.
int close_socket_library() { return 0; }

// Applies to listening sockets opened later; one already bound keeps its address. Text that
// inet_pton does not accept as IPv4 leaves the current address in place.
int set_listen_address_socket(const char* address) {
  in_addr a;
  if (address == nullptr || inet_pton(AF_INET, address, &a) != 1) return 0;
  listen_address.store(a.s_addr);
  return 1;
}

// Collects up to 8 distinct IPv4 addresses in the resolver's order, in network byte order. Returns
// 0 on success and -1 on failure, with a getaddrinfo code, not an errno value, in *error when
// error is not null.
int lookup_host(const char* name, host_entry* entry, int* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  int r = getaddrinfo(name, nullptr, &hints, &list);
  if (r != 0 || list == nullptr) {
    if (error != nullptr) *error = r != 0 ? r : EAI_NONAME;
    if (list != nullptr) freeaddrinfo(list);
    return -1;
  }
  // Done only after the lookup succeeded, so a resolver failure leaves the caller's entry as it
  // was. It also sets addr_count to 0 for the loop below.
  std::memset(entry, 0, sizeof *entry);
  const char* canonical = list->ai_canonname != nullptr ? list->ai_canonname : name;
  // A longer name is cut to fit and still ends in a zero byte.
  std::snprintf(entry->name, sizeof entry->name, "%s", canonical);
  entry->addr_type = AF_INET;
  entry->addr_length = 4;
  for (addrinfo* a = list; a != nullptr && entry->addr_count < 8; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (int i = 0; i < entry->addr_count; i++) seen = seen || entry->addresses[i] == address;
    if (!seen) entry->addresses[entry->addr_count++] = address;
  }
  freeaddrinfo(list);
  if (entry->addr_count == 0) {
    if (error != nullptr) *error = EAI_NONAME;
    return -1;
  }
  return 0;
}

// Starts the connection in non-blocking mode so that poll, not connect, does the waiting and the
// time-out applies. Returns 1 when connected. On failure the socket is closed, so the caller must
// not close it again.
int connect_socket_timeout(int socket, const sockaddr* address, socklen_t length, long timeout) {
  int flags = fcntl(socket, F_GETFL, 0);
  fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  int r = connect(socket, address, length);
  // The former flags come back at once, so a socket that was blocking is blocking again for later
  // reads and writes; the attempt already under way continues.
  fcntl(socket, F_SETFL, flags);
  if (r == 0) return 1;
  if (errno == EINPROGRESS || errno == EINTR) {
    if (wait_events(socket, POLLOUT, timeout) > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      // Becoming writable only means that the attempt has ended. SO_ERROR tells how: 0 for a
      // connection, otherwise the reason for the failure, such as a refusal.
      if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return 1;
    }
  }
  close(socket);
  return 0;
}

// With a host, connects to it; with a null host, opens a listening socket on the address set by
// set_listen_address_socket. Returns the descriptor or -1.
int skt_open_socket(const char* host, int port, long connect_timeout) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  int s;
  if (host != nullptr) {
    host_entry entry;
    if (lookup_host(host, &entry, nullptr) != 0) {
      P_THROW_AT(MV_WARNING, new_printf_d_string("Socket error: %s:%d\n", host, port));
      return -1;
    }
    // Only the first address is tried; there is no fallback to the others in the entry.
    address.sin_addr.s_addr = entry.addresses[0];
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    // A time-out of 0 takes the plain blocking connect, limited only by the system; a negative one
    // goes through the poll without a limit.
    if (connect_timeout != 0) {
      // connect_socket_timeout closes the socket when it fails.
      if (!connect_socket_timeout(s, reinterpret_cast<sockaddr*>(&address), sizeof address,
                                  connect_timeout)) {
        return -1;
      }
    } else {
      int r;
      do {
        r = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
      } while (r != 0 && errno == EINTR);
      if (r != 0) {
        close(s);
        return -1;
      }
    }
  } else {
    address.sin_addr.s_addr = listen_address.load();
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    linger lg;
    // With linger on, close may block for up to one second while unsent data drains.
    lg.l_onoff = 1;
    lg.l_linger = 1;
    setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    // A restarted server must be able to bind its port again at once.
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 1024) != 0) {
      close(s);
      return -1;
    }
  }
  if (check_socket(s)) set_nodelay(s, 1);
  return s;
}

int open_socket(const char* host, int port) { return skt_open_socket(host, port, 0); }

int open_socket_checked_timeout(const char* host, int port, long timeout) {
  int s = skt_open_socket(host, port, timeout);
  return s == 0 ? -1 : s;
}

int open_socket_checked(const char* host, int port) {
  return open_socket_checked_timeout(host, port, 0);
}

// ---- accepting ----

int accept_socket_with_address(int listening, uint32_t* address) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // SOCK_CLOEXEC sets the flag in the same step as the accept, so no other thread can fork and
    // exec in between and pass the connection on to a child.
    int s = accept4(listening, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (s < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (address != nullptr) *address = peer.sin_addr.s_addr;
    if (check_socket(s)) set_nodelay(s, 1);
    return s;
  }
}

int accept_socket(int listening) { return accept_socket_with_address(listening, nullptr); }

int poll_accept_socket(int listening) {
  // A zero time-out only looks, so -1 comes back at once when no connection is pending.
  if (wait_events(listening, POLLIN, 0) <= 0) return -1;
  return accept_socket(listening);
}

int accept_socket_with_address_timeout(int listening, long timeout, uint32_t* address) {
  // Only a time-out stops here. A poll error counts as ready, and the accept then meets the error
  // itself.
  if (!wait_readable_socket(listening, timeout)) return -1;
  return accept_socket_with_address(listening, address);
}

int accept_socket_timeout(int listening, long timeout) {
  return accept_socket_with_address_timeout(listening, timeout, nullptr);
}

// ---- socket state ----

int check_socket(int socket) {
  if (socket < 0) return 0;
  int r = wait_events(socket, POLLIN, 0);
  if (r < 0) return 0;
  // Nothing to read, not even an end of stream, counts as a live connection; so does a listening
  // socket with no connection pending.
  if (r == 0) return 1;
  char c;
  ssize_t n;
  do {
    // MSG_PEEK leaves the byte in place for the real reader, and MSG_DONTWAIT keeps the check from
    // blocking if the data is gone by now.
    n = recv(socket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return 1;
  // The peer has closed and everything it sent has been read. While unread bytes remain, the test
  // above still gives 1.
  if (n == 0) return 0;
  return errno == EAGAIN ? 1 : -1;
}

void set_delay_socket(int socket, int delay) {
  if (check_socket(socket)) set_nodelay(socket, delay ? 0 : 1);
}

void flush_socket(int socket) {
  if (!check_socket(socket)) return;
  // On Linux, setting TCP_NODELAY pushes out pending output. Clearing it afterwards lets small
  // writes be gathered again.
  set_nodelay(socket, 1);
  send(socket, "", 0, MSG_NOSIGNAL);
  set_nodelay(socket, 0);
}

int wait_readable_socket(int socket, long timeout) {
  // True for ready and also for a poll error, false only for a time-out; the caller's next socket
  // call then reports the error. The two waits below work the same way.
  return wait_events(socket, POLLIN, timeout) != 0;
}

int wait_writable_socket(int socket, long timeout) {
  return wait_events(socket, POLLOUT, timeout) != 0;
}

int wait_error_socket(int socket, long timeout) {
  // POLLPRI covers exceptional conditions such as urgent data. poll reports errors and hang-ups
  // too, although they are not asked for.
  return wait_events(socket, POLLPRI, timeout) != 0;
}

int set_transfer_timeout_socket(int socket, long timeout) {
  if (socket < 0) return 0;
  // A zero timeval means no limit, so a time-out of 0 or less removes an earlier one. 1500000
  // becomes 1 s and 500000 µs.
  timeval tv{};
  if (timeout > 0) {
    tv.tv_sec = timeout / 1000000;
    tv.tv_usec = static_cast<suseconds_t>(timeout % 1000000);
  }
  return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
                 setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0
             ? 1
             : 0;
}

void close_socket(int socket) {
  if (socket < 0) return;
  // shutdown acts on the connection itself, so the peer sees its end even if another process still
  // holds a copy of the descriptor; close alone would only drop this one.
  shutdown(socket, SHUT_RDWR);
  close(socket);
}

int shutdown_socket(int socket, int how) { return shutdown(socket, how); }

char* ip_to_text(uint32_t address, char* buffer) {
  // The address is in network order, so its bytes in memory are already in printing order on any
  // host. The buffer needs 16 bytes: up to 15 characters and the zero byte.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
  std::snprintf(buffer, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buffer;
}

// ---- writing ----

int64_t write_socket(int socket, const void* bytes, uint64_t n) {
  // All or nothing in the result only: with -1, part of the bytes may already have been sent.
  return send_all(socket, bytes, n) ? static_cast<int64_t>(n) : -1;
}

int64_t send_string_socket(int socket, const char* text) {
  return write_socket(socket, text, std::strlen(text));
}

int write_string_socket(int socket, const char* text) {
  return send_all(socket, text, std::strlen(text)) ? 1 : 0;
}

int write_line_socket(int socket, const char* text) {
  // The text and the LF go out in separate sends, so threads writing to the same socket could
  // interleave between them.
  return write_string_socket(socket, text) && send_all(socket, "\n", 1) ? 1 : 0;
}

int64_t printf_socket(int socket, const char* format, ...) {
  d_string* d = new_d_string(100);
  if (d == nullptr) return -1;
  va_list args;
  va_start(args, format);
  vsprintf_d_string(d, format, args);
  va_end(args);
  // Sends the formatted length without the ending zero byte; returns the byte count or -1.
  int64_t r = write_socket(socket, d->buf, d->length);
  free_d_string(d);
  return r;
}

int write_socket_timeout(int socket, const void* bytes, uint64_t n, long timeout) {
  // The time-out covers only the wait for the first room in the send buffer; the sends that follow
  // may block for longer.
  if (timeout != 0 && wait_events(socket, POLLOUT, timeout) <= 0) return 0;
  return send_all(socket, bytes, n) ? 1 : 0;
}

int write_string_socket_timeout(int socket, const char* text, long timeout) {
  return write_socket_timeout(socket, text, std::strlen(text), timeout);
}

int write_int_socket(int socket, int32_t value) {
  // Network order matches read_length on the other side: 1 travels as the bytes 0, 0, 0, 1.
  uint32_t v = htonl(static_cast<uint32_t>(value));
  return send_all(socket, &v, 4) ? 1 : 0;
}

int write_float_socket(int socket, float value) {
  // Floats and doubles travel in the host's own byte order, unlike integers, so both ends must
  // represent them alike.
  return send_all(socket, &value, sizeof value) ? 1 : 0;
}

int write_double_socket(int socket, double value) {
  return send_all(socket, &value, sizeof value) ? 1 : 0;
}

int write_int_timed_socket(int socket, int32_t value, long timeout) {
  if (timeout != 0 && wait_events(socket, POLLOUT, timeout) <= 0) return 0;
  return write_int_socket(socket, value);
}

int write_float_timed_socket(int socket, float value, long timeout) {
  if (timeout != 0 && wait_events(socket, POLLOUT, timeout) <= 0) return 0;
  return write_float_socket(socket, value);
}

int write_double_timed_socket(int socket, double value, long timeout) {
  if (timeout != 0 && wait_events(socket, POLLOUT, timeout) <= 0) return 0;
  return write_double_socket(socket, value);
}

// ---- reading bytes and numbers ----

int64_t read_socket(int socket, void* buffer, uint64_t n) {
  char* p = static_cast<char*>(buffer);
  uint64_t got = 0;
  while (got < n) {
    ssize_t r = recv_piece(socket, p + got, n - got);
    if (r < 0) return -1;
    // A count below n therefore means the stream ended. After an error the result is -1, even if
    // some bytes were already stored.
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(got);
}

int32_t read_int_socket(int socket) {
  uint32_t v;
  if (!read_length(socket, &v)) return SKT_BAD_INT;
  return static_cast<int32_t>(v);
}

float read_float_socket(int socket) {
  float v;
  // A failed read gives 0.0, which looks the same as a zero that was sent; the double form does
  // likewise.
  return recv_exact(socket, &v, sizeof v) == 1 ? v : 0.0f;
}

double read_double_socket(int socket) {
  double v;
  return recv_exact(socket, &v, sizeof v) == 1 ? v : 0.0;
}

int32_t read_int_timed_socket(int socket, long timeout) {
  if (timeout != 0 && wait_events(socket, POLLIN, timeout) <= 0) return SKT_BAD_INT;
  return read_int_socket(socket);
}

float read_float_timed_socket(int socket, long timeout) {
  if (timeout != 0 && wait_events(socket, POLLIN, timeout) <= 0) return 0.0f;
  return read_float_socket(socket);
}

double read_double_timed_socket(int socket, long timeout) {
  if (timeout != 0 && wait_events(socket, POLLIN, timeout) <= 0) return 0.0;
  return read_double_socket(socket);
}

int64_t read_block_socket(void* buffer, uint64_t n, int socket) {
  return read_block_timed_socket(buffer, n, socket, -1);
}

int64_t read_block_timed_socket(void* buffer, uint64_t n, int socket, long timeout) {
  // Here 0 means look once without waiting, unlike the other timed readers, where 0 skips the
  // poll. Any negative value waits without limit.
  if (wait_events(socket, POLLIN, timeout < 0 ? -1 : timeout) <= 0) return 0;
  // Cleared only after the wait succeeded, so a time-out leaves the caller's buffer as it was.
  // After a short read the rest is zero.
  std::memset(buffer, 0, n);
  return read_socket(socket, buffer, n);
}

// Shared core of the timed readers. Line ends before the first byte are
// skipped one byte at a time; after that each wait is followed by one
// receive of as much of the rest as has arrived, never more than n, so the
// bytes after the block stay in the socket for the next reader.
static int64_t read_bytes_timed(void* buffer, uint64_t n, int socket, long timeout,
                                bool skip_line_ends) {
  char* p = static_cast<char*>(buffer);
  std::memset(p, 0, n);
  uint64_t got = 0;
  while (skip_line_ends && got < n) {
    char c;
    if (!recv_byte_waiting(socket, &c, timeout)) return 0;
    if (c == '\r' || c == '\n') continue;
    p[got++] = c;
  }
  while (got < n) {
    // The time-out starts anew before each receive, so it limits the gap between arrivals and not
    // the total time.
    if (timeout != 0 && wait_events(socket, POLLIN, timeout) <= 0) break;
    const ssize_t r = recv_piece(socket, p + got, n - got);
    // Time-out, end of stream and error all end the loop alike; the caller sees only the count of
    // bytes so far.
    if (r <= 0) break;
    got += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(got);
}

int64_t read_bytes_timed_socket(void* buffer, uint64_t n, int socket, long timeout) {
  return read_bytes_timed(buffer, n, socket, timeout, false);
}

int64_t read_text_timed_socket(void* buffer, uint64_t n, int socket, long timeout) {
  return read_bytes_timed(buffer, n, socket, timeout, true);
}

int64_t read_socket_or_file(void* buffer, uint64_t n, int socket, long timeout, FILE* file) {
  // A given file takes the place of the socket, and the time-out then plays no part.
  if (file != nullptr) return static_cast<int64_t>(fread_big(buffer, 1, n, file));
  return read_text_timed_socket(buffer, n, socket, timeout);
}

// ---- messages ----

int write_message_socket(int socket, uint32_t n, const void* bytes, long timeout) {
  // Sends the length word, then the bytes, with a fresh wait before each. A 5-byte text goes out
  // as 0, 0, 0, 5 and its characters; an empty message is the length word alone.
  if (timeout != 0 && wait_events(socket, POLLOUT, timeout) <= 0) return 0;
  if (!write_int_socket(socket, static_cast<int32_t>(n))) return 0;
  if (n > 0) {
    if (timeout != 0 && wait_events(socket, POLLOUT, timeout) <= 0) return 0;
    if (!send_all(socket, bytes, n)) return 0;
  }
  return 1;
}

int write_text_message_socket(int socket, const char* text, long timeout) {
  size_t n = std::strlen(text);
  // The length word has 32 bits; without this test a text of 2^32 + 1 bytes would be announced as
  // 1 byte, and the reader would take the rest for further messages.
  if (n > UINT32_MAX) return 0;
  return write_message_socket(socket, static_cast<uint32_t>(n), text, timeout);
}

// Reads one message into d: 1 when complete (its length in *n), else 0.
static int read_message(int socket, d_string* d, long timeout, uint32_t* n) {
  clear_d_string(d);
  *n = 0;
  if (timeout != 0 && wait_events(socket, POLLIN, timeout) <= 0) return 0;
  uint32_t length;
  if (!read_length(socket, &length)) return 0;
  // An empty message is complete: the result is 1 with *n 0 and d cleared.
  if (length == 0) return 1;
  // Refused before anything is sized: the peer may not make us allocate
  // more than a message can hold.
  if (length > SKT_MAX_MESSAGE) return 0;
  if (timeout != 0 && wait_events(socket, POLLIN, timeout) <= 0) return 0;
  // The buffer grows with the bytes that really arrive, so a peer that
  // announces a long message and sends little costs little.
  uint64_t got = 0;
  while (got < length) {
    uint64_t want = length - got;
    uint64_t step = want < 65536 ? want : 65536;
    // The extra byte is for the ending zero. For a length of 100000 the steps are 65536 and 34464
    // bytes, needing room for 65537 and then 100001, and the cap of 100001 keeps doubling from
    // going past the message.
    if (!grow_to(d, got + step + 1, uint64_t{length} + 1)) {
      clear_d_string(d);
      return 0;
    }
    int64_t r = read_socket(socket, d->buf + got, step);
    // read_socket returns less than a step only when the stream ends or fails, so the message is
    // cut short. It is dropped whole, and no partial content reaches the caller.
    if (r <= 0 || static_cast<uint64_t>(r) < step) {
      clear_d_string(d);
      return 0;
    }
    got += static_cast<uint64_t>(r);
  }
  // The bytes were stored directly in the buffer, so the ending zero and the length must be set by
  // hand.
  d->buf[got] = 0;
  d->length = got;
  *n = length;
  return 1;
}

uint32_t read_message_socket(int socket, d_string* d, long timeout) {
  uint32_t n;
  // Gives 0 for an empty message as well as for a failure; read_text_message_socket tells them
  // apart by returning null only on failure.
  return read_message(socket, d, timeout, &n) ? n : 0;
}

const char* read_text_message_socket(int socket, d_string* d, long timeout) {
  uint32_t n;
  // The pointer is d's own buffer, so it holds good only until d is changed or freed.
  return read_message(socket, d, timeout, &n) ? d->buf : nullptr;
}

int send_message_socket(int socket, uint32_t n, const void* bytes) {
  // A time-out of 0 skips the polls, so the sends simply block.
  return write_message_socket(socket, n, bytes, 0);
}

int send_text_message_socket(int socket, const char* text) {
  return write_text_message_socket(socket, text, 0);
}

uint32_t recv_message_socket(int socket, d_string* d) { return read_message_socket(socket, d, 0); }

const char* recv_text_message_socket(int socket, d_string* d) {
  return read_text_message_socket(socket, d, 0);
}

// ---- lines ----

int read_nonempty_line_socket(d_string* d, int socket) {
  clear_d_string(d);
  char c;
  for (;;) {
    int r = recv_byte(socket, &c);
    // When the stream ends or fails, bytes already read still count as a line; with none the
    // result is 0.
    if (r != 1) return d->length > 0 ? 1 : 0;
    if (c == 0 || c == '\n' || c == '\r') {
      // Returning at the first ending byte leaves the rest of a CR LF pair unread, and the next
      // call skips it as an empty line. For "a", CR, LF, "b", LF the first call gives "a" and the
      // second passes over the LF and gives "b".
      if (d->length > 0) return 1;
      continue;
    }
    if (!add_line_byte(d, c)) return 0;
  }
}

int64_t read_line_length_socket(d_string* d, int socket) {
  clear_d_string(d);
  char c;
  for (;;) {
    // A line cut off before its LF gives -1, though d keeps the bytes read so far. CR bytes are
    // stored like any others.
    if (recv_byte(socket, &c) != 1) return -1;
    if (c == '\n') return static_cast<int64_t>(d->length);
    if (!add_line_byte(d, c)) return -1;
  }
}

int read_line_ok_socket(d_string* d, int socket) {
  // A length of 0 is an empty line and counts as success.
  return read_line_length_socket(d, socket) >= 0 ? 1 : 0;
}

int read_line_log_socket(d_string* d, int socket, FILE* log) {
  int r = read_line_ok_socket(d, socket);
  if (r && log != nullptr && d->length > 0) {
    std::fprintf(log, "%s\n", d->buf);
    std::fflush(log);
  }
  return r;
}

int read_line_file_or_socket(d_string* d, FILE* file, int socket) {
  if (file != nullptr) return fgets_d_string(d, file);
  // The socket is checked before any read; if it is found closed, d is emptied so that no earlier
  // line remains in it.
  if (check_socket(socket)) return read_line_ok_socket(d, socket);
  clear_d_string(d);
  return 0;
}

int read_nonempty_line_timed_socket(d_string* d, int socket, long timeout) {
  clear_d_string(d);
  char c;
  for (;;) {
    // Each byte gets the full time-out. Unlike the untimed form, a line cut off by the end of the
    // stream gives 0, and a zero byte is stored and does not end the line.
    if (!recv_byte_waiting(socket, &c, timeout)) return 0;
    if (c == '\r' || c == '\n') {
      if (d->length > 0) return 1;
      continue;
    }
    if (!add_line_byte(d, c)) return 0;
  }
}

int read_line_socket(d_string* d, int socket, long timeout, FILE* file) {
  // The time-out applies only to the socket, not to the file.
  if (file == nullptr) return read_nonempty_line_timed_socket(d, socket, timeout);
  return getc_line_d_string(d, file);
}

// LF-ended line, CR kept, each byte waiting up to timeout (negative: no
// limit).
static int read_line_waiting(d_string* d, int socket, long timeout) {
  clear_d_string(d);
  char c;
  for (;;) {
    // On failure d keeps the partial line, which the logged readers may still write to the log.
    if (!recv_byte_waiting(socket, &c, timeout)) return 0;
    if (c == '\n') return 1;
    if (!add_line_byte(d, c)) return 0;
  }
}

int read_line_blocking_socket(d_string* d, int socket) { return read_line_waiting(d, socket, -1); }

int read_line_timed_socket(d_string* d, int socket, long timeout) {
  return read_line_waiting(d, socket, timeout);
}

int read_until_socket(d_string* d, const char* terminator, int socket) {
  clear_d_string(d);
  size_t tlen = std::strlen(terminator);
  // An empty terminator is refused, because the loop below compares with terminator[matched]
  // before it looks at the length.
  if (tlen == 0) return 0;
  // Counts the terminator bytes seen in a row. They are held back from d, so a complete terminator
  // never ends up in the result.
  size_t matched = 0;
  char c;
  for (;;) {
    if (recv_byte(socket, &c) != 1) return 0;
    if (c == terminator[matched]) {
      if (++matched == tlen) return 1;
      continue;
    }
    // The held-back bytes count towards the limit, since they are about to be stored as well.
    if (d->length + matched >= SKT_MAX_LINE) return 0;
    // The partial match was ordinary text, so it goes into d ahead of the current byte. With
    // terminator "ab" and input "acab", the "a" is held, then "ac" is stored at the "c", and the
    // final "ab" ends the read with "ac" in d.
    if (matched > 0) cat_bytes_d_string(d, terminator, matched);
    add_char_d_string(d, c);
    matched = 0;
  }
}

void log_line_socket(FILE* log, const char* line) {
  time_t now = std::time(nullptr);
  tm local;
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
  std::fprintf(log, "TIME=%.2d/%.2d/%.4d %.2d:%.2d:.%2d\n", local.tm_mon + 1, local.tm_mday,
               local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  std::fprintf(log, "%s\n", line);
  // Flushed line by line, so entries already made survive if the process stops abruptly.
  std::fflush(log);
}

// Removes trailing CR bytes and logs the line as the logged readers do.
static void finish_logged_line(d_string* d, int log_flag, FILE* log) {
  while (d->length > 0 && d->buf[d->length - 1] == '\r') d->buf[--d->length] = 0;
  // Depends on what d holds, not on the read's result, so a line cut off by a time-out is logged
  // too.
  if (log != nullptr && log_flag && d->length > 0) log_line_socket(log, d->buf);
}

int read_logged_line_blocking_socket(d_string* d, int socket, int log_flag, FILE* log) {
  int r = read_line_blocking_socket(d, socket);
  finish_logged_line(d, log_flag, log);
  return r;
}

int read_logged_line_timed_socket(d_string* d, int socket, long timeout, int log_flag, FILE* log) {
  int r = read_line_timed_socket(d, socket, timeout);
  finish_logged_line(d, log_flag, log);
  return r;
}

int write_logged_string_socket(int socket, const char* text, long timeout, int log_flag,
                               FILE* log) {
  int r = write_string_socket_timeout(socket, text, timeout);
  // The text is logged whether or not the write succeeded; only the result tells the caller.
  if (log != nullptr && log_flag) {
    std::fprintf(log, "%s\n", text);
    std::fflush(log);
  }
  return r;
}

// ---- bulk reads ----

// Appends up to 4096 bytes read from the socket: the count, 0 at the end of
// the stream, -1 on error or when the string cannot grow.
static int64_t append_read(d_string* d, int socket) {
  // Room for the block and its ending zero. The string is not cleared, so new bytes follow
  // whatever it already holds.
  if (!grow_to(d, d->length + 4096 + 1, UINT64_MAX)) return -1;
  // read_socket goes on until it has 4096 bytes or the stream ends, so a smaller count means the
  // end was reached.
  int64_t r = read_socket(socket, d->buf + d->length, 4096);
  if (r > 0) {
    d->length += static_cast<uint64_t>(r);
    d->buf[d->length] = 0;
  }
  return r;
}

int64_t read_all_socket(d_string* d, int socket) {
  int64_t total = 0;
  for (;;) {
    if (wait_events(socket, POLLIN, -1) == 0) break;
    int64_t r = append_read(d, socket);
    if (r < 0) {
      p_diag("select: %s\n", std::strerror(errno));
      return -1;
    }
    if (r == 0) break;
    // Counts only the bytes of this call, not those d held before it.
    total += r;
  }
  // Also ends the string with a zero when no bytes arrived and append_read did not write one.
  if (d->capacity > d->length) d->buf[d->length] = 0;
  return total;
}

int64_t read_all_timed_socket(d_string* d, int socket, long timeout) {
  int64_t total = 0;
  for (;;) {
    // A time-out is a normal end here: the total so far is returned. With -1 the poll is skipped
    // and the read itself blocks.
    if (timeout != -1 && wait_events(socket, POLLIN, timeout) == 0) break;
    int64_t r = append_read(d, socket);
    if (r < 0) return -1;
    if (r == 0) break;
    total += r;
  }
  if (d->capacity > d->length) d->buf[d->length] = 0;
  return total;
}

int read_all_chunks_socket(d_string* d, uint64_t chunk, int socket) {
  if (chunk == 0) return 0;
  if (chunk > (uint64_t{1} << 20)) chunk = uint64_t{1} << 20;  // the result is the same
  for (;;) {
    // The limit on chunk keeps this sum from overflowing and bounds the memory asked for before
    // any data has arrived.
    if (!grow_to(d, d->length + chunk + 1, UINT64_MAX)) return 0;
    int64_t r = read_socket(socket, d->buf + d->length, chunk);
    if (r < 0) return 0;
    // A last chunk that is only partly filled is appended first; the next round then reads 0 and
    // ends with success. After an error, the bytes appended by earlier rounds stay in d.
    if (r == 0) return 1;
    d->length += static_cast<uint64_t>(r);
    d->buf[d->length] = 0;
  }
}

int read_to_end_socket(d_string* d, int socket) {
  char c;
  for (;;) {
    int r = recv_byte(socket, &c);
    if (r == 0) return 1;
    if (r < 0) return 0;
    // Bytes are appended without the SKT_MAX_LINE limit of the line readers, so d grows with
    // whatever the peer sends until it closes.
    add_char_d_string(d, c);
  }
}

int64_t read_available_socket(d_string* d, int socket, long timeout) {
  int64_t count = 0;
  char c;
  // Ends at the first gap longer than the time-out, at the end of the stream or on an error, all
  // alike. With a time-out of 0 there is no poll, so it reads on until the stream ends or fails.
  while (recv_byte_waiting(socket, &c, timeout)) {
    add_char_d_string(d, c);
    count++;
  }
  if (d->capacity > d->length) d->buf[d->length] = 0;
  return count;
}
