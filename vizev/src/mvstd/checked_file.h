// Checked files: the one way the engine closes streams and saves files.
//
// Every stream is closed through fclose_file (mvstd/bin_io.h), which also
// retires the stream's file cookies, so that a later stream that happens to
// get the same address never sees this one's shared objects. file_own holds
// a stream that way. Saves go through checked_save: every write, the flush
// and the close are checked (a full disk is a failure, never success), and a
// regular file that is replaced is written under a temporary name in the
// same folder and renamed over it only once everything was written, so a
// failed save leaves the old file as it was.
//
// Thread safety: the functions keep no state of their own; a checked_save
// is used by one thread.
#ifndef MVSTD_CHECKED_FILE_H
#define MVSTD_CHECKED_FILE_H

#include <cstdio>
#include <memory>
#include <string>

// Closes a stream with fclose_file.
struct file_closer {
  void operator()(FILE* f) const noexcept;
};
// An owning stream handle (closed with fclose_file).
using file_own = std::unique_ptr<FILE, file_closer>;

// 1 when every write made to f so far reached the system: flushes f and
// tests its error flag. The stream stays open.
int flush_checked_file(FILE* f);

// Flushes f, tests its error flag and closes it with fclose_file. Returns 1
// when every write reached the file and the close succeeded, else 0 (f is
// closed in either case). Null gives 0.
int close_checked_file(FILE* f);

// A save of a whole file. The constructor opens the stream: for a path that
// names a regular file or nothing yet, a new file beside it (the path plus
// six unique characters, with the mode of the file it replaces, or 0666
// less the process's mask, as any new file gets); for anything else (a device, a pipe), the path
// itself. stream() is null when nothing could be opened. commit() checks every write, closes and
// renames; a save that is destroyed without a successful commit removes its temporary file. Raises
// nothing: callers report with their own messages.
class checked_save {
 public:
  explicit checked_save(const char* path);
  ~checked_save();
  checked_save(const checked_save&) = delete;
  checked_save& operator=(const checked_save&) = delete;

  FILE* stream() const { return fp_; }
  // 1 when every write, the flush, the close and the rename succeeded;
  // otherwise 0 and the target is left as it was (for a replaced regular
  // file). May be called once.
  int commit();

 private:
  void discard();
  std::string path_;
  std::string temp_;  // empty when writing the path itself
  FILE* fp_ = nullptr;
};

#endif  // MVSTD_CHECKED_FILE_H
