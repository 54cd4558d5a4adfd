// Positional reads of a file held open by descriptor: several threads may
// read the same descriptor at once (no shared file position), and nothing is
// mapped, so the bytes read stay out of the reading process's resident size
// once their buffer is reused.
//
// Thread safety: read_at_fd may run on any number of threads over one
// descriptor.
#ifndef MVSTD_POSITIONAL_READ_H
#define MVSTD_POSITIONAL_READ_H

#include <cstddef>
#include <cstdint>

// The file at path opened for reading (close-on-exec), or -1.
int open_read_fd(const char* path);
// Closes a descriptor from open_read_fd; -1 is ignored.
void close_read_fd(int fd);
// Reads exactly n bytes at offset into buffer, going on after interrupted
// and short reads. Returns 1, or 0 on a read error or when the file ends
// before offset + n.
int read_at_fd(int fd, void* buffer, size_t n, uint64_t offset);

#endif  // MVSTD_POSITIONAL_READ_H
