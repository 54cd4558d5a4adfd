// Operating-system utilities over POSIX.
#include "mvstd/os_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "mvstd/bin_io.h"
#include "mvstd/p_catch.h"

// ---- files and directories ----

int64_t get_file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // When the handler returns, the caller gets 0, the same value as for an empty file.
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "fstat() error\n");
    return 0;
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t get_stream_size(FILE* fp) { return get_file_size(fileno(fp)); }

int64_t get_path_size(const char* path) {
  struct stat st;
  // Null is tested before stat sees it and takes the same failure path, where the message shows
  // "(null)".
  if (path == nullptr || stat(path, &st) != 0) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME", "%s: stat() error\n",
                path ? path : "(null)");
    return 0;
  }
  return static_cast<int64_t>(st.st_size);
}

namespace {

inline bool is_sep(char c) { return c == '/' || c == '\\'; }

// Creates the directories of path as the engine's mkdir family does: the
// leading separators are kept, then every prefix up to a separator is
// created (results ignored), then the whole path. Returns the result of the
// last creation (0 created, -1 otherwise).
int make_dirs(const char* path, mode_t mode, int all_components) {
  if (path == nullptr) return -1;
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (!all_components) return mkdir(p.c_str(), mode) == 0 ? 0 : -1;
  // For "/a//b/c" the scan starts at index 1, creates "/a", skips both slashes, creates "/a//b",
  // and leaves "/a//b/c" to the final mkdir. A leading "/" is never tried as a directory of its
  // own.
  size_t i = 0;
  while (i < p.size() && p[i] == '/') ++i;  // root or network prefix
  while (true) {
    size_t next = p.find('/', i);
    if (next == std::string::npos) break;
    std::string prefix = p.substr(0, next);
    // Failure is normal here, since leading directories mostly exist already. A real obstacle
    // shows up in the result of the last mkdir.
    if (!prefix.empty()) (void)mkdir(prefix.c_str(), mode);
    i = next;
    while (i < p.size() && p[i] == '/') ++i;
  }
  return mkdir(p.c_str(), mode) == 0 ? 0 : -1;
}

}  // namespace

int mkdir_path(const char* path, int mode, int all_components) {
  (void)make_dirs(path, static_cast<mode_t>(mode) & 07777, all_components);
  return 0;
}

int mkdir_path_status(const char* path, int mode, int all_components) {
  // 07777 keeps the permission, set-ID and sticky bits of mode and drops everything above them.
  return make_dirs(path, static_cast<mode_t>(mode) & 07777, all_components);
}

int mkdir_path_keep_mask(const char* path, int all_components) {
  return make_dirs(path, 0777, all_components);
}

void mkdir_parent_path(const char* path) {
  if (path == nullptr) return;
  const char* last = nullptr;
  for (const char* q = path; *q; ++q)
    if (is_sep(*q)) last = q;
  // A path such as "/f" has only the root as its parent, so there is nothing to create. For
  // "/tmp/x/f" the last separator is at index 6 and the parent is "/tmp/x".
  if (last == nullptr || last == path) return;
  std::string parent(path, static_cast<size_t>(last - path));
  (void)make_dirs(parent.c_str(), 0777, 1);
}

namespace {

// Removes the content of the directory open as dir_fd, then nothing else.
// Never follows a symbolic link: entries are examined with fstatat
// (AT_SYMLINK_NOFOLLOW) and subdirectories opened with O_NOFOLLOW.
// Depth is bounded by the file system's own path limits; each level holds
// one descriptor.
int remove_content(int dir_fd, int depth) {
  if (depth > 4096) return -1;
  // On success the stream takes over dir_fd, and closedir below closes both. On failure the
  // descriptor still belongs to this function, hence the explicit close.
  DIR* d = fdopendir(dir_fd);
  if (d == nullptr) {
    close(dir_fd);
    return -1;
  }
  int result = 0;
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    // Names are resolved against the open directory, not a path text. A link to a directory is
    // reported as a link, so it goes to the plain unlinkat branch and its target keeps its
    // content.
    if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = -1;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        result = -1;
        break;
      }
      result = remove_content(sub, depth + 1);
      if (result < 0) break;
      // AT_REMOVEDIR succeeds only on an empty directory, so the recursive call has to come first.
      if (unlinkat(dirfd(d), name, AT_REMOVEDIR) != 0) {
        result = -1;
        break;
      }
    } else if (unlinkat(dirfd(d), name, 0) != 0) {
      result = -1;
      break;
    }
  }
  closedir(d);
  return result;
}

}  // namespace

int remove_dir(const char* path, int recursive) {
  if (path == nullptr) return -1;
  if (!recursive) return rmdir(path) == 0 ? 0 : -1;
  // With O_NOFOLLOW a path that is itself a symbolic link fails here, before anything is removed.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = remove_content(fd, 0);
  // Entries removed before the failure stay removed; only the rest of the tree is left.
  if (r < 0) return r;
  return rmdir(path) == 0 ? 0 : -1;
}

// ---- time ----

namespace {
void sleep_ms(uint64_t ms) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  // nanosleep needs tv_nsec below 1,000,000,000, which the remainder guarantees: 1500 ms becomes 1
  // s and 500,000,000 ns.
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  // An interrupted nanosleep stores the time still to wait in ts, so the next round sleeps only
  // the remainder and signals do not shorten the pause.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
}  // namespace

void sleep_us(uint32_t microseconds) {
  uint64_t ms = microseconds / 1000;
  // 250,000 us gives 250 ms, while 99,999 us gives 99 and is raised to 100.
  sleep_ms(ms < 100 ? 100 : ms);
}

void sleep_default() { sleep_ms(100); }

double get_time_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The integer division drops what is below a millisecond: 123,456,789 ns counts as 0.123 s. The
  // real-time clock can be set back, so the difference of two readings may be negative.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec / 1000000) * 0.001;
}

// ---- whole-file locks ----

int lock_file(int fd, int mode) {
  struct flock fl;
  // The open-file-description commands require l_pid to be 0, which this clearing provides.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = (mode & 0xF) == LOCK_FILE_SHARED ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however far it grows
  int cmd = (mode & LOCK_FILE_NOWAIT) ? F_OFD_SETLK : F_OFD_SETLKW;
  while (fcntl(fd, cmd, &fl) != 0) {
    // Only the waiting form is retried after a signal. Without waiting, a conflicting lock ends in
    // the -1 below at once.
    if (errno == EINTR && cmd == F_OFD_SETLKW) continue;
    return -1;
  }
  return 0;
}

int unlock_file(int fd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  // Must be the same family of command as in lock_file: a plain F_SETLK handles locks owned by the
  // process and would not release this one. Unlocking never has to wait.
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : -1;
}

int lock_stream(FILE* fp, int mode) { return lock_file(fileno(fp), mode); }
int unlock_stream(FILE* fp) { return unlock_file(fileno(fp)); }

// ---- strings and numbers ----

char* strtok_reentrant(char* text, const char* separators, char** cursor) {
  char* s = text ? text : *cursor;
  if (s == nullptr) return nullptr;
  s += std::strspn(s, separators);
  // Reached when only separators were left, as on the second call for "a,", where the cursor
  // points at the final NUL.
  if (*s == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* e = s + std::strcspn(s, separators);
  if (*e == '\0') {
    *cursor = nullptr;
  } else {
    *e = '\0';
    *cursor = e + 1;
  }
  return s;
}

char* strsep_reentrant(char** cursor, const char* separators) {
  char* s = *cursor;
  if (s == nullptr) return nullptr;
  // With separator ',' the text ",a,,b" gives "", "a", "" and "b" here, but only "a" and "b" from
  // strtok_reentrant.
  char* e = s + std::strcspn(s, separators);
  if (*e == '\0') {
    *cursor = nullptr;
  } else {
    *e = '\0';
    *cursor = e + 1;
  }
  return s;
}

double string_to_double(const char* text, char** end) { return std::strtod(text, end); }
double atof_string(const char* text) { return std::atof(text); }

namespace {
constexpr uint32_t k_primes[34] = {11,      19,      37,      73,      109,     163,     251,
                                   367,     557,     823,     1237,    1861,    2777,    4177,
                                   6247,    9371,    14057,   21089,   31627,   47431,   71143,
                                   106721,  160073,  240101,  360163,  540217,  810343,  1215497,
                                   1823231, 2734867, 4102283, 6153409, 9230113, 13845163};
// Keeps the header's constant equal to the last entry; a longer or changed table must update both.
static_assert(k_primes[33] == LARGEST_TABLE_PRIME);
}  // namespace

// The first match is the smallest one only because the table ascends. 10 gives 11, but 11 gives
// 19; past the end the result is no longer greater than n.
uint32_t next_prime(uint32_t n) {
  for (uint32_t p : k_primes)
    if (p > n) return p;
  return LARGEST_TABLE_PRIME;
}

// ---- the process-wide log file ----

namespace {
// Not recursive: a function holding it must not call another log function, or it would block
// itself.
std::mutex g_log_mutex;
FILE* g_log_file = nullptr;  // guarded by g_log_mutex
}  // namespace

int open_log_file(const char* path) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // An open log wins over a new path, which is then ignored; close_log_file has to come first to
  // switch files.
  if (g_log_file != nullptr) return 1;
  if (path == nullptr) return 0;
  g_log_file = std::fopen(path, "ab");
  return g_log_file != nullptr ? 1 : 0;
}

void log_printf(const char* format, ...) {
  // Held through the flush, so texts from different threads do not mix and the stream cannot be
  // closed in mid-write.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log_file == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(g_log_file, format, ap);
  va_end(ap);
  std::fflush(g_log_file);
}

void log_line(const char* text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log_file == nullptr) return;
  std::fprintf(g_log_file, "%s\n", text ? text : "");
  std::fflush(g_log_file);
}

void close_log_file() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log_file != nullptr) fclose_file(g_log_file);
  // Clearing the pointer turns later log calls into no-ops and lets open_log_file open a new file.
  g_log_file = nullptr;
}
