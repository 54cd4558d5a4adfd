/*
 * Wraps open, close and pread with retries after interruption, keeping the read position in local
 * variables instead of the descriptor.
 */
#include "mvstd/positional_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int open_read_fd(const char* path) {
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void close_read_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

int read_at_fd(int fd, void* buffer, size_t n, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero from pread means end of file, so the buffer may be partly filled when 0 is returned.
    if (got <= 0) return 0;
    out += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return 1;
}
