/*
 * Serves a module's file reads through four services that pass an opaque handle between them. Open
 * resolves the reference name to a path, accepts regular files only and records the handle in a
 * process-wide set; read, info and close look it up there first and refuse one that is not in it.
 * Reading runs forward only, and close ends the handle's life.
 */
#include "file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace qel {
namespace {

struct open_file {
  int fd = -1;
  uint64_t size = 0;  // the size when opened: never read past it
  uint64_t done = 0;
  std::vector<char> chunk;
  ~open_file() {
    if (fd >= 0) close(fd);
  }
};

std::set<open_file*>& live_files() {
  static std::set<open_file*> files;
  return files;
}

// The pointer is only compared with the set's entries, never dereferenced, so a stale or null
// handle yields null.
open_file* live(void* h) {
  auto* f = static_cast<open_file*>(h);
  return live_files().count(f) ? f : nullptr;
}

uint32_t s0_250_open(void** handle, const char* ref8, void*, const void*) {
  if (!handle || !ref8) return kRcBadArgument;
  *handle = nullptr;
  std::string path;
  // The name may fill all 8 characters with no terminator, hence the bounded length.
  if (!fileref_path(std::string_view(ref8, strnlen(ref8, 8)), path)) return kRcNoFile;
  // O_NONBLOCK keeps the open of a pipe without a writer from waiting; the regular-file check
  // follows, and the flag is then cleared for the reads.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return kRcNoFile;
    if (session* s = current_session())
      s->log.error("The file " + path + " could not be opened: " + strerror(errno));
    return kRcFailure;
  }
  // Owns the descriptor from here, so the early return below closes it.
  auto f = std::make_unique<open_file>();
  f->fd = fd;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (session* s = current_session())
      s->log.warning("The file " + path + " is not a regular file.");
    return kRcNoFile;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  f->size = static_cast<uint64_t>(st.st_size) < kMaxFileBytes ? static_cast<uint64_t>(st.st_size)
                                                              : kMaxFileBytes;
  open_file* raw = f.release();
  live_files().insert(raw);
  *handle = raw;
  return kRcOk;
}

uint32_t s0_257_read(void* handle, const char** chunk, uint32_t* length, uint32_t most) {
  open_file* f = live(handle);
  if (!f || !chunk || !length) return kRcBadArgument;
  *chunk = nullptr;
  *length = 0;
  uint64_t want = most ? most : 16384;
  if (want > (uint64_t{1} << 20)) want = uint64_t{1} << 20;
  // done never exceeds size, so the subtraction cannot wrap. With size 40000 and most 0, full
  // reads give 16384, 16384 and 7232 bytes, then kRcEndOfData.
  if (want > f->size - f->done) want = f->size - f->done;
  if (want == 0) return kRcEndOfData;
  // The caller's chunk points into this buffer, so it holds only until the next read or the close
  // of the same handle.
  f->chunk.resize(want);
  ssize_t n;
  do {
    n = read(f->fd, f->chunk.data(), want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return kRcFailure;
  if (n == 0) return kRcEndOfData;  // the file became shorter
  f->done += static_cast<uint64_t>(n);
  *chunk = f->chunk.data();
  *length = static_cast<uint32_t>(n);
  return kRcOk;
}

uint32_t s0_240_info(void* handle, const char*, uint32_t, double* info) {
  open_file* f = live(handle);
  if (!f || !info) return kRcBadArgument;
  for (int i = 0; i < 8; ++i) info[i] = 0;
  // The size after the kMaxFileBytes cap, which is also where reading stops.
  info[4] = static_cast<double>(f->size);
  return kRcOk;
}

uint32_t s0_227_close(void* handle) {
  open_file* f = live(handle);
  if (!f) return kRcBadArgument;
  live_files().erase(f);
  delete f;
  return kRcOk;
}

}  // namespace

const std::vector<session::service_entry>& file_services() {
  static const std::vector<session::service_entry> list = {
      session::service(svc::close_file, s0_227_close, "close a file"),
      session::service(svc::file_info, s0_240_info, "file information"),
      session::service(svc::open_file, s0_250_open, "open a file reference's file"),
      session::service(svc::read_file_piece, s0_257_read, "read the next piece of a file"),
  };
  return list;
}

uint64_t open_file_count() { return live_files().size(); }

}  // namespace qel
