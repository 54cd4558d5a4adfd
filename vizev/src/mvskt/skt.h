// The engine's TCP layer: client and listening sockets, accepting with or
// without a time-out, bytes, lines, network-order integers, raw floats and
// doubles, and messages framed by a 4-byte length, each with optional
// time-outs; a line log that stamps every received line with the local time.
// The builder server, the query server and the question-answering layer speak
// their protocols through it. Buffered line reading from a pool of receive
// buffers is in mvskt/buffer_pool.h.
//
// Conventions:
// - A socket is an int; -1 means none or failure.
// - Time-outs are microseconds. Unless an operation says otherwise, a
//   time-out of 0 means "do not wait for readiness, block in the transfer".
//   Each wait of a loop waits up to the full time-out again.
// - Every send and receive moves at most SKT_CHUNK bytes; longer transfers
//   loop. Sends never raise SIGPIPE: a peer that went away makes the send
//   fail, and the operation reports failure.
// - Integers travel as 4 bytes in network (big-endian) order; floats and
//   doubles as their raw bytes in the host's order.
// - A message is a u32 length n in network order followed by n bytes. A
//   reader refuses a length above SKT_MAX_MESSAGE before it sizes anything.
// - Lines read from a peer are cut off at SKT_MAX_LINE bytes: a longer line
//   is a failure (the peer is not following the protocol).
// - Listening sockets bind the listening address, 127.0.0.1 unless a program
//   configures another with set_listen_address_socket.
//
// Only a failed host lookup raises (code 1, "Socket error: %s:%d\n"); every
// other failure is reported by the result.
//
// Thread safety: no shared state except the listening address, which is set
// during start-up. A socket is used by one thread at a time.
#ifndef MVSKT_SKT_H
#define MVSKT_SKT_H

#include <sys/socket.h>

#include <cstdint>
#include <cstdio>

struct d_string;

// Largest piece of one send or receive.
inline constexpr int SKT_CHUNK = 1024;
// Largest message length a reader accepts (256 MiB).
inline constexpr uint32_t SKT_MAX_MESSAGE = 1u << 28;
// Longest line a line reader accepts (16 MiB).
inline constexpr uint64_t SKT_MAX_LINE = uint64_t{1} << 24;
// The failure value of read_int_socket and its timed form.
inline constexpr int32_t SKT_BAD_INT = 100000000;

// ---- library and opening ----

// Nothing to start or stop on POSIX systems: both return 0.
int open_socket_library();
int close_socket_library();

// Sets the IPv4 address that listening sockets bind, as dotted text
// ("0.0.0.0" for every interface). Returns 1, or 0 (address unchanged) when
// the text is not an IPv4 address. The default is "127.0.0.1". Call during
// start-up, before other threads open sockets.
int set_listen_address_socket(const char* address);

// With a host: resolves it (code 1 "Socket error: %s:%d\n" raised and -1
// returned when it cannot be resolved), creates a TCP socket and connects,
// through connect_socket_timeout when connect_timeout is non-zero. Without a
// host (null): a listening socket on the listening address and the port, with
// SO_LINGER of 1 second, SO_REUSEADDR and a backlog of 1024. Sets TCP_NODELAY.
// Returns the socket, or -1 (the socket closed) on failure.
int skt_open_socket(const char* host, int port, long connect_timeout);
// skt_open_socket with connect time-out 0.
int open_socket(const char* host, int port);
// As skt_open_socket (time-out 0 for the second); a result of 0 is reported
// as -1.
int open_socket_checked_timeout(const char* host, int port, long timeout);
int open_socket_checked(const char* host, int port);

// The IPv4 addresses of a host, filled by lookup_host.
struct host_entry {
  char name[256];         // the canonical name (or the name asked for)
  int addr_type;          // AF_INET
  int addr_length;        // 4
  int addr_count;         // addresses stored (at least 1 on success)
  uint32_t addresses[8];  // in network order, as in struct in_addr
};
// Resolves a host name or a dotted IPv4 address. Returns 0 and fills *entry,
// or -1 and stores the resolver's error code in *error (when not null).
// REQUIRES: name and entry not null.
int lookup_host(const char* name, host_entry* entry, int* error);

// Connects with a time-out: a non-blocking connect, then a wait for
// writability up to the time-out and a check of SO_ERROR. Returns 1 when
// connected (the socket blocking again), 0 otherwise, the socket then closed.
int connect_socket_timeout(int socket, const struct sockaddr* address, socklen_t length,
                           long timeout);

// ---- accepting ----
// Accepted sockets get TCP_NODELAY. An accept interrupted (EINTR) or not
// ready (EAGAIN) is retried; any other failure gives -1.

int accept_socket(int listening);
// Accepts only when a connection is pending now; else -1.
int poll_accept_socket(int listening);
// Waits up to the time-out for a pending connection (wait_readable_socket),
// then accepts; -1 when none came.
int accept_socket_timeout(int listening, long timeout);
// Stores the peer's IPv4 address (network order, as in struct in_addr) in
// *address when it is not null.
int accept_socket_with_address(int listening, uint32_t* address);
int accept_socket_with_address_timeout(int listening, long timeout, uint32_t* address);

// ---- socket state ----

// 0 for a negative socket or a failing poll; 1 when nothing is pending; when
// data is pending, the result of peeking one byte: 1 for a byte, 0 when the
// peer has closed, -1 on error.
int check_socket(int socket);
// When check_socket passes: TCP_NODELAY set to !delay.
void set_delay_socket(int socket, int delay);
// When check_socket passes: pushes out what the socket holds (TCP_NODELAY on,
// an empty send, TCP_NODELAY off).
void flush_socket(int socket);
// 1 when the socket becomes readable / writable / has an error condition
// within the time-out (0: poll without waiting; negative: wait without
// limit); an error of the wait itself also counts as 1. 0 on time-out.
int wait_readable_socket(int socket, long timeout);
int wait_writable_socket(int socket, long timeout);
int wait_error_socket(int socket, long timeout);
// Bounds every blocking receive and send of the socket by the time-out
// (SO_RCVTIMEO, SO_SNDTIMEO; 0 or less: no bound), so a peer that stops
// reading or writing cannot hold the thread. 1 when both were set.
int set_transfer_timeout_socket(int socket, long timeout);
// Shuts both directions down, then closes. Negative sockets are ignored.
void close_socket(int socket);
// shutdown(2) with how (SHUT_RD 0, SHUT_WR 1, SHUT_RDWR 2); its result.
int shutdown_socket(int socket, int how);
// Writes the dotted decimal text of an IPv4 address (network order, lowest
// byte first) into buffer (at least 16 bytes) and returns buffer.
char* ip_to_text(uint32_t address, char* buffer);

// ---- writing ----

// Sends all n bytes. Returns n, or -1 as soon as one send fails.
int64_t write_socket(int socket, const void* bytes, uint64_t n);
// write_socket of the text without its terminator: the count or -1.
int64_t send_string_socket(int socket, const char* text);
// 1 when every byte of the text went out, else 0.
int write_string_socket(int socket, const char* text);
// Sends the text followed by "\n": 1 / 0.
int write_line_socket(int socket, const char* text);
// Formats and sends: the count sent or -1.
int64_t printf_socket(int socket, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Waits writable up to the time-out (0: no wait), then sends all: 1 when
// both succeeded, else 0.
int write_socket_timeout(int socket, const void* bytes, uint64_t n, long timeout);
int write_string_socket_timeout(int socket, const char* text, long timeout);
// 4 bytes in network order / the raw 4 or 8 bytes: 1 when sent, else 0.
int write_int_socket(int socket, int32_t value);
int write_float_socket(int socket, float value);
int write_double_socket(int socket, double value);
// The same after waiting writable up to a non-zero time-out: 0 when it
// passes or the send fails, else 1.
int write_int_timed_socket(int socket, int32_t value, long timeout);
int write_float_timed_socket(int socket, float value, long timeout);
int write_double_timed_socket(int socket, double value, long timeout);

// ---- reading bytes and numbers ----

// Reads until n bytes arrived or the stream ended: the count, or -1 on a
// receive error.
int64_t read_socket(int socket, void* buffer, uint64_t n);
// A network-order int; SKT_BAD_INT (100000000) on error or a short read.
int32_t read_int_socket(int socket);
// Raw float / double; 0 on error or a short read.
float read_float_socket(int socket);
double read_double_socket(int socket);
// The same after waiting readable up to a non-zero time-out; SKT_BAD_INT,
// respectively 0, when it passes.
int32_t read_int_timed_socket(int socket, long timeout);
float read_float_timed_socket(int socket, long timeout);
double read_double_timed_socket(int socket, long timeout);
// Waits readable without limit (0 when the wait fails), zeroes the buffer,
// then read_socket; the count (-1 on a receive error).
int64_t read_block_socket(void* buffer, uint64_t n, int socket);
// Waits readable up to the time-out (-1: no limit; 0: polls), then as
// read_block_socket; 0 when the wait passes.
int64_t read_block_timed_socket(void* buffer, uint64_t n, int socket, long timeout);
// Zeroes the buffer and reads while more bytes arrive within the time-out,
// never past n; stops at n bytes, the end of the stream or an error. The
// count.
int64_t read_bytes_timed_socket(void* buffer, uint64_t n, int socket, long timeout);
// As read_bytes_timed_socket, but CR and LF bytes before the first stored
// byte are skipped.
int64_t read_text_timed_socket(void* buffer, uint64_t n, int socket, long timeout);
// From the file when one is given (up to n bytes), else
// read_text_timed_socket. The count.
int64_t read_socket_or_file(void* buffer, uint64_t n, int socket, long timeout, FILE* file);

// ---- messages ----

// With a non-zero time-out waits writable first (0 when it passes); sends the
// length, then (n > 0) waits again the same way and sends the bytes. Returns
// 1 when everything went out, 0 when a wait passed or a send failed.
int write_message_socket(int socket, uint32_t n, const void* bytes, long timeout);
int write_text_message_socket(int socket, const char* text, long timeout);
// Clears the string; with a non-zero time-out waits readable (0 when it
// passes); reads the length; then waits again the same way and reads the n
// bytes into the string, followed by a zero byte. Returns n. Returns 0 (the
// string empty) for a message of length 0 and on every failure: a wait that
// passed, a length that could not be read, a length above SKT_MAX_MESSAGE
// (nothing more is read: the caller should close the connection) or a
// message cut short by the end of the stream.
uint32_t read_message_socket(int socket, d_string* d, long timeout);
// As read_message_socket, returning the string's text (empty for a message
// of length 0), or null on any failure.
const char* read_text_message_socket(int socket, d_string* d, long timeout);
// The four above with time-out 0.
int send_message_socket(int socket, uint32_t n, const void* bytes);
int send_text_message_socket(int socket, const char* text);
uint32_t recv_message_socket(int socket, d_string* d);
const char* recv_text_message_socket(int socket, d_string* d);

// ---- lines ----
// Each clears its string first; a line is stored without its LF. "Kept" CR:
// a CR before the LF stays in the string. A line longer than SKT_MAX_LINE is
// a failure.

// Blocking, byte by byte: NUL, LF and CR end a line and are skipped before
// its first byte. 1 for a line, 0 when the stream ends or fails first.
int read_nonempty_line_socket(d_string* d, int socket);
// Blocking, LF-ended, CR kept: the line's length, or -1 when the stream ends
// or fails before the LF (what was read stays in the string).
int64_t read_line_length_socket(d_string* d, int socket);
// Blocking, LF-ended, CR kept: 1 / 0.
int read_line_ok_socket(d_string* d, int socket);
// read_line_ok_socket; a non-empty line is also written to log (when not
// null) with "%s\n" and the log flushed.
int read_line_log_socket(d_string* d, int socket, FILE* log);
// From the file when one is given: one line, CR and LF removed
// (fgets_d_string); else, when check_socket passes, read_line_ok_socket;
// else 0. 1 for a line.
int read_line_file_or_socket(d_string* d, FILE* file, int socket);
// Each byte waits up to the time-out; CR and LF are skipped before the first
// byte and end the line after it. 1 / 0 (time-out, end of stream, error).
int read_nonempty_line_timed_socket(d_string* d, int socket, long timeout);
// From the file: the next non-empty line (getc_line_d_string); else
// read_nonempty_line_timed_socket. 1 / 0.
int read_line_socket(d_string* d, int socket, long timeout, FILE* file);
// Each byte waits readable without limit / up to the time-out; LF-ended, CR
// kept. 1 / 0.
int read_line_blocking_socket(d_string* d, int socket);
int read_line_timed_socket(d_string* d, int socket, long timeout);
// Reads up to the terminator text (not stored): 1, or 0 when the stream
// ends or fails first. After a partial match the matched part and the
// mismatching byte are kept in the string and matching starts again with the
// following byte. REQUIRES: terminator not empty.
int read_until_socket(d_string* d, const char* terminator, int socket);

// Logged lines: read with read_line_blocking_socket / read_line_timed_socket,
// remove trailing CR bytes and, when log is not null, the flag is set and the
// line is not empty, write "TIME=%.2d/%.2d/%.4d %.2d:%.2d:.%2d\n" (local
// month, day, year, hour, minute, second), the line with "%s\n", and flush.
// Return the reader's result.
int read_logged_line_blocking_socket(d_string* d, int socket, int log_flag, FILE* log);
int read_logged_line_timed_socket(d_string* d, int socket, long timeout, int log_flag, FILE* log);
// Sends with write_string_socket_timeout and, with a log and the flag,
// writes the text with "%s\n" and flushes. The send's result.
int write_logged_string_socket(int socket, const char* text, long timeout, int log_flag, FILE* log);
// Writes the time stamp line and the line to the log (the logged readers'
// shared step).
void log_line_socket(FILE* log, const char* line);

// ---- bulk reads ----

// Appends everything until the stream ends: each round waits readable
// without limit (stops when the wait gives 0) and reads up to 4096 bytes.
// Returns the total appended, or -1 on a receive error (after perror
// "select").
int64_t read_all_socket(d_string* d, int socket);
// The same, each round waiting up to the time-out (-1: no wait), without the
// perror. Returns the total, or -1 on a receive error.
int64_t read_all_timed_socket(d_string* d, int socket, long timeout);
// Appends successive reads of `chunk` bytes until a read gives 0 or less:
// 1 when the stream ended, 0 on error.
int read_all_chunks_socket(d_string* d, uint64_t chunk, int socket);
// Appends byte by byte until the stream ends (1) or fails (0).
int read_to_end_socket(d_string* d, int socket);
// Appends bytes while each arrives within the time-out; stops at the end of
// the stream or on error. Returns the number appended.
int64_t read_available_socket(d_string* d, int socket, long timeout);

#endif  // MVSKT_SKT_H
