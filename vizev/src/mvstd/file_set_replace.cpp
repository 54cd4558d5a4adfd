#include "mvstd/file_set_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"

namespace {

std::atomic<void (*)(int)> g_hook{nullptr};
std::atomic<int> g_steps{0};

void step() {
  if (void (*h)(int) = g_hook.load()) h(++g_steps);
}

constexpr const char* kJournalHead = "vizev file set replacement 1\n";
constexpr size_t kJournalMax = 1 << 20;

std::string folder_of(const std::string& prefix) {
  const size_t slash = prefix.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : prefix.substr(0, slash);
}

std::string last_part(const std::string& prefix) {
  const size_t slash = prefix.rfind('/');
  return slash == std::string::npos ? prefix : prefix.substr(slash + 1);
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Syncs a file or a folder to the disk.
bool sync_path(const std::string& path, bool folder) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || (folder && errno == EINVAL);
  close(fd);
  return ok;
}

// Takes (op LOCK_SH or LOCK_EX) the lock of a folder on its descriptor fd,
// waiting for it.
bool lock_folder(int fd, int op) {
  while (flock(fd, op) != 0)
    if (errno != EINTR) return false;
  return true;
}

// The folder opened for locking, or -1.
int open_folder(const std::string& folder) {
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A name of the journal: the prefix's folder itself ("x") or its staging
// folder ("P.staging/x"), nothing else.
bool journal_name_ok(const std::string& name, const std::string& stage) {
  if (name.empty() || name.find('\n') != std::string::npos || name.find('\t') != std::string::npos)
    return false;
  std::string rest = name;
  if (rest.compare(0, stage.size() + 1, stage + "/") == 0) rest = rest.substr(stage.size() + 1);
  return !rest.empty() && rest.find('/') == std::string::npos && rest != "." && rest != "..";
}

// The name of path relative to folder, or "" when path is not in the
// folder or its staging folder stage.
std::string relative_name(const std::string& path, const std::string& folder,
                          const std::string& stage) {
  std::string name;
  const std::string head = folder == "/" ? "/" : folder + "/";
  if (folder == ".")
    name = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
  else if (path.compare(0, head.size(), head) == 0)
    name = path.substr(head.size());
  return journal_name_ok(name, stage) ? name : std::string();
}

struct journal {
  std::vector<std::pair<std::string, std::string>> moves;  // relative names
  std::vector<std::string> removals;
};

std::string journal_text(const journal& j) {
  std::string text = kJournalHead;
  for (const auto& [from, to] : j.moves) text += "m\t" + from + "\t" + to + "\n";
  for (const std::string& r : j.removals) text += "r\t" + r + "\n";
  text += "end\n";
  return text;
}

// One line of the journal up to its newline (consumed), or false.
bool read_line(byte_reader* in, std::string* line) {
  line->clear();
  uint8_t c = 0;
  while (br_read_u8(in, &c)) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return false;
}

// Reads the journal of prefix: 1 read, 0 none, -1 unreadable or malformed.
int read_journal(const std::string& prefix, journal* j) {
  const std::string path = prefix + ".replace";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  std::string bytes;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 && bytes.size() <= kJournalMax)
    bytes.append(buf, static_cast<size_t>(n));
  close(fd);
  if (n < 0 || bytes.size() > kJournalMax) return -1;
  const std::string stage = last_part(prefix) + ".staging";
  byte_reader in = make_byte_reader(bytes.data(), bytes.size());
  std::string line;
  if (!read_line(&in, &line) || line + "\n" != kJournalHead) return -1;
  while (read_line(&in, &line)) {
    if (line == "end") return br_at_end(&in) ? 1 : -1;
    const size_t t1 = line.find('\t');
    if (t1 != 1) return -1;
    const size_t t2 = line.find('\t', 2);
    if (line[0] == 'm' && t2 != std::string::npos) {
      std::string from = line.substr(2, t2 - 2), to = line.substr(t2 + 1);
      if (!journal_name_ok(from, stage) || !journal_name_ok(to, stage) ||
          to.find('/') != std::string::npos)
        return -1;
      j->moves.emplace_back(std::move(from), std::move(to));
    } else if (line[0] == 'r' && t2 == std::string::npos) {
      std::string r = line.substr(2);
      if (!journal_name_ok(r, stage) || r.find('/') != std::string::npos) return -1;
      j->removals.push_back(std::move(r));
    } else {
      return -1;
    }
  }
  return -1;  // no "end" line
}

// Makes the moves and removals of j, syncs the folder and removes the
// journal. Run under the exclusive install lock. Moves already made (the
// source gone, the target there) are passed over.
bool carry_out(const std::string& prefix, const journal& j) {
  const std::string folder = folder_of(prefix);
  for (const auto& [from, to] : j.moves) {
    const std::string f = in_folder(folder, from), t = in_folder(folder, to);
    if (exists(f)) {
      if (std::rename(f.c_str(), t.c_str()) != 0) return false;
    } else if (!exists(t)) {
      return false;
    }
    step();
  }
  for (const std::string& r : j.removals) {
    if (unlink(in_folder(folder, r).c_str()) != 0 && errno != ENOENT) return false;
  }
  step();
  if (!sync_path(folder, true)) return false;
  if (unlink((prefix + ".replace").c_str()) != 0 && errno != ENOENT) return false;
  step();
  return sync_path(folder, true);
}

// Completes a pending journal; the caller holds the exclusive install lock
// (and raises once it has let go of it).
bool complete_locked(const std::string& prefix) {
  journal j;
  const int r = read_journal(prefix, &j);
  return r == 0 || (r > 0 && carry_out(prefix, j));
}

void refuse_completion(const std::string& prefix) {
  P_THROWF(MV_ERROR, "can't complete the replacement of the files of %s\n", prefix.c_str());
}

// Writes the journal of prefix under a temporary name, syncs it and renames
// it into place.
bool write_journal(const std::string& prefix, const journal& j) {
  const std::string text = journal_text(j);
  const std::string temp = prefix + ".replace.tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == text.size() && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    unlink(temp.c_str());
    return false;
  }
  step();
  if (std::rename(temp.c_str(), (prefix + ".replace").c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return sync_path(folder_of(prefix), true);
}

// The writer's lock file in a staging folder.
constexpr const char* kWriterLock = ".writer";

// Removes every entry of a staging folder but the writer's lock (not
// following links). true when nothing else is left.
bool empty_folder(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return false;
  const int dfd = dirfd(d);
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
        std::strcmp(e->d_name, kWriterLock) == 0)
      continue;
    if (unlinkat(dfd, e->d_name, 0) != 0 && unlinkat(dfd, e->d_name, AT_REMOVEDIR) != 0) ok = false;
  }
  closedir(d);
  return ok;
}

// error: the errno of the call that failed, or 0 when none did.
int refuse(const std::string& prefix, int error) {
  if (error != 0)
    P_THROWF(MV_ERROR, "can't replace the files of %s: %s\n", prefix.c_str(), std::strerror(error));
  else
    P_THROWF(MV_ERROR, "can't replace the files of %s\n", prefix.c_str());
  return 0;
}

}  // namespace

std::string staging_folder_of(const std::string& prefix) { return prefix + ".staging"; }

void set_file_set_replace_hook(void (*hook)(int)) { g_hook.store(hook); }

int replace_files_as_one(const std::string& prefix, const std::vector<file_move>& moves,
                         const std::vector<std::string>& removals) {
  const std::string folder = folder_of(prefix);
  const std::string stage = last_part(prefix) + ".staging";
  journal j;
  std::vector<std::string> synced_folders{folder};
  for (const file_move& m : moves) {
    std::string from = relative_name(m.from, folder, stage),
                to = relative_name(m.to, folder, stage);
    if (from.empty() || to.empty() || to.find('/') != std::string::npos) return refuse(prefix, 0);
    // 1. The new file reaches the disk before anything names it.
    if (!sync_path(m.from, false)) return refuse(prefix, errno);
    if (from.find('/') != std::string::npos && synced_folders.size() == 1)
      synced_folders.push_back(in_folder(folder, stage));
    j.moves.emplace_back(std::move(from), std::move(to));
  }
  for (const std::string& r : removals) {
    std::string name = relative_name(r, folder, stage);
    if (name.empty() || name.find('/') != std::string::npos) return refuse(prefix, 0);
    j.removals.push_back(std::move(name));
  }
  for (const std::string& f : synced_folders)
    if (!sync_path(f, true)) return refuse(prefix, errno);
  step();
  const int fd = open_folder(folder);
  if (fd < 0 || !lock_folder(fd, LOCK_EX)) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return refuse(prefix, error);
  }
  // 2. The journal, then 3. the renames; a journal left by a killed writer
  // is completed first.
  // A failure after the journal is in place leaves it: a later completion
  // rolls forward.
  errno = 0;
  bool ok = complete_locked(prefix) && write_journal(prefix, j);
  if (ok) {
    step();
    ok = carry_out(prefix, j);
  }
  const int error = errno;
  close(fd);
  return ok ? 1 : refuse(prefix, error);
}

int finish_pending_replace(const std::string& prefix) {
  if (!exists(prefix + ".replace")) return 1;
  const int fd = open_folder(folder_of(prefix));
  if (fd < 0 || !lock_folder(fd, LOCK_EX)) {
    if (fd >= 0) close(fd);
    refuse_completion(prefix);
    return 0;
  }
  const bool ok = complete_locked(prefix);
  close(fd);
  if (!ok) refuse_completion(prefix);
  return ok ? 1 : 0;
}

file_set_read_lock::file_set_read_lock(const std::string& prefix) {
  fd_ = open_folder(folder_of(prefix));
  if (fd_ < 0) {
    // No folder: no files to open, and nothing pending.
    ok_ = !exists(prefix + ".replace");
  } else if (lock_folder(fd_, LOCK_SH)) {
    // A journal under the shared lock is one a writer left when it died:
    // finish its renames under the exclusive lock, then hold the files
    // shared again.
    ok_ = !exists(prefix + ".replace") ||
          (lock_folder(fd_, LOCK_EX) && complete_locked(prefix) && lock_folder(fd_, LOCK_SH));
  }
  if (ok_) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  refuse_completion(prefix);
}

file_set_read_lock::~file_set_read_lock() {
  if (fd_ >= 0) close(fd_);
}

file_set_stage::file_set_stage(std::string prefix)
    : prefix_(std::move(prefix)),
      folder_(staging_folder_of(prefix_)),
      stage_prefix_(folder_ + "/" + last_part(prefix_)) {}

file_set_stage::~file_set_stage() {
  if (fd_ < 0) return;
  empty_folder(folder_);
  unlink((folder_ + "/" + kWriterLock).c_str());
  rmdir(folder_.c_str());
  close(fd_);
}

int file_set_stage::begin() {
  if (fd_ >= 0) return 1;
  if (prefix_.empty() || last_part(prefix_).empty()) {
    P_THROWF(MV_ERROR, "can't write the index %s\n", prefix_.c_str());
    return 0;
  }
  const std::string folder = folder_of(prefix_);
  mkdir_path(folder.c_str(), 0777, 1);
  // The writer's lock is the file kWriterLock in the staging folder: a
  // staging folder whose lock is held is in use; one whose lock nobody holds
  // was left by a writer that died. A lock file removed between its opening
  // and its locking is made again.
  const std::string lock_path = folder_ + "/" + kWriterLock;
  int fd = -1;
  bool busy = false;
  for (int attempt = 0; attempt < 3 && fd < 0 && !busy; ++attempt) {
    if (mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) break;
    fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      busy = errno == EWOULDBLOCK;
      close(fd);
      fd = -1;
      continue;
    }
    struct stat held {
    }, named{};
    if (fstat(fd, &held) != 0 || lstat(lock_path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    if (busy)
      P_THROWF(MV_ERROR, "the index %s is being written by another program\n", prefix_.c_str());
    else
      P_THROWF(MV_ERROR, "can't write the index %s\n", prefix_.c_str());
    return 0;
  }
  step();
  // A journal a dead writer left is completed, and what it left in the
  // staging folder goes.
  bool pending_done = !exists(prefix_ + ".replace");
  if (!pending_done) {
    const int lock = open_folder(folder);
    pending_done = lock >= 0 && lock_folder(lock, LOCK_EX) && complete_locked(prefix_);
    if (lock >= 0) close(lock);
  }
  if (!pending_done || !empty_folder(folder_)) {
    close(fd);
    P_THROWF(MV_ERROR, "can't write the index %s\n", prefix_.c_str());
    return 0;
  }
  fd_ = fd;
  step();
  return 1;
}

int file_set_stage::commit(const std::vector<std::string>& set,
                           const std::vector<std::string>& also_remove) {
  if (fd_ < 0) return refuse(prefix_, 0);
  std::vector<file_move> moves;
  std::vector<std::string> removals;
  for (const std::string& ext : set) {
    const std::string staged = stage_prefix_ + ext, target = prefix_ + ext;
    struct stat st {};
    if (lstat(staged.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      moves.push_back({staged, target});
    else
      removals.push_back(target);
  }
  for (const std::string& r : also_remove) removals.push_back(r);
  return replace_files_as_one(prefix_, moves, removals);
}
