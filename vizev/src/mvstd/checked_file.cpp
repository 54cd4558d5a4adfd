#include "mvstd/checked_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "mvstd/bin_io.h"

namespace {

// Creates a new file whose name is `path` with its last six characters
// (XXXXXX) replaced by random letters and digits, like mkstemp, but with
// the permission bits 0666 less the process's mask, as any new file gets:
// a saved file is for others to read when the mask says so.
int create_unique_file(std::string* path) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (path->size() < 6) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    for (size_t i = 0; i < 6; ++i)
      (*path)[path->size() - 6 + i] = kChars[random[i] % (sizeof kChars - 1)];
    const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

void file_closer::operator()(FILE* f) const noexcept {
  if (f != nullptr) fclose_file(f);
}

int flush_checked_file(FILE* f) {
  if (f == nullptr) return 0;
  return fflush(f) == 0 && ferror(f) == 0 ? 1 : 0;
}

int close_checked_file(FILE* f) {
  if (f == nullptr) return 0;
  const int written = flush_checked_file(f);
  const int closed = fclose_file(f) == 0 ? 1 : 0;
  return written && closed ? 1 : 0;
}

checked_save::checked_save(const char* path) : path_(path != nullptr ? path : "") {
  if (path_.empty()) return;
  struct stat st;
  const bool exists = stat(path_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fp_ = fopen(path_.c_str(), "wb");
    return;
  }
  temp_ = path_ + ".XXXXXX";
  const int fd = create_unique_file(&temp_);
  if (fd < 0) {
    temp_.clear();
    return;
  }
  if (exists) fchmod(fd, st.st_mode & 07777);
  fp_ = fdopen(fd, "wb");
  if (fp_ == nullptr) {
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
  }
}

checked_save::~checked_save() { discard(); }

void checked_save::discard() {
  if (fp_ != nullptr) fclose_file(fp_);
  fp_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

int checked_save::commit() {
  if (fp_ == nullptr) return 0;
  FILE* f = fp_;
  fp_ = nullptr;
  int ok = close_checked_file(f);
  if (ok && !temp_.empty()) ok = rename(temp_.c_str(), path_.c_str()) == 0 ? 1 : 0;
  if (ok) temp_.clear();
  discard();
  return ok;
}
