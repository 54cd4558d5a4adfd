/*
 * Each file lock here is an open descriptor: taking one opens the file and locks it, the caller
 * keeps the number, and closing it is the release. The builder and query-server locks go through
 * take, while the command lock runs its own loop because it must tell a busy file from a real
 * failure. The folder lock holds no descriptor, so it outlives its process until rmdir removes it.
 */
#include "mvix/vix/vix_builder_server_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "mvstd/base.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"

namespace {

int open_lock_file(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// With report set, only a failed open can raise; a failed lock gives -1 silently.
int take(const char* path, int mode, bool report) {
  const int fd = open_lock_file(path);
  if (fd < 0) {
    if (report && errno == EMFILE)
      p_throw(MV_ERROR, "Too many open files\n");
    else if (report && errno == ENOLCK)
      p_throw(MV_ERROR, "No locks available\n");
    return -1;
  }
  if (lock_file(fd, mode) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string lock_file_name_vix(const char* prefix, const char* suffix) {
  const char* dir = std::getenv("MV_LOCK_DIR");
  // Slashes in the prefix are kept: folder "/l" and prefix "x/a" give "/l/x/a.bs.lock", so "/l/x"
  // must exist already.
  if (dir != nullptr && *dir != '\0') return std::string(dir) + "/" + prefix + suffix;
  if (prefix[0] == '/') return std::string(prefix) + suffix;
  return std::string("./") + prefix + suffix;
}

int read_lock_vix_builder_server_lock(const char* path) {
  return take(path, LOCK_FILE_SHARED, true);
}

int write_lock_vix_builder_server_lock(const char* path) {
  return take(path, LOCK_FILE_EXCLUSIVE, false);
}

int try_write_lock_vix_builder_server_lock(const char* path) {
  return take(path, LOCK_FILE_EXCLUSIVE | LOCK_FILE_NOWAIT, false);
}

void unlock_vix_builder_server_lock(int fd) {
  if (fd >= 0) ::close(fd);
}

int test_lock_vix_builder_server_lock(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return 0;
}

int dir_lock_vix_builder_server_lock(const char* path, uint32_t attempts) {
  for (uint32_t i = 0; i < attempts; ++i) {
    // mkdir either creates the folder or fails, so two callers cannot both win.
    if (::mkdir(path, 0700) == 0) return 1;
    if (errno != EEXIST) break;  // no other holder: waiting cannot help
    // No sleep follows the last attempt: 100 attempts sleep 99 times, about 9.9 s.
    if (i + 1 < attempts) sleep_us(100000);
  }
  P_THROWF(MV_ERROR, "can't take the lock %s\n", path);
  return 0;
}

void dir_unlock_vix_builder_server_lock(const char* path) { ::rmdir(path); }

int command_lock_vix_builder_server_lock(const char* path, uint32_t attempts,
                                         const std::atomic<int>* stop) {
  for (uint32_t i = 0; i < attempts; ++i) {
    // Looked at once per attempt, so a stop may wait out one sleep; it ends in the "can't take"
    // error below.
    if (stop != nullptr && stop->load() != 0) break;
    int fd;
    do {
      fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // An empty folder is the lock of an older server that is gone.
      if (errno == EISDIR && ::rmdir(path) == 0) continue;
      P_THROWF(MV_ERROR, "can't open the lock %s\n", path);
      return -1;
    }
    if (lock_file(fd, LOCK_FILE_EXCLUSIVE | LOCK_FILE_NOWAIT) == 0) {
      const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
      // Written only once the lock is held, and truncated first: "812" written over "40977" would
      // otherwise leave a stray 7 behind.
      if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The process id is only shown to the administrator.
      }
      return fd;
    }
    // Saved first because close may change errno.
    const int error = errno;
    ::close(fd);
    if (error != EAGAIN && error != EACCES && error != EWOULDBLOCK) {
      P_THROWF(MV_ERROR, "can't open the lock %s\n", path);
      return -1;
    }
    if (i + 1 < attempts) sleep_us(100000);
  }
  P_THROWF(MV_ERROR, "can't take the lock %s\n", path);
  return -1;
}

void command_unlock_vix_builder_server_lock(int fd) {
  if (fd >= 0) ::close(fd);
}

int lock_query_server_vix(const char* prefix, uint32_t attempts) {
  // A builder's lock cannot be seen from here; the query-server lock alone
  // keeps the two sides apart.
  test_lock_vix_builder_server_lock(lock_file_name_vix(prefix, ".bs.lock").c_str());
  const std::string name = lock_file_name_vix(prefix, ".qs.lock");
  for (uint32_t i = 0; i < attempts; ++i) {
    // This call itself waits while the file is busy, so the loop retries only failures.
    const int fd = read_lock_vix_builder_server_lock(name.c_str());
    if (fd >= 0) return fd;
    if (i + 1 < attempts) sleep_us(100000);
  }
  P_THROWF(MV_ERROR, "can't take the lock %s\n", name.c_str());
  return -1;
}
