/*
 * Keeps a last-in first-out stack of receive buffers and reads bytes and lines through them.
 * get_buffer pops a reader or allocates one, and release_buffer pushes it back through the pool
 * pointer the reader carries, so the pool must outlive its readers. Every read goes through
 * next_char, which hands out held bytes and calls fill_reader only when count is used up. Bytes
 * received past one line stay in the reader for the next call, so reading the same socket directly
 * in between would miss them.
 */
#include "mvskt/buffer_pool.h"

#include <sys/socket.h>

#include <cerrno>

#include "mvskt/skt.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

buffer_pool* new_buffer_pool(uint32_t size) {
  // The upper bound also keeps each recv count within the int32_t that fill_reader stores it in.
  if (size == 0 || size > (1u << 30)) return nullptr;
  buffer_pool* pool = static_cast<buffer_pool*>(mem_calloc(sizeof(buffer_pool)));
  if (pool == nullptr) return nullptr;
  pool->free_list = new_d_ptr(16);
  if (pool->free_list == nullptr) {
    mem_free(pool);
    return nullptr;
  }
  pool->size = size;
  return pool;
}

void free_buffer_pool(buffer_pool* pool) {
  if (pool == nullptr) return;
  for (uint32_t i = 0; i < pool->free_count; i++) {
    socket_reader* r = static_cast<socket_reader*>(get_d_ptr(pool->free_list, i));
    if (r == nullptr) continue;
    mem_free(r->data);
    mem_free(r);
  }
  free_d_ptr(pool->free_list);
  mem_free(pool);
}

socket_reader* get_buffer(buffer_pool* pool, int socket) {
  socket_reader* r;
  if (pool->free_count > 0) {
    pool->free_count--;
    r = static_cast<socket_reader*>(get_d_ptr(pool->free_list, pool->free_count));
    // The count was lowered first, so it is now the index of the last entry: with 3 free readers,
    // entry 2 is taken and 2 remain. Emptying the slot leaves no second pointer to a reader in
    // use.
    set_d_ptr(pool->free_list, pool->free_count, nullptr);
  } else {
    r = static_cast<socket_reader*>(mem_calloc(sizeof(socket_reader)));
    if (r == nullptr) return nullptr;
    r->data = static_cast<char*>(mem_alloc(pool->size));
    if (r->data == nullptr) {
      mem_free(r);
      return nullptr;
    }
    r->pool = pool;
  }
  r->socket = socket;
  // A reused reader still has the bytes of its former connection in data; count and position at 0
  // keep them from being handed out.
  r->count = 0;
  r->position = 0;
  return r;
}

void release_buffer(socket_reader* reader) {
  if (reader == nullptr) return;
  buffer_pool* pool = reader->pool;
  if (set_d_ptr(pool->free_list, pool->free_count, reader) == nullptr) {
    // The list cannot grow: the reader is freed instead of pooled.
    mem_free(reader->data);
    mem_free(reader);
    return;
  }
  pool->free_count++;
}

int get_buffer_value(const socket_reader* reader) { return reader->socket; }

int fill_reader(socket_reader* reader) {
  ssize_t n;
  do {
    n = recv(reader->socket, reader->data, reader->pool->size, 0);
  } while (n < 0 && errno == EINTR);
  reader->position = 0;
  if (n <= 0) {
    // With nothing held, the next read tries the socket again instead of handing out old bytes.
    reader->count = 0;
    return -1;
  }
  reader->count = static_cast<int32_t>(n);
  return 1;
}

int fill_reader_timed(socket_reader* reader, long timeout) {
  if (reader->socket <= 0) return -1;
  if (!wait_readable_socket(reader->socket, timeout)) return -1;
  return fill_reader(reader);
}

// The next byte; a refill waits up to the time-out when `timed` is set.
static int next_char(socket_reader* reader, bool timed, long timeout) {
  if (reader->position >= reader->count) {
    int r = timed ? fill_reader_timed(reader, timeout) : fill_reader(reader);
    if (r < 0) return -1;
  }
  // The cast keeps byte 0xFF at 255; as a signed char it would become -1 and look like the end of
  // the stream.
  return static_cast<unsigned char>(reader->data[reader->position++]);
}

int read_char_reader(socket_reader* reader) { return next_char(reader, false, 0); }

int read_char_reader_timed(socket_reader* reader, long timeout) {
  return next_char(reader, true, timeout);
}

static int read_line(socket_reader* reader, d_string* d, bool timed, long timeout) {
  clear_d_string(d);
  bool any = false;
  for (;;) {
    int c = next_char(reader, timed, timeout);
    // Bytes before the end of the stream still count as a line, even a lone CR, which leaves d
    // empty.
    if (c < 0) return any ? 0 : -1;
    any = true;
    if (c == '\n') return 0;
    if (c == '\r') continue;
    if (d->length >= SKT_MAX_LINE) return -1;
    add_char_d_string(d, static_cast<char>(c));
  }
}

int read_line_reader(socket_reader* reader, d_string* d, long timeout) {
  return read_line(reader, d, true, timeout);
}

int read_line_reader_blocking(socket_reader* reader, d_string* d) {
  return read_line(reader, d, false, 0);
}

int read_logged_line_socket(d_string* d, socket_reader* reader, long timeout, int log_flag,
                            FILE* log) {
  int r = read_line_reader(reader, d, timeout);
  while (d->length > 0 && d->buf[d->length - 1] == '\r') d->buf[--d->length] = 0;
  if (log != nullptr && log_flag && d->length > 0) log_line_socket(log, d->buf);
  // Maps 0 to 1 and -1 to 0.
  return r + 1;
}
