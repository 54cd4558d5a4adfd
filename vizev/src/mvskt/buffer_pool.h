// Pool of socket receive buffers and the buffered line reader over them.
//
// A socket_reader is one receive buffer bound to a socket: it receives as
// much as one recv gives (up to the pool's buffer size) and hands out bytes
// and lines from it, so line protocols do not cost a system call per byte.
// Readers come from a buffer_pool and go back to it when their connection
// ends, so a server reuses a few buffers for many connections.
//
// Thread safety: the pool is not locked; callers that share it between
// threads serialize get_buffer and release_buffer. A reader is used by one
// thread at a time.
#ifndef MVSKT_BUFFER_POOL_H
#define MVSKT_BUFFER_POOL_H

#include <cstdint>
#include <cstdio>

struct d_ptr;
struct d_string;

struct buffer_pool {
  uint32_t size;        // bytes of each reader's buffer
  uint32_t free_count;  // readers in `free_list`
  d_ptr* free_list;     // readers given back, the most recent last
};

struct socket_reader {
  buffer_pool* pool;  // the pool the reader belongs to
  int32_t socket;     // the value given to get_buffer
  int32_t count;      // bytes held
  int32_t position;   // next byte to hand out
  char* data;         // pool->size bytes
};

// An empty pool for buffers of `size` bytes. Null when size is 0 or above
// 1 GiB, or after the memory handler returned. Release with
// free_buffer_pool.
buffer_pool* new_buffer_pool(uint32_t size);
// Frees every reader given back, the list and the pool; readers still out
// are not freed. Null is ignored.
void free_buffer_pool(buffer_pool* pool);
// The most recently released reader, or a new one, bound to the socket with
// nothing held. Null after the memory handler returned. The reader belongs to
// the pool: give it back with release_buffer.
socket_reader* get_buffer(buffer_pool* pool, int socket);
// Gives the reader back to its pool (it must not be used afterwards).
void release_buffer(socket_reader* reader);
// The reader's socket.
int get_buffer_value(const socket_reader* reader);

// Receives up to the buffer size with one recv: 1 when bytes arrived (count
// set, position 0), -1 when the stream ended or failed.
int fill_reader(socket_reader* reader);
// -1 for a socket of 0 or less or when the wait (microseconds, as the socket
// layer's time-outs) passes; then fill_reader.
int fill_reader_timed(socket_reader* reader, long timeout);
// The next byte (0..255), refilling first when none is held; -1 at the end
// of the stream or on error.
int read_char_reader(socket_reader* reader);
int read_char_reader_timed(socket_reader* reader, long timeout);

// Reads a line ended by LF; CR bytes are dropped; the LF is not stored. The
// string is cleared first. Returns 0 for a line (also one cut by the end of
// the stream), -1 when the stream ends, fails or (timed form) a refill wait
// passes before any byte, and -1 for a line longer than SKT_MAX_LINE.
int read_line_reader(socket_reader* reader, d_string* d, long timeout);
int read_line_reader_blocking(socket_reader* reader, d_string* d);
// read_line_reader, then trailing CRs are removed and, when log is not null,
// the flag is set and the line is not empty, the line is logged with its time
// stamp (log_line_socket). Returns 1 for a line, 0 when nothing was read.
int read_logged_line_socket(d_string* d, socket_reader* reader, long timeout, int log_flag,
                            FILE* log);

#endif  // MVSKT_BUFFER_POOL_H
